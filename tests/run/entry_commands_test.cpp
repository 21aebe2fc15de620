// 検査 and 削除: the commands they give, their boxes, the list afterwards,
// and the refusal while an edit of the archive is not yet written back.
#include "run/entry_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "core/extracted_files.h"
#include "core/settings.h"
#include "run/pending_write_back.h"
#include "tests/archive/level0_archive.h"
#include "tests/archive/qt_print.h"
#include "tests/run/run_fakes.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

class EntryCommands : public ::testing::Test {
 protected:
  TempDir dir;
  FakeApp f;
  FakeArchiveLibrary lib;
  AppState& st = f.app.st;
  QString arch = QString::fromStdString(dir.write("a.lzh", "archive"));
  void SetUp() override {
    f.app.lib = &lib;
    st.TempDir = QString::fromStdString(dir.path() + "/temp/");
    lib.add(arch.toUtf8(), {"a.txt", "b.txt", "c.txt"});
    // d removes the named entry, as the library would.
    lib.onCommand = [this](const QByteArray& line) {
      if (!line.startsWith("d ") || lib.unlhaResult != 0) return;
      auto& names = lib.archives[arch.toUtf8()].names;
      const std::string name = line.mid(line.lastIndexOf(' ') + 1).toStdString();
      names.erase(std::remove(names.begin(), names.end(), name), names.end());
    };
    st.ArchivePath = arch;
    ASSERT_TRUE(ListArchive(f.app));
  }
  // b.txt was run and edited; its write-back is still owed.
  void pendingEditOf(const char* entry) {
    LastExtracted(st).Path = QString::fromStdString(dir.write(std::string("temp/") + entry, "edited"));
    LastExtracted(st).Archive = arch;
    LastExtracted(st).Entry = QString::fromUtf8(entry);
    LastExtracted(st).Time = 1;
  }
};

TEST_F(EntryCommands, TestSaysAllIsWellOrNamesTheEntriesThatFail) {
  TestArchive(f.app);
  ASSERT_EQ(lib.commands.size(), 1u);
  EXPECT_EQ(lib.commands[0], "t " + arch.toUtf8());
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("異常はありません"));
  EXPECT_EQ(f.dialogs.boxes[0].style, kMsgInformation);

  f.dialogs.boxes.clear();
  lib.unlhaResult = -7;
  lib.unlhaOutput = "ok  a.txt\nok  c.txt\na.lzh: CRC mismatch in b.txt\n1 of 3 entries failed\n";
  TestArchive(f.app);
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text,
            QStringLiteral("書庫に異常があります\r\n書庫が壊れています（CRCが一致しません）\r\n"
                           "異常のあるファイル：\r\nb.txt"));
  EXPECT_EQ(f.dialogs.boxes[0].style, kMsgCritical);
}

TEST_F(EntryCommands, DeleteAsksDeletesTheSelectedEntryAndListsAgain) {
  f.view.SetListIndex(1);
  f.dialogs.answers = {kMsgNo};
  DeleteEntry(f.app);
  EXPECT_TRUE(lib.commands.empty()) << "No deletes nothing";
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("書庫から削除しますか？\r\nb.txt"));
  EXPECT_EQ(f.dialogs.boxes[0].style, kMsgQuestion | kMsgDefaultNo) << "Enter must not delete";

  f.dialogs.answers = {kMsgYes};
  DeleteEntry(f.app);
  ASSERT_EQ(lib.commands.size(), 1u);
  EXPECT_EQ(lib.commands[0], "d " + arch.toUtf8() + " b.txt");
  EXPECT_EQ(f.view.items, QStringList({"a.txt", "c.txt"}));

  // Nothing selected: nothing asked, nothing deleted.
  f.dialogs.boxes.clear();
  f.view.SetListIndex(-1);
  DeleteEntry(f.app);
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_EQ(lib.commands.size(), 1u);
}

