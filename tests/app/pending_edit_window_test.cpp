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
#include "archive/choose_archive.h"
#include "platform/qt_dialogs.h"
#include "run/change_test.h"
#include "tests/archive/level0_archive.h"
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

// Counts the message boxes shown until the routine returns, closing each
// with OK; the text of the first is kept.
struct BoxCounter {
  int shown = 0;
  QString first;
  QTimer poll;
  BoxCounter() {
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box->property("counted").toBool()) return;
      box->setProperty("counted", true);
      if (shown++ == 0) first = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    poll.start();
  }
};

TEST(PendingEditWindow, ANewListingKeepsSaveForTheEditOfAnotherArchive) {
  Window w;
  // A file that is not an archive: one box, the read failure with its
  // reason; Save stays for the edit still pending.
  const QString text = QString::fromStdString(w.dir.write("notes.txt", "not an archive\n"));
  w.f.app.st.ArchivePath = text;
  w.form.SetSaveEnabled(true);
  {
    BoxCounter boxes;
    EXPECT_FALSE(OpenArchive(w.f.app));
    EXPECT_EQ(boxes.shown, 1) << "one failure, one box";
    EXPECT_EQ(boxes.first, QStringLiteral("指定された書庫（") + text +
                               QStringLiteral("）\nの読みとりに失敗しました。\nLZH書庫ではありません"));
  }
  EXPECT_TRUE(w.form.cmdSave->isEnabled());
  EXPECT_FALSE(w.form.cmdAplOpen->isEnabled());
  // Another archive listed: Save stays, and names the file and where it
  // goes; the quit question names them too.
  const std::string other = w.dir.file("other.lzh");
  level0::write(other, {{"b.txt", "b"}, {"c.txt", "c"}});
  w.form.SetSaveEnabled(false);
  w.f.app.st.ArchivePath = QString::fromStdString(other);
  ASSERT_TRUE(OpenArchive(w.f.app));
  EXPECT_TRUE(w.form.cmdSave->isEnabled());
  const QString named = QStringLiteral("a.txt（") + w.f.app.st.Extracted[0].Archive + u'）';
  EXPECT_EQ(w.form.cmdSave->toolTip(), named);
  QString asked;
  onNextBox(asked, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  w.form.cmdQuit->click();
  EXPECT_EQ(asked, QStringLiteral("ファイルが更新されています\n保存しますか\n\n") + named);
}

}  // namespace
