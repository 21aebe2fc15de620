// The Compress command against a scripted library and dialogs, with the
// files and the settings file in a temporary folder.
#include "compress/compress_file.h"

#include "archive/choose_archive.h"

#include <gtest/gtest.h>

#include <QFile>

#include "archive/dialog_folder.h"
#include "archive/quote_argument.h"
#include "core/settings.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/folder_app.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

const QString kDone = QStringLiteral("圧縮が終わりました。");
const QString kAskDelete = QStringLiteral("圧縮したファイルを削除しますか？");
const QString kExists = QStringLiteral("同じ名前の書庫が存在します。上書きしますか？");
const QString kRefused = QStringLiteral("このファイルは圧縮対象ではありません。");

struct Compress : FolderApp {
  QString savePath() const { return ReadDialogFolder(st, QStringLiteral("SavePath")); }
};

TEST(CompressFile, ArchiveNameComesFromTheFileNameOnly) {
  struct Case {
    const char* file;
    const char* archive;
  };
  const Case cases[] = {
      {"/data/REPORT.TXT", "/data/REPORT.LZH"},
      {"/data/A.B.C", "/data/A.B.LZH"},
      {"/data/README", "/data/README.LZH"},
      {"/data/v1.2/README", "/data/v1.2/README.LZH"},  // a "." in a folder is no extension
      {"/home/u/.profile", "/home/u/.profile.LZH"},    // nor is a leading dot
      {"/home/u/..x", "/home/u/..x.LZH"},
      {"/home/u/.config.bak", "/home/u/.config.LZH"},
      {"/data/name.", "/data/name.LZH"},
      {"README", "README.LZH"},
      {"/data/日本語の報告.txt", "/data/日本語の報告.LZH"},
  };
  FakeApp f;
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveArchiveName(f.app, QString::fromUtf8(c.file)), QString::fromUtf8(c.archive)) << c.file;
  }
  EXPECT_GT(f.view.doEventsCalls, 0);  // the scan yields
}

