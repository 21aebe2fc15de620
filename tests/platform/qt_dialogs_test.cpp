// Message boxes and file dialogs: the three styles with Qt's Japanese
// buttons, and file filters that match without regard to case.
#include "platform/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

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

// A question closed without an answer is no No: Escape and the close box
// give kMsgCancel, so that a question whose No discards cannot be answered
// by accident. Enter takes the default, which a destructive question moves
// to No.
TEST(QtDialogs, QuestionClosedWithoutAnAnswerIsCancelled) {
  ASSERT_TRUE(InstallJapaneseQtTexts()) << "qt6-translations-l10n (qtbase_ja.qm) is missing";
  QtDialogs dialogs;
  const auto later = [](std::function<void(QMessageBox&)> act) {
    QTimer::singleShot(0, [act] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      act(*box);
    });
  };
  later([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion, "t"), kMsgCancel);
  later([](QMessageBox& box) { box.close(); });
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion, "t"), kMsgCancel);
  later([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion, "t"), kMsgYes);
  later([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion | kMsgDefaultNo, "t"), kMsgNo);
  later([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  EXPECT_EQ(dialogs.MsgBox("q", kMsgQuestion | kMsgDefaultNo, "t"), kMsgCancel);

  QMessageBox box;
  PrepareMessageBox(box, "q", kMsgQuestion | kMsgDefaultNo, "t");
  box.show();
  QStringList shown;
  for (QAbstractButton* b : box.buttons())
    if (b->isVisible()) shown << b->text().remove('&').section('(', 0, 0);
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"いいえ", "はい"})) << "only はい and いいえ are shown";
  EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
}

TEST(QtDialogs, FiltersBecomeQtFormAndIgnoreCase) {
  EXPECT_EQ(QtNameFilters("書庫ﾌｧｲﾙ(*.LZH)|*.LZH"), QStringList{"書庫ﾌｧｲﾙ(*.LZH) (*.[lL][zZ][hH])"});
  EXPECT_EQ(QtNameFilters("すべて(*.*)|*.*|文書|*.txt;*.DOC"),
            QStringList({"すべて(*.*) (*)", "文書 (*.[tT][xX][tT] *.[dD][oO][cC])"}));
  EXPECT_TRUE(QtNameFilters("").isEmpty());
}

namespace {

// The names the dialog's list shows, once its file system model (which
// fills in the background) shows `expected`, or after a bounded wait.
QStringList shownNames(QFileDialog& dialog, const QStringList& expected) {
  auto* view = dialog.findChild<QAbstractItemView*>("listView");
  if (!view) return {"no list view"};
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
  return shown;
}

}  // namespace

TEST(QtDialogs, TypedNamesFindTheFileMeant) {
  TempDir dir;
  dir.write("README", "");
  dir.write("one-entry.lzh", "");
  dir.write("both.lzh", "");
  dir.write("both.LZH", "");
  dir.write("notes.txt", "");
  dir.write("sub/x", "");
  const QString d = QString::fromStdString(dir.path()) + "/";
  struct Case {
    const char* typed;
    const char* suffix;
    QString chosen;
  } cases[] = {
      {"README", "LZH", d + "README"},                // exists as typed: no suffix
      {"one-entry", "LZH", d + "one-entry.lzh"},      // the suffix in the file's own case
      {"ONE-ENTRY", "LZH", d + "ONE-ENTRY.LZH"},      // names are not found by case
      {"both", "LZH", d + "both.LZH"},                // the suffix as given comes first
      {"nothere", "LZH", d + "nothere.LZH"},          // missing: the suffix as given
      {"notes", "LZH", d + "notes.LZH"},              // another suffix is not looked for
      {"nothere.txt", "LZH", d + "nothere.txt"},      // a name with a suffix keeps it
      {"nothere", "", d + "nothere"},                 // no default suffix
      {"sub", "LZH", d + "sub"},                      // a folder is entered, not suffixed
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveTypedFile(d + c.typed, c.suffix), c.chosen) << c.typed << " " << c.suffix;
}

TEST(QtDialogs, FileDialogAcceptsTypedNamesWithAndWithoutSuffix) {
  TempDir dir;
  dir.write("README", "");
  dir.write("one-entry.lzh", "");
  const QString d = QString::fromStdString(dir.path());
  const struct {
    const char* typed;
    QString chosen;
  } cases[] = {{"README", d + "/README"}, {"one-entry", d + "/one-entry.lzh"}};
  for (const auto& c : cases) {
    FileDialogRequest request;
    request.filter = "すべてのﾌｧｲﾙ(*.*)|*.*";
    request.initialDir = d;
    request.flags = kOfnHideReadOnly | kOfnNoChangeDir | kOfnFileMustExist;
    OpenFileDialog dialog;
    PrepareFileDialog(dialog, request);
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(c.typed);
    // A "not found" box would wait for an answer: close it and say so.
    QString refused;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        refused = box->text();
        box->close();
      }
    });
    closer.start(50);
    dialog.accept();
    EXPECT_EQ(refused, "") << c.typed;
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.typed;
    EXPECT_EQ(dialog.selectedFiles(), QStringList{c.chosen}) << c.typed;
  }
}

// What the dialog shows under a filter: every file for *.*, names without
// a dot too; archives of either case and the folders to walk into for
// *.LZH.
TEST(QtDialogs, FileFiltersShowWhatTheyMatchWhateverTheCase) {
  struct Case {
    const char* title;
    const char* filter;
    int flags;
    std::vector<std::string> files;
    QStringList shown;
  } cases[] = {
      {"", "すべてのﾌｧｲﾙ(*.*)|*.*", 0, {"README", "Makefile", "a.txt"}, {"Makefile", "README", "a.txt"}},
      {"書庫ファイルを開く",
       "書庫ﾌｧｲﾙ(*.LZH)|*.LZH",
       kOfnHideReadOnly | kOfnNoChangeDir | kOfnFileMustExist,
       {"x.lzh", "Y.LZH", "z.txt", "old/a.Lzh"},
       {"Y.LZH", "old", "x.lzh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TempDir dir;
    for (const std::string& f : c.files) dir.write(f, "");
    FileDialogRequest request;
    request.title = c.title;
    request.filter = c.filter;
    request.initialDir = QString::fromStdString(dir.path());
    request.flags = c.flags;
    OpenFileDialog dialog;
    PrepareFileDialog(dialog, request);
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(dialog.fileMode(),
              (c.flags & kOfnFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    EXPECT_EQ(dialog.TypedNameSuffix(), "LZH");
    EXPECT_EQ(dialog.defaultSuffix(), "") << "Qt's own suffix would be added to every name without a dot";
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir.path()));
    dialog.show();
    EXPECT_EQ(shownNames(dialog, c.shown), c.shown);
  }
}

TEST(QtDialogs, InitialFileWithAFolderStartsThere) {
  TempDir dir;
  dir.write("arc/a.lzh", "");
  FileDialogRequest request;
  request.fileName = QString::fromStdString(dir.file("arc/a.lzh"));
  request.initialDir = "/";
  OpenFileDialog dialog;
  PrepareFileDialog(dialog, request);
  EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir.file("arc")));
  // No usable folder at all: the user's home.
  FileDialogRequest nowhere;
  nowhere.initialDir = "/nonexistent/folder";
  OpenFileDialog second;
  PrepareFileDialog(second, nowhere);
  EXPECT_EQ(second.directory().absolutePath(), QDir::homePath());
}
