// The listing against a scripted library: every failure path with its one
// box, and the list and buttons it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "archive/choose_archive.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

const QString kPath = QStringLiteral("/data/a.lzh");

QString readFailure(const QString& path, const char* reason) {
  return QStringLiteral("指定された書庫（") + path + QStringLiteral("）\r\nの読みとりに失敗しました。\r\n") +
         QString::fromUtf8(reason);
}

struct Listing {
  FakeApp f;
  FakeArchiveLibrary lib;
  Listing() {
    f.app.lib = &lib;
    f.app.st.ArchivePath = kPath;
    // Both buttons on beforehand, to see what the listing does to them.
    f.view.run = f.view.save = true;
  }
};

struct Case {
  const char* what;
  std::vector<std::string> names;
  std::function<void(FakeArchive&)> script;
  QStringList boxes;  // texts in order; all style 16, "困りました"
  QStringList listed;
  int index;
  bool run, save;
};

TEST(ListArchive, OutcomesAndFailurePaths) {
  const auto none = [](FakeArchive&) {};
  // One row per fault: rows whose faults end alike repeat the same expected fields.
  const std::vector<Case> cases = {
      {"one entry", {"a.txt"}, none, {}, {"a.txt"}, 0, true, false},
      {"three entries", {"a", "b", "c"}, none, {}, {"a", "b", "c"}, -1, false, false},
      {"negative count: box, then the first entry all the same",
       {"a", "b"},
       [](FakeArchive& a) { a.count = -3; },
       {readFailure(kPath, "LZH書庫ではありません")},
       {"a"},
       0,
       true,
       false},
      {"open gives 0: nothing to run, nothing closed",
       {"a"},
       [](FakeArchive& a) { a.openFails = true; },
       {readFailure(kPath, "書庫を開けません")},
       {},
       -1,
       false,
       true},
      {"count 0 and no first entry",
       {},
       none,
       {readFailure(kPath, "書庫にファイルがありません")},
       {},
       -1,
       false,
       false},
      {"further entry not found: first name stays, selected",
       {"a", "b", "c"},
       [](FakeArchive& a) { a.findFailsAt = 2; },
       {readFailure(kPath, "書庫にファイルがありません")},
       {"a"},
       0,
       true,
       false},
      {"first name unreadable",
       {"a", "b"},
       [](FakeArchive& a) { a.nameFailsAt = 1; },
       {readFailure(kPath, "書庫を開けません")},
       {},
       -1,
       false,
       false},
      {"third name unreadable",
       {"a", "b", "c"},
       [](FakeArchive& a) { a.nameFailsAt = 3; },
       {readFailure(kPath, "書庫を開けません")},
       {"a", "b"},
       -1,
       false,
       false},
      {"damage after the entries: all listed, then the failure",
       {"a", "b"},
       [](FakeArchive& a) { a.endResult = -6; },
       {readFailure(kPath, "書庫が壊れています（データの異常）")},
       {"a", "b"},
       -1,
       false,
       false},
      {"damage after a single entry: it stays selected",
       {"a"},
       [](FakeArchive& a) { a.endResult = -4; },
       {readFailure(kPath, "書庫が壊れています（ヘッダーの異常）")},
       {"a"},
       0,
       true,
       false},
      {"more entries than counted is no failure",
       {"a", "b", "c"},
       [](FakeArchive& a) { a.count = 2; },
       {},
       {"a", "b"},
       -1,
       false,
       false},
      {"close 1 after a complete listing",
       {"a", "b"},
       [](FakeArchive& a) { a.closeResult = 1; },
       {readFailure(kPath, "原因のわからないエラーです（ 1）")},
       {"a", "b"},
       -1,
       false,
       false},
      {"close -1",
       {"a"},
       [](FakeArchive& a) { a.closeResult = -1; },
       {readFailure(kPath, "書庫への指示が正しくありません")},
       {"a"},
       0,
       true,
       false},
      {"close 65537 reads as 1",
       {"a"},
       [](FakeArchive& a) { a.closeResult = 65537; },
       {readFailure(kPath, "原因のわからないエラーです（ 1）")},
       {"a"},
       0,
       true,
       false},
      {"close 65536 reads as success",
       {"a"},
       [](FakeArchive& a) { a.closeResult = 65536; },
       {},
       {"a"},
       0,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Listing l;
    c.script(l.lib.add(kPath.toUtf8(), c.names));
    OpenArchive(l.f.app);
    EXPECT_EQ(l.f.dialogs.texts(), c.boxes);
    for (const auto& box : l.f.dialogs.boxes) {
      EXPECT_EQ(box.style, kMsgCritical);
      EXPECT_EQ(box.title, QStringLiteral("困りました"));
    }
    EXPECT_EQ(l.f.view.items, c.listed);
    EXPECT_EQ(l.f.view.index, c.index);
    EXPECT_EQ(l.f.view.run, c.run);
    EXPECT_EQ(l.f.view.save, c.save);
    EXPECT_EQ(l.lib.openHandles, 0);
    for (int i = 0; i < c.listed.size(); ++i) EXPECT_EQ(l.f.app.st.EntryNames.at(i + 1), c.listed[i]);
  }
}

// A change pending from any archive can still be saved after a listing.
TEST(ListArchive, SaveStaysWhileAChangeIsPending) {
  testing_support::TempDir dir;
  for (const bool pending : {true, false}) {
    Listing l;
    l.lib.add(kPath.toUtf8(), {"a", "b"});
    l.f.app.st.TempDir = QString::fromStdString(dir.path()) + "/";
    ExtractedFile& file = LastExtracted(l.f.app.st);
    file.Path = QString::fromStdString(dir.write("1/memo.txt", "edited"));
    file.Archive = "/elsewhere/other.lzh";
    file.Entry = "memo.txt";
    file.Time = pending ? 1 : std::numeric_limits<FileTime>::max();
    EXPECT_TRUE(ListArchive(l.f.app));
    EXPECT_EQ(l.f.view.save, pending);
  }
}

TEST(ListArchive, ResultAndCallOrder) {
  Listing l;
  l.lib.add(kPath.toUtf8(), {"a", "b"}).count = -3;
  int why = 0;
  // The walk stops at the count, so a failed count leaves entries out.
  EXPECT_FALSE(ListArchive(l.f.app, &why));
  EXPECT_EQ(why, -3);
  EXPECT_EQ(l.f.app.st.EntryCount, -3);
  const std::vector<std::string> calls = {"count /data/a.lzh", "open /data/a.lzh 8194", "first *.*",
                                          "name 4096", "close"};
  EXPECT_EQ(l.lib.calls, calls);
}

TEST(ListArchive, PathWithBlankReachesTheLibraryQuoted) {
  Listing l;
  l.f.app.st.ArchivePath = QStringLiteral("/my data/日本語 書庫.lzh ");
  l.lib.add(QStringLiteral("\"/my data/日本語 書庫.lzh\"").toUtf8(), {"a"});
  EXPECT_TRUE(ListArchive(l.f.app));
  EXPECT_EQ(l.lib.calls.at(0), "count \"/my data/日本語 書庫.lzh\"");
  EXPECT_EQ(l.f.view.items, QStringList{"a"});
}

TEST(ListArchive, NamesAreTrimmedOfBlanksAndTakenToTheirNul) {
  Listing l;
  l.lib.add(kPath.toUtf8(), {"  long name.txt  ", "b", "日本語のファイル.txt ", " \t tab"});
  EXPECT_TRUE(ListArchive(l.f.app));
  const QStringList expected = {"long name.txt", "b", "日本語のファイル.txt", "\t tab"};
  EXPECT_EQ(l.f.view.items, expected);
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(l.f.app.st.EntryNames.at(i + 1), expected[i]);
}

TEST(ListArchive, LongUtf8NamesAreNotCut) {
  Listing l;
  std::string name;
  for (int i = 0; i < 300; ++i) name += "あ";  // 900 bytes
  l.lib.add(kPath.toUtf8(), {name});
  EXPECT_TRUE(ListArchive(l.f.app));
  EXPECT_EQ(l.f.view.items.at(0), QString::fromStdString(name));
}

TEST(ListArchive, EveryEntryOfALargeArchiveIsListed) {
  // Beyond 999 names and beyond what a signed 16-bit count holds.
  Listing l;
  std::vector<std::string> names;
  for (int i = 1; i <= 40000; ++i) names.push_back(std::string("f").append(std::to_string(i)));
  l.lib.add(kPath.toUtf8(), names);
  OpenArchive(l.f.app);
  EXPECT_TRUE(l.f.dialogs.boxes.empty());
  EXPECT_EQ(l.f.app.st.EntryCount, 40000);
  ASSERT_EQ(l.f.view.items.size(), 40000);
  EXPECT_EQ(l.f.view.items.last(), QStringLiteral("f40000"));
  EXPECT_EQ(l.f.app.st.EntryNames.at(40000), QStringLiteral("f40000"));
  EXPECT_GE(l.f.view.doEventsCalls, 1);  // the listing yields
}

TEST(ListArchive, ASlowListingKeepsYielding) {
  Listing l;
  l.lib.add(kPath.toUtf8(), std::vector<std::string>(120, "x"));
  l.lib.onFindNext = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  ListArchive(l.f.app);
  EXPECT_GE(l.f.view.doEventsCalls, 3);  // 120 ms of listing, a yield at least every 25 ms
}

TEST(ListArchive, NamesOfAnEarlierArchiveAboveTheCountStay) {
  Listing l;
  l.lib.add(kPath.toUtf8(), {"a", "b", "c"});
  l.lib.add("/b.lzh", {"x"});
  ListArchive(l.f.app);
  l.f.app.st.ArchivePath = QStringLiteral("/b.lzh");
  ListArchive(l.f.app);
  EXPECT_EQ(l.f.view.items, QStringList{"x"});
  EXPECT_EQ(l.f.app.st.EntryNames.at(1), QStringLiteral("x"));
  EXPECT_EQ(l.f.app.st.EntryNames.at(2), QStringLiteral("b"));
}

// A view whose yield runs a command, as a click during a long listing does.
class YieldingView : public FakeMainView {
 public:
  std::function<void()> onYield;
  void DoEvents() override {
    FakeMainView::DoEvents();
    if (onYield) std::exchange(onYield, nullptr)();
  }
};

TEST(ListArchive, ASecondOpenDuringTheYieldStopsTheFirstListing) {
  Listing l;
  YieldingView view;
  l.f.app.view = &view;
  l.lib.add(kPath.toUtf8(), {"a1", "a2", "a3", "a4"}).closeResult = 1;
  l.lib.add("/b.lzh", {"b1"});
  view.onYield = [&] {
    l.f.app.st.ArchivePath = QStringLiteral("/b.lzh");
    OpenArchive(l.f.app);
  };
  OpenArchive(l.f.app);
  EXPECT_EQ(view.items, QStringList{"b1"});
  EXPECT_EQ(view.index, 0);
  EXPECT_TRUE(view.run);
  EXPECT_EQ(l.f.app.st.EntryCount, 1);
  EXPECT_EQ(l.f.app.st.EntryNames.at(1), QStringLiteral("b1"));
  // The interrupted archive is closed, and it reports nothing.
  EXPECT_EQ(l.lib.openHandles, 0);
  EXPECT_TRUE(l.f.dialogs.boxes.empty());
}

// A library that may be called from any thread (as the real one), whose
// count or open of one archive does not return until released: a big
// archive being read while the window waits.
class SlowLibrary : public FakeArchiveLibrary {
 public:
  enum class Step { Count, Open };
  QByteArray slowPath;
  Step slowStep = Step::Count;
  std::atomic<bool> released{false};

  bool CallableFromAnyThread() const override { return true; }
  int GetFileCount(const QByteArray& path) override {
    int n = 0;
    {
      std::lock_guard<std::mutex> g(lock_);
      n = FakeArchiveLibrary::GetFileCount(path);
    }
    if (path == slowPath && slowStep == Step::Count) waitForRelease();
    return n;
  }
  std::uint32_t OpenArchive(void* owner, const QByteArray& path, std::uint32_t mode) override {
    std::uint32_t h = 0;
    {
      std::lock_guard<std::mutex> g(lock_);
      h = FakeArchiveLibrary::OpenArchive(owner, path, mode);
    }
    if (path == slowPath && slowStep == Step::Open) waitForRelease();
    return h;
  }

 private:
  void waitForRelease() {
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::mutex lock_;  // the calls of two threads go into one record
};

class CountingView : public FakeMainView {
 public:
  std::function<void(int)> onYield;  // with the number of yields so far
  void DoEvents() override {
    FakeMainView::DoEvents();
    if (onYield) onYield(doEventsCalls);
  }
};

TEST(ListArchive, TheWindowKeepsAnsweringWhileTheLibraryCountsAndOpens) {
  for (const SlowLibrary::Step step : {SlowLibrary::Step::Count, SlowLibrary::Step::Open}) {
    SCOPED_TRACE(step == SlowLibrary::Step::Count ? "count" : "open");
    FakeApp f;
    SlowLibrary lib;
    CountingView view;
    f.app.lib = &lib;
    f.app.view = &view;
    f.app.st.ArchivePath = kPath;
    lib.add(kPath.toUtf8(), {"a", "b", "c"});
    lib.slowPath = kPath.toUtf8();
    lib.slowStep = step;
    // The slow call returns only after the window has had three turns.
    view.onYield = [&lib](int yields) {
      if (yields == 3) lib.released = true;
    };
    EXPECT_TRUE(ListArchive(f.app));
    EXPECT_GE(view.doEventsCalls, 3);
    EXPECT_EQ(view.items, QStringList({"a", "b", "c"}));
    EXPECT_EQ(f.app.st.EntryCount, 3);
    EXPECT_TRUE(f.dialogs.boxes.empty());
    EXPECT_EQ(lib.openHandles, 0);
  }
}

TEST(ListArchive, ASecondOpenWhileTheLibraryCountsOrOpensTakesOver) {
  for (const SlowLibrary::Step step : {SlowLibrary::Step::Count, SlowLibrary::Step::Open}) {
    SCOPED_TRACE(step == SlowLibrary::Step::Count ? "count" : "open");
    FakeApp f;
    SlowLibrary lib;
    CountingView view;
    f.app.lib = &lib;
    f.app.view = &view;
    f.app.st.ArchivePath = kPath;
    lib.add(kPath.toUtf8(), {"a1", "a2", "a3"}).closeResult = 1;
    lib.add("/b.lzh", {"b1"});
    lib.slowPath = kPath.toUtf8();
    lib.slowStep = step;
    view.onYield = [&](int yields) {
      if (yields != 1) return;
      f.app.st.ArchivePath = QStringLiteral("/b.lzh");
      OpenArchive(f.app);
      lib.released = true;  // the first archive's call ends after the second listing
    };
    EXPECT_TRUE(OpenArchive(f.app));
    EXPECT_EQ(view.items, QStringList{"b1"});
    EXPECT_EQ(view.index, 0);
    EXPECT_TRUE(view.run);
    EXPECT_EQ(f.app.st.EntryCount, 1);
    EXPECT_EQ(f.app.st.EntryNames.at(1), QStringLiteral("b1"));
    // The first archive lists nothing and reports nothing; opened, it is
    // closed again (its close result 1 would have made a box).
    EXPECT_TRUE(f.dialogs.boxes.empty());
    EXPECT_EQ(lib.openHandles, 0);
    const bool openedFirst =
        std::find(lib.calls.begin(), lib.calls.end(), "open /data/a.lzh 8194") != lib.calls.end();
    EXPECT_EQ(openedFirst, step == SlowLibrary::Step::Open);
    EXPECT_EQ(std::count(lib.calls.begin(), lib.calls.end(), "first *.*"), 1);
  }
}

TEST(ListArchive, AListingShowsItsNamesBeforeABoxAndAsItGoes) {
  // Names show in batches while the archive is read; a failure box comes
  // after the names stored before it are shown.
  Listing l;
  std::vector<std::string> names;
  for (int i = 1; i <= 200; ++i) names.push_back(std::string("n").append(std::to_string(i)));
  l.lib.add(kPath.toUtf8(), names).nameFailsAt = 150;
  CountingView view;
  l.f.app.view = &view;
  std::vector<int> shownAtYield;
  view.onYield = [&](int) { shownAtYield.push_back(view.ListCount()); };
  l.lib.onFindNext = [] { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
  struct BoxCheck : FakeDialogs {
    CountingView* view;
    int shownAtBox = -1;
    int MsgBox(const QString& text, int style, const QString& title) override {
      if (shownAtBox < 0) shownAtBox = view->ListCount();
      return FakeDialogs::MsgBox(text, style, title);
    }
  } dialogs;
  dialogs.view = &view;
  l.f.app.dialogs = &dialogs;
  EXPECT_FALSE(OpenArchive(l.f.app));
  EXPECT_EQ(dialogs.shownAtBox, 149);
  ASSERT_EQ(view.items.size(), 149);
  EXPECT_EQ(view.items.last(), "n149");
  ASSERT_GE(shownAtYield.size(), 2u);
  EXPECT_EQ(shownAtYield.front(), 1);  // the first name shows at the first yield
  EXPECT_TRUE(std::is_sorted(shownAtYield.begin(), shownAtYield.end()));
}

}  // namespace
