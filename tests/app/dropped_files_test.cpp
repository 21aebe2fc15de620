// Files dropped on the window: which of them count as archives, the
// question before adding, the names reaching the library whole, and the
// refusals (a busy program, a pending edit, a name the line cannot carry).
#include "app/dropped_files.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <memory>

#include "archive/archive_command.h"
#include "archive/archive_file.h"
#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "platform/process.h"
#include "tests/archive/level0_archive.h"
#include "tests/archive/qt_print.h"
#include "tests/support/folder_app.h"

namespace {

const QString kAddQuestion = QStringLiteral("ドロップしたファイルを書庫（");

// The real library: the archive check and the additions are its own.
struct Drop : FolderApp {
  LzhLibrary real;
  Drop() { f.app.lib = &real; }
  QString archive(const char* name, const std::vector<level0::Member>& members) {
    const std::string path = dir.file(name);
    level0::write(path, members);
    return QString::fromStdString(path);
  }
  // Writes the file and gives the path of its top folder.
  QString folder(const std::string& file) {
    dir.write(file, "x");
    return QString::fromStdString(dir.path() + "/" + file.substr(0, file.find('/')));
  }
  void show(const QString& archivePath) {
    st.ArchivePath = archivePath;
    ASSERT_TRUE(OpenArchive(f.app)) << f.dialogs.texts().join("|").toStdString();
    f.dialogs.boxes.clear();
  }
};

class RunningProcess : public StartedProcess {
 public:
  bool HasEnded() override { return false; }
};

TEST(DroppedFiles, PathsOfLocalFilesOnly) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/d/報告 書.txt")), QUrl(QStringLiteral("https://example.org/a.lzh")),
                QUrl::fromLocalFile(QStringLiteral("/d/docs/")), QUrl::fromLocalFile(QStringLiteral("/d/報告 書.txt")),
                QUrl::fromLocalFile(QStringLiteral("/d/say\"hi\".txt"))});
  EXPECT_EQ(DroppedPaths(data), (QStringList{QStringLiteral("/d/報告 書.txt"), QStringLiteral("/d/docs"),
                                             QStringLiteral("/d/say\"hi\".txt")}));
  QMimeData text;
  text.setText(QStringLiteral("/d/a.lzh"));
  EXPECT_TRUE(DroppedPaths(text).isEmpty());
}

// The library decides, not the name.
TEST(DroppedFiles, AnArchiveIsWhatTheLibraryReadsAsOne) {
  Drop d;
  struct Case {
    const char* name;
    std::string content;
    bool archive;
  };
  const std::string lzh = level0::archive({{"a.txt", "a"}});
  const Case cases[] = {
      {"named.lzh", lzh, true},
      {"named.dat", lzh, true},
      {"text.lzh", "just text, no header\n", false},
      {"empty.txt", "", false},
      {"empty.LZH", "", true},
      {"damaged.lzh", lzh.substr(0, 12), true},  // a header cut short: opening it says why
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsArchiveFile(d.f.app, QString::fromStdString(d.dir.write(c.name, c.content))), c.archive) << c.name;
  EXPECT_FALSE(IsArchiveFile(d.f.app, QString::fromStdString(d.dir.path())));
  EXPECT_FALSE(IsArchiveFile(d.f.app, QString::fromStdString(d.dir.file("missing.lzh"))));
}

