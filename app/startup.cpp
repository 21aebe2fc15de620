#include "app/startup.h"

#include <QApplication>
#include <QMainWindow>

int KobuneMain(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("KOBUNE"));
  window.show();
  return qapp.exec();
}
