// The real main window with the program's own message boxes, for the
// answers only a real box gives: Escape and the close box on the quit
// question. Run on the offscreen platform and under an X server of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/frm_main.h"
#include "platform/qt_dialogs.h"
#include "run/change_test.h"
#include "tests/archive/real_window.h"
#include "tests/support/fakes.h"

namespace {

struct Window : RealWindow {
  QtDialogs boxes{&form};
  Window() {
    f.exiter.throws = false;
    f.app.dialogs = &boxes;
    AppState& st = f.app.st;
    st.FileSave = 1;
    st.TempDir = QString::fromStdString(dir.path() + "/temp/");
    LastExtracted(st).Path = QString::fromStdString(dir.write("temp/a.txt", "changed"));
    LastExtracted(st).Archive = QString::fromStdString(dir.file("a.lzh"));
    LastExtracted(st).Entry = "a.txt";
    st.ArchivePath = LastExtracted(st).Archive;
    LastExtracted(st).Time = 1;  // long before the file's time: a pending edit
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  }
};

// Acts on the message box that opens next, once it is shown; records its
// text.
void onNextBox(QString& text, std::function<void(QMessageBox&)> act) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, &text, act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    text = box->text();
    act(*box);
  });
  poll->start();
}

TEST(PendingEditWindow, EscapeOrTheCloseBoxOnTheQuitQuestionKeepsTheEdit) {
  const std::function<void(QMessageBox&)> ways[] = {
      [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
      [](QMessageBox& box) { box.close(); },
  };
  for (const auto& way : ways) {
    Window w;
    QString asked;
    onNextBox(asked, way);
    QTest::keyClick(&w.form, Qt::Key_Escape);  // 閉じる
    EXPECT_EQ(asked, QStringLiteral("ファイルが更新されています\n保存しますか"));
    EXPECT_EQ(w.f.exiter.calls, 0) << "KOBUNE stays";
    EXPECT_TRUE(AnyWriteBackPending(w.f.app.st)) << "the edit is still pending";
    EXPECT_TRUE(w.form.isVisible());
    // いいえ, and only いいえ, lets it go.
    onNextBox(asked, [](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    w.form.cmdQuit->click();
    EXPECT_EQ(w.f.exiter.calls, 1);
  }
}

}  // namespace