TEST(DroppedFiles, AnArchiveOpensAsWithOpen) {
  Drop d;
  d.show(d.archive("shown.lzh", {{"old.txt", "o"}}));
  const QString dropped = d.archive("書庫 two.dat", {{"a.txt", "a"}, {"b.txt", "b"}});
  const QString other = d.archive("third.lzh", {{"c.txt", "c"}});
  DropFiles(d.f.app, {dropped, other});  // the first of several archives
  EXPECT_EQ(d.st.ArchivePath, dropped);
  EXPECT_EQ(d.f.view.items, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
  EXPECT_TRUE(d.f.dialogs.boxes.empty());
}

TEST(DroppedFiles, FilesAreAddedToTheArchiveShownAfterAQuestion) {
  struct Case {
    const char* what;
    int answer;
    QStringList listed;
  };
  const Case cases[] = {
      {"yes", kMsgYes,
       {QStringLiteral("memo.txt"), QStringLiteral("報告 書.txt"), QStringLiteral("say\"hi\".txt"),
        QStringLiteral("my docs/sub/x.txt")}},
      {"no", kMsgNo, {QStringLiteral("memo.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drop d;
    const QString archive = d.archive("shown.lzh", {{"memo.txt", "old"}});
    d.show(archive);
    const QStringList dropped{d.file("報告 書.txt", "r"), d.file("say\"hi\".txt", "s"), d.file("memo.txt", "new"),
                              d.folder("my docs/sub/x.txt")};
    d.f.dialogs.answers = {c.answer};
    DropFiles(d.f.app, dropped);
    ASSERT_EQ(d.f.dialogs.boxes.size(), 1u) << d.f.dialogs.texts().join("|").toStdString();
    const QString question = d.f.dialogs.boxes[0].text;
    EXPECT_TRUE(question.startsWith(kAddQuestion + archive)) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("報告 書.txt\r\nsay\"hi\".txt\r\nmemo.txt\r\nmy docs")));
    // memo.txt is in the archive already.
    EXPECT_TRUE(question.contains(QStringLiteral("同じ名前のファイルは置き換えます。")));
    EXPECT_EQ(d.st.ArchivePath, archive);
    QStringList names = d.f.view.items;
    names.sort();
    QStringList expected = c.listed;
    expected.sort();
    EXPECT_EQ(names, expected);
  }
}

TEST(DroppedFiles, WithNoArchiveShownEachFileIsCompressed) {
  Drop d;
  const QString a = d.file("a b.txt", "a"), b = d.file("日本.csv", "b");
  const QString folder = QString::fromStdString(d.dir.path()) + QStringLiteral("/sub");
  QDir().mkpath(folder);
  DropFiles(d.f.app, {a, folder, b});
  EXPECT_EQ(d.f.dialogs.texts(), (QStringList{QStringLiteral("圧縮が終わりました。"),
                                              QStringLiteral("このファイルは圧縮対象ではありません。\r\n") + folder,
                                              QStringLiteral("圧縮が終わりました。")}));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(d.dir.file("a b.LZH"))));
  EXPECT_EQ(d.st.ArchivePath, QString::fromStdString(d.dir.file("日本.LZH")));
  EXPECT_EQ(d.f.view.items, QStringList{QStringLiteral("日本.csv")});
}

TEST(DroppedFiles, RefusedWhileBusyOrForAPendingEditOrAnUnpassableName) {
  {
    SCOPED_TRACE("a started program is waited for");
    Drop d;
    const QString archive = d.archive("shown.lzh", {{"a.txt", "a"}});
    d.st.ProcInfo = std::make_shared<RunningProcess>();
    EXPECT_FALSE(TakesDrop(d.f.app));
    DropFiles(d.f.app, {archive, d.file("b.txt")});
    DropFiles(d.f.app, {archive});
    EXPECT_TRUE(d.st.ArchivePath.isEmpty());
    EXPECT_TRUE(d.f.dialogs.boxes.empty());
  }
  {
    SCOPED_TRACE("a dialog is open");
    Drop d;
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    EXPECT_FALSE(TakesDrop(d.f.app));
    dialog.hide();
    EXPECT_TRUE(TakesDrop(d.f.app));
  }
  {
    SCOPED_TRACE("the entry's edit is not written back yet");
    Drop d;
    FakeArchiveLibrary& lib = d.lib;
    d.f.app.lib = &lib;
    d.st.ArchivePath = d.file("shown.lzh", "x");
    d.st.EntryCount = 1;
    d.st.TempDir = QString::fromStdString(d.dir.path()) + QStringLiteral("/temp/");
    LastExtracted(d.st).Archive = d.st.ArchivePath;
    LastExtracted(d.st).Entry = QStringLiteral("memo.txt");
    LastExtracted(d.st).Path = QString::fromStdString(d.dir.write("temp/memo.txt", "edited"));
    LastExtracted(d.st).Time = 1;  // older than the file: changed
    const QString memo = d.file("memo.txt", "other"), odd = d.file("a\" b.txt"), fine = d.file("fine.txt");
    DropFiles(d.f.app, {memo, odd, fine});
    ASSERT_GE(d.f.dialogs.boxes.size(), 2u);
    EXPECT_EQ(d.f.dialogs.boxes[0].style, kMsgCritical);
    EXPECT_TRUE(d.f.dialogs.boxes[0].text.contains(memo));
    EXPECT_TRUE(d.f.dialogs.boxes[0].text.contains(odd));
    ASSERT_EQ(lib.commands.size(), 1u);
    EXPECT_EQ(QString::fromUtf8(lib.commands[0]), AddFilesCommandLine(d.st.ArchivePath, {fine}));
  }
}

}  // namespace
