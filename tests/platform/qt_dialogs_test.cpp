// Message boxes and file dialogs: the three styles with Qt's Japanese
// buttons, and file filters that match without regard to case.
#include "platform/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "tests/support/temp_dir.h"

using testing_support::TempDir;

TEST(QtDialogs, BoxesHaveTheirIconButtonsAndPlainText) {
  ASSERT_TRUE(InstallJapaneseQtTexts()) << "qt6-translations-l10n (qtbase_ja.qm) is missing";
  struct Case {
    int style;
    QMessageBox::Icon icon;
    QStringList buttons;  // texts without their access keys
  };
  const Case cases[] = {
      {kMsgCritical, QMessageBox::Critical, {"OK"}},
      {kMsgQuestion, QMessageBox::Question, {"はい", "いいえ"}},
      {kMsgInformation, QMessageBox::Information, {"OK"}},
  };
  for (const Case& c : cases) {
    QMessageBox box;
    PrepareMessageBox(box, "一行目\r\n<b>二行目</b>", c.style, "困りました");
    EXPECT_EQ(box.icon(), c.icon);
    EXPECT_EQ(box.windowTitle(), "困りました");
    EXPECT_EQ(box.text(), "一行目\n<b>二行目</b>");
    EXPECT_EQ(box.textFormat(), Qt::PlainText) << "names must not turn into markup";
    QStringList texts;
    for (QAbstractButton* b : box.buttons()) texts << b->text().remove('&').section('(', 0, 0);
    for (const QString& want : c.buttons) EXPECT_TRUE(texts.contains(want)) << want.toStdString();
    if (c.style == kMsgQuestion) {
      EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Yes));
    }
  }
}

TEST(QtDialogs, AnswersAreYesNoAndOk) {
  QtDialogs dialogs;
  const auto pressLater = [](QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [which] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box) box->button(which)->click();
    });
  };
  pressLater(QMessageBox::Yes);
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion, "t"), kMsgYes);
  pressLater(QMessageBox::No);
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion, "t"), kMsgNo);
  pressLater(QMessageBox::Ok);
  EXPECT_EQ(dialogs.MsgBox("s", kMsgCritical, "t"), kMsgOk);
}

TEST(QtDialogs, FiltersBecomeQtFormAndIgnoreCase) {
  EXPECT_EQ(QtNameFilters("書庫ﾌｧｲﾙ(*.LZH)|*.LZH"), QStringList{"書庫ﾌｧｲﾙ(*.LZH) (*.[lL][zZ][hH])"});
  EXPECT_EQ(QtNameFilters("すべて(*.*)|*.*|文書|*.txt;*.DOC"),
            QStringList({"すべて(*.*) (*)", "文書 (*.[tT][xX][tT] *.[dD][oO][cC])"}));
  EXPECT_TRUE(QtNameFilters("").isEmpty());
}

TEST(QtDialogs, FileDialogShowsLzhFilesOfEitherCase) {
  TempDir dir;
  dir.write("x.lzh", "");
  dir.write("Y.LZH", "");
  dir.write("z.txt", "");
  dir.write("old/a.Lzh", "");
  FileDialogRequest request;
  request.title = "書庫ファイルを開く";
  request.filter = "書庫ﾌｧｲﾙ(*.LZH)|*.LZH";
  request.initialDir = QString::fromStdString(dir.path());
  request.flags = kOfnHideReadOnly | kOfnNoChangeDir | kOfnFileMustExist;
  QFileDialog dialog;
  PrepareFileDialog(dialog, request);
  EXPECT_EQ(dialog.windowTitle(), "書庫ファイルを開く");
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog.defaultSuffix(), "LZH");
  EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir.path()));

  dialog.show();
  auto* view = dialog.findChild<QAbstractItemView*>("listView");
  ASSERT_NE(view, nullptr);
  // The dialog's file system model fills in the background, one folder at a
  // time; wait (boundedly) until the listing has settled.
  const QStringList expected{"Y.LZH", "old", "x.lzh"};
  QStringList shown;
  QDeadlineTimer deadline(10000);
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    shown.clear();
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < view->model()->rowCount(root); ++i)
      shown << view->model()->index(i, 0, root).data().toString();
    shown.sort();
  } while (shown != expected && !deadline.hasExpired());
  EXPECT_EQ(shown, expected);
}

TEST(QtDialogs, InitialFileWithAFolderStartsThere) {
  TempDir dir;
  dir.write("arc/a.lzh", "");
  FileDialogRequest request;
  request.fileName = QString::fromStdString(dir.file("arc/a.lzh"));
  request.initialDir = "/";
  QFileDialog dialog;
  PrepareFileDialog(dialog, request);
  EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir.file("arc")));
  // No usable folder at all: the user's home.
  FileDialogRequest nowhere;
  nowhere.initialDir = "/nonexistent/folder";
  QFileDialog second;
  PrepareFileDialog(second, nowhere);
  EXPECT_EQ(second.directory().absolutePath(), QDir::homePath());
}
