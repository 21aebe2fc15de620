// Compress over the real library: the stored name of a Japanese file is its
// CP932 form, as our own lister and lhasa (which writes the stored name
// bytes as they are) read it.
#include <gtest/gtest.h>

#include <QFile>

#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "compress/compress_file.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::haveProgram;
using testing_support::runShell;
using testing_support::TempDir;

const char kName[] = "日本語の表.txt";
// 日 93FA, 本 967B, 語 8CEA, の 82CC, 表 955C (a trailing byte that is "\")
const char kCp932[] = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\x5C.txt";

struct RealCompress {
  TempDir dir;
  FakeApp f;
  LzhLibrary lib;
  QString file, archive;
  RealCompress() {
    f.app.lib = &lib;
    f.app.st.ExeName = QStringLiteral("KOBUNE");
    f.app.st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
    file = QString::fromStdString(dir.write(kName, "中身のテキスト\r\n"));
    archive = QString::fromStdString(dir.file("日本語の表.LZH"));
    f.dialogs.files = {file};
    CompressFile(f.app);
  }
  std::string shell(const std::string& command) const {
    std::string out;
    EXPECT_EQ(runShell(command, &out), 0) << command << "\n" << out;
    return out;
  }
  std::string peer(const std::string& command) const {
    std::string out;
    EXPECT_EQ(testing_support::runPeer(command, &out), 0) << command << "\n" << out;
    return out;
  }
};

TEST(CompressLzh, JapaneseNameListsBackThroughTheProgramAndTheTool) {
  RealCompress c;
  ASSERT_EQ(c.f.dialogs.texts(), QStringList{QStringLiteral("圧縮が終わりました。")});
  ASSERT_TRUE(QFile::exists(c.archive));
  EXPECT_EQ(c.f.app.st.ArchivePath, c.archive);

  const std::string listed = c.shell(std::string(LZH_TOOL_PATH) + " l '" + c.archive.toStdString() + "'");
  EXPECT_NE(listed.find(kName), std::string::npos) << listed;

  OpenArchive(c.f.app);
  EXPECT_EQ(c.f.view.items, QStringList{QString::fromUtf8(kName)});
}

TEST(CompressLzh, StoredNameIsCp932AsLhasaReadsIt) {
  if (!haveProgram("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  RealCompress c;
  ASSERT_TRUE(QFile::exists(c.archive));
  // lhasa writes the stored name bytes as they are: the CP932 form.
  TempDir out;
  c.peer("cd '" + out.path() + "' && lhasa xq '" + c.archive.toStdString() + "'");
  EXPECT_EQ(testing_support::readFile(out.file(kCp932)), "中身のテキスト\r\n");
  // And the data comes back whole.
  const std::string printed = c.peer("lhasa p '" + c.archive.toStdString() + "'");
  EXPECT_NE(printed.find("中身のテキスト\r\n"), std::string::npos) << printed;
}

}  // namespace

// A file chosen through a symbolic link (a desktop shortcut, say) is
// compressed for what it holds, under the link's name: the archive must
// bring the text back, wherever it is extracted.
TEST(CompressLzh, AFileChosenThroughALinkIsStoredForWhatItHolds) {
  TempDir dir;
  FakeApp f;
  LzhLibrary lib;
  f.app.lib = &lib;
  f.app.st.ExeName = QStringLiteral("KOBUNE");
  f.app.st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
  dir.write("docs/報告.txt", "本文\r\n");
  ASSERT_EQ(runShell("mkdir -p '" + dir.file("desk") + "' && ln -s ../docs/報告.txt '" + dir.file("desk/近道.txt") + "'"), 0);
  f.dialogs.files = {QString::fromStdString(dir.file("desk/近道.txt"))};
  CompressFile(f.app);
  ASSERT_EQ(f.dialogs.texts(), QStringList{QStringLiteral("圧縮が終わりました。")});

  std::string out;
  ASSERT_EQ(runShell(std::string(LZH_TOOL_PATH) + " p '" + dir.file("desk/近道.LZH") + "'", &out), 0) << out;
  EXPECT_EQ(out, "本文\r\n");
}
