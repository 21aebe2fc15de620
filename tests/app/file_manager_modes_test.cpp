// The file manager's commands without the main window: the command lines
// the menus give, and what they make through the real library: new names
// beside the selection, nothing replaced without a question, every failure
// in one box.
#include "app/file_manager_modes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <filesystem>

#include "archive/extract_beside.h"
#include "archive/lzh_library.h"
#include "compress/compress_selection.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

const QString kExtractFailed = QStringLiteral("ファイルの展開に失敗しました。\r\n");
const QString kCompressFailed = QStringLiteral("ファイルの圧縮に失敗しました。\r\n");
const QString kReplace = QStringLiteral("同じ名前のファイルが存在します。上書きしますか？\r\n");

TEST(ModeRequest, CommandLinesAsTheMenusGiveThem) {
  struct Case {
    QStringList args;
    bool isMode;
    ModeRequest::Kind kind;
    QStringList paths;
    QString folder;
    bool ask;
  };
  using K = ModeRequest::Kind;
  const Case cases[] = {
      {{"--compress", "/d/a b.txt", "rel/c"}, true, K::Compress, {"/d/a b.txt", "/start/rel/c"}, {}, false},
      {{"--compress", "/d/folder/", "/d/folder"}, true, K::Compress, {"/d/folder"}, {}, false},
      {{"--extract", "/d/x.lzh"}, true, K::Extract, {"/d/x.lzh"}, {}, false},
      {{"--extract", "--to", "/out", "/d/x.lzh", "/d/y.lzh"}, true, K::Extract, {"/d/x.lzh", "/d/y.lzh"}, "/out", false},
      {{"--extract", "/d/x.lzh", "--to=out"}, true, K::Extract, {"/d/x.lzh"}, "/start/out", false},
      {{"--extract", "/d/x.lzh", "--to"}, true, K::Extract, {"/d/x.lzh"}, {}, true},
      {{"--extract", "--choose-folder", "/d/x.lzh"}, true, K::Extract, {"/d/x.lzh"}, {}, true},
      {{"--extract", "--", "--to"}, true, K::Extract, {"/start/--to"}, {}, false},
      {{"/d/x.lzh"}, false, K::Compress, {}, {}, false},
      {{"x", "--extract"}, false, K::Compress, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const std::optional<ModeRequest> r = ParseModeRequest(c.args, QStringLiteral("/start"));
    ASSERT_EQ(r.has_value(), c.isMode);
    if (!r) continue;
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->paths, c.paths);
    EXPECT_EQ(r->folder, c.folder);
    EXPECT_EQ(r->askFolder, c.ask);
  }
}