TEST_F(EntryCommands, AFailedDeleteSaysWhy) {
  f.view.SetListIndex(0);
  lib.unlhaResult = -11;
  DeleteEntry(f.app);
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[1].text,
            QStringLiteral("ファイルの削除に失敗しました\r\n書庫がほかのプログラムに変更されました"));
  EXPECT_EQ(f.view.items, QStringList({"a.txt", "b.txt", "c.txt"}));
}

TEST_F(EntryCommands, BothRefuseWhileAnEditOfTheArchiveIsPending) {
  pendingEditOf("b.txt");
  struct Case {
    const char* what;
    std::function<void()> command;
    bool refused;
  } cases[] = {
      {"test of the archive", [&] { TestArchive(f.app); }, true},
      {"delete of the edited entry", [&] { f.view.SetListIndex(1); DeleteEntry(f.app); }, true},
      {"delete of another entry", [&] { f.view.SetListIndex(2); DeleteEntry(f.app); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.dialogs.boxes.clear();
    lib.commands.clear();
    f.dialogs.answers = {kMsgNo};
    c.command();
    ASSERT_FALSE(f.dialogs.boxes.empty());
    EXPECT_EQ(f.dialogs.boxes[0].text.startsWith(QStringLiteral("変更したファイルがまだ書庫に保存されていません。")),
              c.refused);
    if (c.refused) {
      EXPECT_TRUE(lib.commands.empty());
    }
  }
  // Written back (or in another archive): no longer refused.
  LastExtracted(st).Archive = QString::fromStdString(dir.file("other.lzh"));
  EXPECT_FALSE(WriteBackPendingIn(st, "b.txt"));
  LastExtracted(st).Archive = arch;
  EXPECT_TRUE(WriteBackPendingIn(st, "b.txt"));
  EXPECT_TRUE(WriteBackPendingIn(st, ""));
  EXPECT_FALSE(WriteBackPendingIn(st, "a.txt"));
}

// A deleted entry's unchanged file has nowhere to go back to: no longer
// watched or kept. A changed one refuses the deletion (above).
TEST_F(EntryCommands, ADeletedEntrysFileIsNoLongerKept) {
  pendingEditOf("b.txt");
  ExtractedFile& b = LastExtracted(st);
  b.Time = *ModificationTime(b.Path);  // written back
  st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
  StorePendingWriteBack(f.app);
  ASSERT_EQ(ReadProfileInt(st, "WriteBack", "Count", -1), 1);
  f.view.SetListIndex(1);
  f.dialogs.answers = {kMsgYes};
  DeleteEntry(f.app);
  EXPECT_TRUE(st.Extracted.empty());
  EXPECT_EQ(ReadProfileInt(st, "WriteBack", "Count", -1), 0);
}

TEST(EntryCommandsWithTheLibrary, TestNamesTheDamagedEntryAndDeleteRemovesOne) {
  TempDir dir;
  FakeApp f;
  LzhLibrary lib;
  f.app.lib = &lib;
  std::string bytes = level0::archive({{"good.txt", "all well"}, {"bad.txt", "this one breaks"}, {"z.txt", "z"}});
  const std::string path = dir.write("t.lzh", bytes);
  f.app.st.ArchivePath = QString::fromStdString(path);
  ASSERT_TRUE(OpenArchive(f.app));
  TestArchive(f.app);
  ASSERT_EQ(f.dialogs.texts(), QStringList{"異常はありません"});

  bytes[bytes.find("this one breaks")] ^= 0x20;  // the stored data no longer matches its CRC
  dir.write("t.lzh", bytes);
  f.dialogs.boxes.clear();
  TestArchive(f.app);
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.dialogs.boxes[0].text.endsWith(QStringLiteral("異常のあるファイル：\r\nbad.txt")))
      << f.dialogs.boxes[0].text.toStdString();

  f.dialogs.boxes.clear();
  f.view.SetListIndex(2);
  DeleteEntry(f.app);  // Yes by default
  EXPECT_EQ(f.view.items, QStringList({"good.txt", "bad.txt"}));
}

}  // namespace