TEST(CompressFile, CompressesWithTheAddLineAndRemembersTheFolder) {
  Compress c;
  const QString file = c.file("sub dir/REPORT.TXT");
  const QString archive = file.left(file.size() - 3) + "LZH";
  c.willHold(archive, {"REPORT.TXT"});
  c.f.dialogs.files = {file};
  CompressFile(c.f.app);
  EXPECT_EQ(c.st.ArchivePath, archive);
  ASSERT_EQ(c.lib.commands.size(), 1u);
  EXPECT_EQ(c.lib.commands[0], ("a \"" + archive + "\" \"" + file + "\"").toUtf8());
  EXPECT_EQ(c.st.ArchiveCommand, QString::fromUtf8(c.lib.commands[0]));
  ASSERT_EQ(c.f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(c.f.dialogs.boxes[0].text, kDone);
  EXPECT_EQ(c.f.dialogs.boxes[0].style, kMsgInformation);
  EXPECT_EQ(c.f.dialogs.boxes[0].title, QStringLiteral("よかったね"));
  EXPECT_EQ(c.savePath(), QString::fromStdString(c.dir.path()) + "/sub dir");
  EXPECT_TRUE(QFile::exists(file));  // DelFile 0 keeps it
}

TEST(CompressFile, DialogSettingsAndTheRememberedFolder) {
  Compress c;
  c.f.dialogs.files = {QStringLiteral("/X.TXT"), QStringLiteral("")};
  c.lib.unlhaResult = -9;  // fails, so the dialog comes again
  CompressFile(c.f.app);
  ASSERT_EQ(c.f.dialogs.requests.size(), 2u);
  for (const FileDialogRequest& r : c.f.dialogs.requests) {
    EXPECT_EQ(r.title, QStringLiteral("圧縮対象ファイルを選ぶ"));
    EXPECT_EQ(r.filter, QStringLiteral("すべてのﾌｧｲﾙ(*.*)|*.*"));
    EXPECT_EQ(r.fileName, QString());
    EXPECT_EQ(r.initialDir, QStringLiteral("/home/user"));  // no SavePath yet: the home folder
    EXPECT_EQ(r.flags, 4108);
  }
  // A file in the root folder stores "/"; the next command starts there.
  EXPECT_EQ(c.savePath(), QStringLiteral("/"));
  WriteProfileText(c.st, c.st.ExeName, QStringLiteral("SavePath"), QStringLiteral("/srv/files"));
  CompressFile(c.f.app);
  EXPECT_EQ(c.f.dialogs.requests.back().initialDir, QStringLiteral("/srv/files"));
}

TEST(CompressFile, RefusesLzhFilesInAnyCase) {
  Compress c;
  c.f.dialogs.files = {QStringLiteral("/d/a.lzh"), QStringLiteral("/d/b.Lzh"), QStringLiteral("/d/c.LZH")};
  c.st.ArchivePath = QStringLiteral("/before.lzh");
  CompressFile(c.f.app);
  EXPECT_EQ(c.f.dialogs.requests.size(), 4u);  // shown again after each, then cancelled
  EXPECT_EQ(c.f.dialogs.texts(), QStringList({kRefused, kRefused, kRefused}));
  for (const auto& b : c.f.dialogs.boxes) {
    EXPECT_EQ(b.style, kMsgCritical);
    EXPECT_EQ(b.title, QStringLiteral("ダメです"));
  }
  EXPECT_TRUE(c.lib.commands.empty());
  EXPECT_EQ(c.st.ArchivePath, QStringLiteral("/before.lzh"));
}

TEST(CompressFile, AnExistingArchiveIsReusedOnlyOnYes) {
  Compress c;
  const QString file = c.file("REPORT.TXT");
  c.file("REPORT.LZH", "old archive");
  const QString archive = QString::fromStdString(c.dir.file("REPORT.LZH"));

  c.f.dialogs.files = {file};
  c.f.dialogs.answers = {kMsgNo};
  CompressFile(c.f.app);
  EXPECT_EQ(c.f.dialogs.texts(), QStringList{kExists});
  EXPECT_EQ(c.f.dialogs.boxes[0].style, kMsgQuestion);
  EXPECT_EQ(c.f.dialogs.boxes[0].title, QStringLiteral("どうしましょう？？"));
  EXPECT_EQ(c.f.dialogs.requests.size(), 2u);
  EXPECT_TRUE(c.lib.commands.empty());
  EXPECT_EQ(c.st.ArchivePath, QString());  // nothing compressed: the current archive stays
  EXPECT_EQ(c.savePath(), QStringLiteral("/home/user"));  // not yet written
  c.willHold(archive, {"REPORT.TXT"});

  c.f.dialogs.boxes.clear();
  c.f.dialogs.files = {file};
  c.f.dialogs.answers = {kMsgYes};
  CompressFile(c.f.app);
  EXPECT_EQ(c.f.dialogs.texts(), QStringList({kExists, kDone}));
  ASSERT_EQ(c.lib.commands.size(), 1u);
  EXPECT_EQ(c.lib.commands[0], ("a " + archive + " " + file).toUtf8());
  EXPECT_EQ(testing_support::readFile(archive.toStdString()),
            "old archive");  // neither deleted nor emptied first
}

TEST(CompressFile, FailureSaysWhyAndAsksAgain) {
  struct Case {
    int library;
    std::string output;
    const char* shown;
  };
  const Case cases[] = {
      {-9, "", "ファイルの圧縮に失敗しました。\r\n元のファイルが見つかりません"},
      {-11, "a.LZH: changed on disk\na.LZH: changed on disk\n",
       "ファイルの圧縮に失敗しました。\r\n書庫がほかのプログラムに変更されました\r\na.LZH"},
      {5, "", "ファイルの圧縮に失敗しました。\r\n原因のわからないエラーです（ 5）"},
      {0x18001, "", "ファイルの圧縮に失敗しました。\r\n原因のわからないエラーです（-32767）"}};
  for (const Case& k : cases) {
    Compress c;
    const QString file = c.file("a.txt");
    c.f.dialogs.files = {file};
    c.lib.unlhaResult = k.library;
    c.lib.unlhaOutput = k.output;
    CompressFile(c.f.app);
    ASSERT_EQ(c.f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(c.f.dialogs.boxes[0].text, QString::fromUtf8(k.shown));
    EXPECT_EQ(c.f.dialogs.boxes[0].style, kMsgCritical);
    EXPECT_EQ(c.f.dialogs.boxes[0].title, QStringLiteral("困りました"));
    EXPECT_EQ(c.f.dialogs.requests.size(), 2u);
    EXPECT_EQ(c.savePath(), QString::fromStdString(c.dir.path()));  // stored before the command ran
  }
}

TEST(CompressFile, DeletionRulesAndBoxOrder) {
  struct Case {
    int delFile, delQuery, answer;
    bool asked, deleted;
  };
  const Case cases[] = {
      {1, 1, kMsgYes, true, true}, {1, 1, kMsgNo, true, false}, {1, 0, 0, false, true},
      {1, 2, 0, false, true},      {0, 1, 0, false, false},     {2, 1, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "DelFile " << k.delFile << " DelQuery " << k.delQuery);
    Compress c;
    const QString file = c.file("a.txt");
    c.st.DelFile = k.delFile;
    c.st.DelQuery = k.delQuery;
    c.f.dialogs.files = {file};
    c.willHold(QString::fromStdString(c.dir.file("a.LZH")), {"a.txt"});
    if (k.answer) c.f.dialogs.answers = {k.answer};
    CompressFile(c.f.app);
    const QStringList boxes = k.asked ? QStringList{kDone, kAskDelete} : QStringList{kDone};
    EXPECT_EQ(c.f.dialogs.texts(), boxes);
    if (k.asked) {
      EXPECT_EQ(c.f.dialogs.boxes[1].style, kMsgQuestion);
      EXPECT_EQ(c.f.dialogs.boxes[1].title, QStringLiteral("どうする？？"));
    }
    EXPECT_EQ(QFile::exists(file), !k.deleted);
  }
}

TEST(CompressFile, TheNewArchiveIsListedAndOnlyThenCurrent) {
  // An archive is open and listed; compressing lists the new one, and a
  // compression that did not happen leaves both as they were.
  struct Case {
    const char* what;
    int library;    // the add command's result
    int overwrite;  // the answer when the archive exists; 0 when it does not
    bool compressed;
  } cases[] = {
      {"compressed", 0, 0, true},
      {"overwritten on Yes", 0, kMsgYes, true},
      {"the command failed", -10, 0, false},
      {"overwrite declined", 0, kMsgNo, false},
      {"overwrite question closed unanswered", 0, kMsgCancel, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Compress c;
    const QString old = QString::fromStdString(c.dir.file("old.lzh"));
    c.willHold(old, {"x.txt", "y.txt"});
    c.st.ArchivePath = old;
    OpenArchive(c.f.app);
    const QString file = c.file("notes.txt");
    const QString archive = QString::fromStdString(c.dir.file("notes.LZH"));
    if (k.overwrite) c.file("notes.LZH", "old");
    c.willHold(archive, {"notes.txt"});
    c.f.dialogs.files = {file};
    if (k.overwrite) c.f.dialogs.answers = {k.overwrite};
    c.lib.unlhaResult = k.library;
    CompressFile(c.f.app);
    EXPECT_EQ(c.st.ArchivePath, k.compressed ? archive : old);
    EXPECT_EQ(c.f.view.items, k.compressed ? QStringList{"notes.txt"} : QStringList({"x.txt", "y.txt"}));
    EXPECT_EQ(c.f.app.st.EntryNames.at(1), k.compressed ? "notes.txt" : "x.txt");
    EXPECT_EQ(c.f.view.index, k.compressed ? 0 : -1);  // a single entry is selected, ready to run
  }
}

// A file that is gone already needs no deleting and gets no word; one that
// stays (here a folder, which no unlink removes, whoever runs the test) is
// reported with its path.
TEST(CompressFile, ADeletionThatLeavesTheFileIsReported) {
  TempDir dir;
  dir.write("folder/inside.txt", "x");
  struct Case {
    std::string path;
    bool reported;
  };
  const Case cases[] = {
      {"/nonexistent/dir/file.txt", false},
      {dir.file("folder"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeApp f;
    f.app.st.DelQuery = 0;
    const QString path = QString::fromStdString(c.path);
    DeleteSourceFile(f.app, path);
    ASSERT_EQ(f.dialogs.boxes.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(f.dialogs.boxes[0].text,
                QStringLiteral("圧縮したファイルを削除できませんでした。\r\n") + path);
      EXPECT_EQ(f.dialogs.boxes[0].style, kMsgCritical);
    }
  }
}

TEST(CompressFile, AFolderThatCannotBeStoredIsReportedAndTheFileStillCompressed) {
  Compress c;
  c.st.IniPath = c.st.AppDir + "gone/KOBUNE.INI";
  c.st.DelFile = 0;
  c.f.dialogs.files = {c.file("REPORT.TXT")};
  c.willHold(QString::fromStdString(c.dir.file("REPORT.LZH")), {"REPORT.TXT"});
  CompressFile(c.f.app);
  EXPECT_EQ(c.f.dialogs.texts(),
            QStringList({QStringLiteral("設定を保存できませんでした。\r\n") + c.st.IniPath, kDone}));
  EXPECT_EQ(c.lib.commands.size(), 1u);
}

}  // namespace