TEST(ModeRequest, LinesThatCannotRunSayWhy) {
  const QStringList bad[] = {
      {"--compress"},
      {"--extract", "--to", "/out"},
      {"--extract", "--to", "/a", "--to", "/b", "/x.lzh"},
      {"--compress", "--to", "/a", "/x"},
      {"--extract", "--bogus", "/x.lzh"},
  };
  for (const QStringList& args : bad) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    QString error;
    EXPECT_FALSE(ParseModeRequest(args, QStringLiteral("/start"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
  }
}

// The real library and scripted dialogs, in a folder of the test's own.
struct Modes {
  TempDir dir;
  FakeApp f;
  LzhLibrary lib;
  Modes() { f.app.lib = &lib; }
  QString path(const std::string& name) const { return QString::fromStdString(dir.file(name)); }
  QString write(const std::string& name, const char* content) { return QString::fromStdString(dir.write(name, content)); }
  int run(const ModeRequest& request) { return RunMode(f.app, request); }
  static ModeRequest compress(QStringList paths) { return {ModeRequest::Kind::Compress, std::move(paths), {}, false}; }
  static ModeRequest extract(QStringList paths, QString folder = {}, bool ask = false) {
    return {ModeRequest::Kind::Extract, std::move(paths), std::move(folder), ask};
  }
  // The files under a folder, relative, sorted, with their contents.
  QStringList tree(const QString& folder) const {
    QStringList out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
      if (!e.is_regular_file()) continue;
      const QString rel = QDir(folder).relativeFilePath(QString::fromStdString(e.path().string()));
      out << rel + u'=' + QString::fromStdString(readFile(e.path().string()));
    }
    out.sort();
    return out;
  }
};

TEST(FileManagerModes, CompressMakesANewArchiveBesideTheFirstAndExtractGivesItBack) {
  Modes m;
  m.write("sel/写真/一.txt", "いち");
  m.write("sel/二 つ.txt", "に");
  const QStringList selection = {m.path("sel/写真"), m.path("sel/二 つ.txt")};
  // A name that is taken gets a number; the one there is left alone.
  m.write("sel/写真.lzh", "not ours");
  ASSERT_EQ(m.run(Modes::compress(selection)), 0);
  EXPECT_EQ(readFile(m.dir.file("sel/写真.lzh")), "not ours");
  const QString archive = m.path("sel/写真 (2).lzh");
  ASSERT_TRUE(QFileInfo(archive).isFile());
  EXPECT_TRUE(QFileInfo(m.path("sel/二 つ.txt")).isFile()) << "the sources are kept";

  // A file first names the archive after itself without its extension.
  EXPECT_EQ(SelectionArchiveName({m.path("sel/二 つ.txt")}), m.path("sel/二 つ.lzh"));

  // Two top-level names: a folder named after the archive.
  ASSERT_TRUE(QDir().mkpath(m.path("out")) && QDir().rename(archive, m.path("out/two.lzh")));
  ASSERT_EQ(m.run(Modes::extract({m.path("out/two.lzh")})), 0);
  EXPECT_EQ(m.tree(m.path("out/two")), (QStringList{"二 つ.txt=に", "写真/一.txt=いち"}));
  // Again: "two" is taken now, so "two (2)".
  ASSERT_EQ(m.run(Modes::extract({m.path("out/two.lzh")})), 0);
  EXPECT_EQ(m.tree(m.path("out/two (2)")), (QStringList{"二 つ.txt=に", "写真/一.txt=いち"}));
  EXPECT_TRUE(m.f.dialogs.boxes.empty()) << m.f.dialogs.texts().join(u'|').toStdString();
}

TEST(FileManagerModes, OneTopFolderGoesStraightBesideTheArchiveWhenItsNameIsFree) {
  Modes m;
  m.write("src/写真/一.txt", "いち");
  m.write("src/写真/sub/二.txt", "に");
  ASSERT_EQ(m.run(Modes::compress({m.path("src/写真")})), 0);
  QDir().mkpath(m.path("a"));
  ASSERT_TRUE(QDir().rename(m.path("src/写真.lzh"), m.path("a/photos.lzh")));
  ASSERT_EQ(m.run(Modes::extract({m.path("a/photos.lzh")})), 0);
  EXPECT_EQ(m.tree(m.path("a/写真")), (QStringList{"sub/二.txt=に", "一.txt=いち"}));
  // The folder is there now: the second run gets a folder of its own, and
  // the first one's files are untouched.
  m.write("a/写真/一.txt", "edited");
  ASSERT_EQ(m.run(Modes::extract({m.path("a/photos.lzh")})), 0);
  EXPECT_EQ(readFile(m.dir.file("a/写真/一.txt")), "edited");
  EXPECT_EQ(m.tree(m.path("a/photos")), (QStringList{"写真/sub/二.txt=に", "写真/一.txt=いち"}));
  EXPECT_TRUE(m.f.dialogs.boxes.empty());
}

TEST(FileManagerModes, ExtractIntoAFolderAsksBeforeReplacing) {
  Modes m;
  m.write("src/a.txt", "new a");
  m.write("src/b.txt", "new b");
  ASSERT_EQ(m.run(Modes::compress({m.path("src/a.txt"), m.path("src/b.txt")})), 0);
  const QString archive = m.path("src/a.lzh");
  m.write("to/a.txt", "old a");
  m.write("to/b.txt", "old b");

  // From the folder dialog, which starts beside the archive.
  m.f.dialogs.folders = {m.path("to")};
  m.f.dialogs.answers = {kMsgNo, kMsgYes};
  ASSERT_EQ(m.run(Modes::extract({archive}, {}, true)), 0);
  ASSERT_EQ(m.f.dialogs.folderRequests.size(), 1u);
  EXPECT_EQ(m.f.dialogs.folderRequests[0].initialDir, m.path("src"));
  EXPECT_EQ(m.f.dialogs.texts(),
            (QStringList{kReplace + m.path("to/a.txt"), kReplace + m.path("to/b.txt")}));
  EXPECT_EQ(m.tree(m.path("to")), (QStringList{"a.txt=old a", "b.txt=new b"}));

  // A cancelled dialog does nothing and is no failure.
  m.f.dialogs.boxes.clear();
  EXPECT_EQ(m.run(Modes::extract({archive}, {}, true)), 0);
  EXPECT_TRUE(m.f.dialogs.boxes.empty());
}

TEST(FileManagerModes, EveryFailureOfARunIsToldInOneBox) {
  Modes m;
  m.write("src/a.txt", "a");
  ASSERT_EQ(m.run(Modes::compress({m.path("src/a.txt")})), 0);
  const QString good = m.path("src/a.lzh");
  const QString notArchive = m.write("src/notes.lzh", "no archive here at all");
  const QString missing = m.path("src/gone.lzh");

  EXPECT_EQ(m.run(Modes::extract({notArchive, good, missing})), 1);
  ASSERT_EQ(m.f.dialogs.boxes.size(), 1u);
  const QString text = m.f.dialogs.boxes[0].text;
  EXPECT_TRUE(text.startsWith(kExtractFailed)) << text.toStdString();
  EXPECT_TRUE(text.contains(notArchive) && text.contains(missing)) << text.toStdString();
  EXPECT_FALSE(text.contains(good + QStringLiteral("\r\n"))) << text.toStdString();
  EXPECT_EQ(m.f.dialogs.boxes[0].style, kMsgCritical);
  // The good one went on all the same; the failed ones left no folder.
  EXPECT_EQ(m.tree(m.path("src/a")), (QStringList{"a.txt=a"}));
  EXPECT_FALSE(QFileInfo::exists(m.path("src/notes")));

  // A missing source: no archive is made, one box names it.
  m.f.dialogs.boxes.clear();
  EXPECT_EQ(m.run(Modes::compress({m.path("src/none.txt"), m.path("src/a.txt")})), 1);
  ASSERT_EQ(m.f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(m.f.dialogs.boxes[0].text.startsWith(kCompressFailed));
  EXPECT_TRUE(m.f.dialogs.boxes[0].text.contains(m.path("src/none.txt")));
  EXPECT_FALSE(QFileInfo::exists(m.path("src/none.lzh")));
  // The folder given does not exist.
  m.f.dialogs.boxes.clear();
  EXPECT_EQ(m.run(Modes::extract({good}, m.path("nowhere"))), 1);
  ASSERT_EQ(m.f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(m.f.dialogs.boxes[0].text.contains(m.path("nowhere")));
}

TEST(FileManagerModes, TheTopFolderOfAListing) {
  struct Case {
    QStringList names;
    QString top;
  };
  const Case cases[] = {
      {{"p/a", "p/b/c"}, "p"}, {{"p/a", "q/b"}, ""}, {{"p/a", "top.txt"}, ""},
      {{"a.txt"}, ""},         {{}, ""},             {{"../x/a"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SoleTopFolder(c.names), c.top) << c.names.join(u',').toStdString();
}

}  // namespace
