// The Open command: its dialog, the remembered folder, and DirectoryOf.
#include "archive/choose_archive.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/folder_app.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(DirectoryOf, Table) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/data/arc/TEST.LZH", "/data/arc"},
      {"/TEST.LZH", "/"},  // the root folder, not an empty text
      {"TEST.LZH", "TEST.LZH"},
      {"/data/", "/data"},
      {"/", "/"},
      {"", ""},
      {"/データ/表示/書庫.lzh", "/データ/表示"},
      {"rel/x.lzh", "rel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
  }
}

struct Open : FolderApp {
  QString openPath() const {
    return ReadProfileText(st, st.ExeName, QStringLiteral("OpenPath"), "<none>", 250);
  }
};

TEST(ChooseArchive, DialogSettingsAndListing) {
  Open o;
  o.st.ArchivePath = QStringLiteral("/old/prev.lzh");
  o.lib.add("/data/arc/a.lzh", {"x.txt"});
  o.f.dialogs.files = {QStringLiteral("/data/arc/a.lzh")};
  ChooseArchive(o.f.app);
  ASSERT_EQ(o.f.dialogs.requests.size(), 1u);
  const FileDialogRequest& r = o.f.dialogs.requests[0];
  EXPECT_EQ(r.title, QStringLiteral("書庫ファイルを開く"));
  EXPECT_EQ(r.filter, QStringLiteral("書庫ﾌｧｲﾙ(*.LZH)|*.LZH"));
  EXPECT_EQ(r.fileName, QStringLiteral("/old/prev.lzh"));
  EXPECT_EQ(r.initialDir, QStringLiteral("/home/user"));  // no OpenPath yet: the home folder
  EXPECT_EQ(r.defaultExt, QStringLiteral("LZH"));
  EXPECT_EQ(r.flags, 4108);
  EXPECT_EQ(o.st.ArchivePath, QStringLiteral("/data/arc/a.lzh"));
  EXPECT_EQ(o.openPath(), QStringLiteral("/data/arc"));
  EXPECT_EQ(o.f.view.items, QStringList{"x.txt"});
  EXPECT_TRUE(o.f.dialogs.boxes.empty());
}

TEST(ChooseArchive, AFolderThatCannotBeStoredIsReportedAndTheArchiveStillOpens) {
  Open o;
  o.st.IniPath = o.st.AppDir + "gone/KOBUNE.INI";
  o.lib.add("/data/arc/a.lzh", {"x.txt"});
  o.f.dialogs.files = {QStringLiteral("/data/arc/a.lzh")};
  ChooseArchive(o.f.app);
  ASSERT_EQ(o.f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(o.f.dialogs.boxes[0].text, QStringLiteral("設定を保存できませんでした。\r\n") + o.st.IniPath);
  EXPECT_EQ(o.f.dialogs.boxes[0].style, kMsgCritical);
  EXPECT_EQ(o.st.ArchivePath, QStringLiteral("/data/arc/a.lzh"));
  EXPECT_EQ(o.f.view.items, QStringList{"x.txt"});
}

TEST(ChooseArchive, RootFolderIsRememberedAndOffered) {
  Open o;
  o.f.dialogs.files = {QStringLiteral("/TEST.LZH")};  // not an archive the library knows
  ChooseArchive(o.f.app);
  EXPECT_EQ(o.openPath(), QStringLiteral("/"));  // stored before the listing failed
  EXPECT_EQ(o.f.dialogs.boxes.size(), 1u);  // one failure, one box
  o.f.dialogs.files.clear();
  ChooseArchive(o.f.app);
  EXPECT_EQ(o.f.dialogs.requests.back().initialDir, QStringLiteral("/"));
  EXPECT_EQ(o.f.dialogs.requests.back().fileName, QStringLiteral("/TEST.LZH"));
}

TEST(ChooseArchive, CancelChangesNothing) {
  Open o;
  o.st.ArchivePath = QStringLiteral("/keep.lzh");
  o.f.view.items = {"listed"};
  o.f.view.run = true;
  ChooseArchive(o.f.app);  // no file queued: cancelled
  EXPECT_EQ(o.openPath(), QStringLiteral("<none>"));
  EXPECT_EQ(o.st.ArchivePath, QStringLiteral("/keep.lzh"));
  EXPECT_EQ(o.f.view.items, QStringList{"listed"});
  EXPECT_TRUE(o.f.view.run);
  EXPECT_TRUE(o.lib.calls.empty());

  WriteProfileText(o.st, o.st.ExeName, QStringLiteral("OpenPath"), QStringLiteral("/srv/アーカイブ"));
  ChooseArchive(o.f.app);
  EXPECT_EQ(o.f.dialogs.requests.back().initialDir, QStringLiteral("/srv/アーカイブ"));
  EXPECT_EQ(o.openPath(), QStringLiteral("/srv/アーカイブ"));
}

}  // namespace
