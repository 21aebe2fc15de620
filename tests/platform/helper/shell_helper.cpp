// A small program for the tests that need a process of their own:
//   shell_helper env
//     runs InitEnvironment as the program does and prints what it set;
//   shell_helper instance FOLDER [--minimized] [--dialog] [--busy] [--serve N] [--hold MS]
//                                [--open PATH]
//     makes the single-instance claim in FOLDER (handing PATH over to a
//     running instance) and prints it; the first instance shows a main
//     window (minimized, with a modal dialog on top) and prints which window
//     each later start raised and the path it handed over, until it has
//     served N starts or MS milliseconds have passed;
//   shell_helper default DESKTOP-ID TYPE...
//     makes DESKTOP-ID this user's default for the types and prints "set"
//     or the reason it could not.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/environment.h"
#include "app/startup.h"
#include "core/app.h"
#include "platform/default_application.h"
#include "platform/single_instance.h"

namespace {

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

int env(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  App app;
  InitEnvironment(app);
  const AppState& st = app.st;
  say("AppDir=" + st.AppDir);
  say("TempDir=" + st.TempDir);
  say("TempPattern=" + st.TempPattern);
  say("ExeName=" + st.ExeName);
  say("IniPath=" + st.IniPath);
  say("HomeDir=" + st.HomeDir);
  say("Current=" + QDir::currentPath() + "/");
  say(QStringLiteral("Settings=%1 %2 %3").arg(st.DelFile).arg(st.DelQuery).arg(st.FileSave));
  return 0;
}

int instance(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const QStringList args = QApplication::arguments();
  const QString folder = args.value(2);
  int serve = 1, hold = 120000;  // long enough for a loaded machine: a bound, not a pause
  if (args.contains("--serve")) serve = args.value(args.indexOf("--serve") + 1).toInt();
  if (args.contains("--hold")) hold = args.value(args.indexOf("--hold") + 1).toInt();

  SingleInstance single(folder);
  switch (single.ClaimInstance(args.contains("--open") ? args.value(args.indexOf("--open") + 1) : QString())) {
    case SingleInstance::Claim::HandedOver:
      say("handed-over");
      return 0;
    case SingleInstance::Claim::Busy:
      say("busy");
      return 0;
    case SingleInstance::Claim::Unchecked:
      say("unchecked");
      return 0;
    case SingleInstance::Claim::First:
      break;
  }

  QWidget main;
  main.setObjectName("main");
  if (args.contains("--minimized"))
    main.showMinimized();
  else
    main.show();
  QDialog dialog(&main);
  dialog.setObjectName("dialog");
  if (args.contains("--dialog")) QTimer::singleShot(0, &dialog, [&dialog] { dialog.exec(); });

  int served = 0;
  single.SetOnActivate([&](const QString& archivePath) {
    RaiseLastActiveWindow(&main);
    QWidget* shown = dialog.isVisible() ? static_cast<QWidget*>(&dialog) : &main;
    say(QStringLiteral("raised %1 minimized=%2").arg(shown->objectName()).arg(main.isMinimized() ? 1 : 0));
    if (!archivePath.isEmpty()) say("open " + QString(archivePath).replace('\n', "\\n"));
    if (++served == serve) QTimer::singleShot(0, &qapp, [] { QCoreApplication::exit(0); });
  });
  QTimer::singleShot(hold, &qapp, [] {
    say("timeout");
    QCoreApplication::exit(0);
  });
  // Printed once the socket listens, so that a test can start the next one.
  say("first");
  // A long call that keeps the event loop from turning.
  if (args.contains("--busy")) QThread::sleep(5);
  return qapp.exec();
}

int setDefault(int argc, char** argv) {
  QStringList types;
  for (int i = 3; i < argc; ++i) types << QString::fromLocal8Bit(argv[i]);
  QString error;
  const bool ok = SetUserDefaultApplication(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(), types, &error);
  say(ok ? QStringLiteral("set") : error);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == "env") return env(argc, argv);
  if (mode == "instance") return instance(argc, argv);
  if (mode == "default") return setDefault(argc, argv);
  std::fprintf(stderr, "usage: shell_helper env | instance FOLDER [options]\n");
  return 2;
}
