// What a rewrite keeps of the archive it starts from, and the checks of what
// it copies from there unchanged: the data check of kept entries (spread
// over threads) and the read-back of copied runs.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/kept_data_check.h"
#include "archive/rewrite.h"
#include "io/stream.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using command_test::rawEntries;
using command_test::onProcessors;
using command_test::run;
using command_test::tempFilesIn;
using testing_support::readFile;
using testing_support::TempDir;

TEST(OldEntries, HoldEveryEntryAndFindTheFirstOfEachName) {
  // More entries than one block holds, names of every length up to a few
  // hundred bytes, and names that come back later in the archive.
  lzh::OldEntries list;
  std::vector<std::string> names;
  std::map<std::string, size_t> first;
  constexpr size_t kCount = 10000;
  for (size_t i = 0; i < kCount; ++i) {
    lzh::Entry e;
    e.name = i % 1000 == 999 ? names[i / 3] : "d" + std::to_string(i % 97) + "/" + std::string(i % 300, 'x') +
                                                  std::to_string(i);
    e.method = i % 2 ? "-lh5-" : "-lh0-";
    e.headerOffset = i * 1000;
    e.dataOffset = i * 1000 + 40 + i % 7;
    e.packedSize = 900 + i % 50;
    e.originalSize = uint64_t{1} << (i % 40);
    e.mtime = 1700000000 + static_cast<int64_t>(i);
    e.crc = static_cast<uint16_t>(i * 31);
    e.hasCrc = i % 5 != 0;
    e.headerLevel = static_cast<int>(i % 3);
    e.osId = static_cast<uint8_t>('M' + i % 3);
    e.isDirectory = i % 11 == 0;
    e.isSymlink = i % 13 == 0;
    list.push_back(e, static_cast<uint32_t>(i));
    names.push_back(e.name);
    first.emplace(e.name, i);
  }
  ASSERT_EQ(list.size(), kCount);
  lzh::Entry back;
  for (size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const lzh::OldEntry& o = list[i];
    ASSERT_EQ(list.name(i), names[i]);
    EXPECT_EQ(o.headerOffset, i * 1000);
    EXPECT_EQ(o.endOffset(), i * 1000 + 40 + i % 7 + 900 + i % 50);
    EXPECT_EQ(o.originalSize, uint64_t{1} << (i % 40));
    EXPECT_EQ(o.mtime, 1700000000 + static_cast<int64_t>(i));
    EXPECT_EQ(o.methodName(), i % 2 ? "-lh5-" : "-lh0-");
    EXPECT_EQ(o.hasCrc, i % 5 != 0);
    EXPECT_EQ(o.headerDigest, static_cast<uint32_t>(i));
    EXPECT_EQ(o.headerLevel, i % 3);
    EXPECT_EQ(o.isDirectory, i % 11 == 0);
    EXPECT_EQ(o.isSymlink, i % 13 == 0);
    list.asEntry(i, back);
    EXPECT_EQ(back.method, o.methodName());
    EXPECT_EQ(back.dataOffset, o.dataOffset());
    EXPECT_EQ(back.dataOffset, i * 1000 + 40 + i % 7);
    EXPECT_EQ(back.packedSize, o.packedSize);
    EXPECT_EQ(back.crc, o.crc);
    EXPECT_EQ(back.osId, o.osId);
    // The first entry of a name, wherever later ones of that name are.
    EXPECT_EQ(list.firstNamed(names[i]), first[names[i]]);
  }
  EXPECT_EQ(list.firstNamed("d1/"), lzh::OldEntries::npos);
  EXPECT_EQ(list.firstNamed(""), lzh::OldEntries::npos);
  EXPECT_EQ(lzh::OldEntries().firstNamed("d0/0"), lzh::OldEntries::npos);
}

// An archive of many small members, some of them with damaged data, far
// enough apart that different threads of the check meet them.
class KeptEntries : public ::testing::Test {
 protected:
  static constexpr int kFiles = 700;

  void SetUp() override {
    src = dir.path() + "/src/";
    arc = dir.file("out/a.lzh");
    dir.write("out/.keep", "");
    std::vector<std::string> args{"a", arc, src};
    for (int i = 0; i < kFiles; ++i) {
      std::string text;
      // Most compress; every seventh is three bytes and stays stored.
      if (i % 7 == 3)
        text = "abc";
      else
        for (int k = 0; k < 20 + i % 30; ++k) text += "word" + std::to_string(k * i % 89) + " ";
      const std::string name = "f" + std::to_string(i) + ".txt";
      dir.write("src/" + name, text);
      args.push_back(name);
    }
    auto r = run(args);
    ASSERT_EQ(r.rc, 0) << r.errors;
    std::string bytes = readFile(arc);
    auto reader = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->entries().size(), static_cast<size_t>(kFiles));
    for (int i : kDamaged) {
      const lzh::Entry& e = reader->entries()[static_cast<size_t>(i)];
      ASSERT_EQ(e.name, "f" + std::to_string(i) + ".txt");
      bytes[e.dataOffset + e.packedSize / 2] ^= 0x20;
    }
    ASSERT_EQ(reader->entries()[3].method, "-lh0-");  // one damaged entry is stored
    dir.write("out/a.lzh", bytes);
    damaged = bytes;
    reader = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(reader);
    for (size_t i = 0; i < reader->entries().size(); ++i) {
      lzh::DiscardStream sink;
      const bool isDamaged = std::find(std::begin(kDamaged), std::end(kDamaged), static_cast<int>(i)) !=
                             std::end(kDamaged);
      ASSERT_EQ(!reader->extractTo(reader->entries()[i], sink), isDamaged) << i;
    }
  }

  // The notes a rewrite that keeps all but entry `dropped` must give.
  std::vector<std::string> expectedNotes(int dropped) const {
    std::vector<std::string> want;
    for (int i : kDamaged)
      if (i != dropped) want.push_back("f" + std::to_string(i) + ".txt");
    return want;
  }

  // The entry names the notes of a rewrite's messages are about, in order.
  static std::vector<std::string> notedNames(const std::string& messages) {
    std::vector<std::string> got;
    for (size_t at = messages.find("note: "); at != std::string::npos; at = messages.find("note: ", at + 1)) {
      const size_t in = messages.find(" in ", at) + 4;
      got.push_back(messages.substr(in, messages.find_first_of(" ;", in) - in));
    }
    return got;
  }

  static constexpr int kDamaged[] = {0, 3, 129, 130, 400, 511, 699};
  TempDir dir;
  std::string src, arc, damaged;
};

TEST_F(KeptEntries, EveryDamagedKeptEntryIsNotedInTheArchivesOrderWhateverTheThreads) {
  for (int dropped : {-1, 129, 699}) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE("dropped " + std::to_string(dropped) + ", threads " + std::to_string(threads));
      // The check begins with the walk; the plan comes after it.
      auto source = lzh::RewriteSource::open(arc, 10000, true, threads);
      ASSERT_TRUE(source) << source.error().message();
      ASSERT_NE(source->keptCheck(), nullptr);
      lzh::RewritePlan plan;
      for (size_t i = 0; i < source->entries().size(); ++i)
        if (static_cast<int>(i) != dropped) plan.steps.push_back({lzh::PlanStep::Kind::Keep, i, 0});
      source->keptCheck()->keepOnly(plan);
      const lzh::KeptDataCheck::Outcome got = source->keptCheck()->finish(plan);
      EXPECT_FALSE(got.outOfMemory);
      std::string all;
      for (const std::string& n : got.notes) all += n;
      EXPECT_EQ(notedNames(all), expectedNotes(dropped)) << all;
      for (const std::string& n : got.notes) {
        EXPECT_EQ(n.rfind("note: " + arc + ": ", 0), 0u) << n;
        EXPECT_NE(n.find("; the entry was copied unchanged, damage included\n"), std::string::npos) << n;
      }
    }
  }
}

// The list the walk fills is read by the check's threads as it grows: an
// entry below size() is there whole, on any thread.
TEST(OldEntriesWhileTheyGrow, AnEntryBelowTheCountIsThereWhole) {
  lzh::OldEntries list;
  constexpr size_t kCount = 20000;
  std::atomic<bool> bad{false};
  std::thread reader([&] {
    size_t seen = 0;
    while (seen < kCount) {
      const size_t n = list.size();
      for (; seen < n; ++seen) {
        const lzh::OldEntry& o = list[seen];
        if (o.headerOffset != seen * 10 || o.packedSize != seen + 1 || o.crc != static_cast<uint16_t>(seen))
          bad = true;
      }
    }
  });
  for (size_t i = 0; i < kCount; ++i) {
    lzh::Entry e;
    e.name = "n" + std::to_string(i);
    e.method = "-lh5-";
    e.headerOffset = i * 10;
    e.dataOffset = i * 10 + 5;
    e.packedSize = i + 1;
    e.crc = static_cast<uint16_t>(i);
    ASSERT_TRUE(list.push_back(e, 0));
  }
  reader.join();
  EXPECT_FALSE(bad);
}

// Asked for, the check of kept data notes every damaged entry copied; by
// default no kept entry is decoded, and their data's damage goes untold.
TEST_F(KeptEntries, ARewriteNotesTheDamageOnAnyNumberOfProcessorsWhenAsked) {
  for (unsigned n : {1u, 2u, 0u}) {
    SCOPED_TRACE("processors " + std::to_string(n));
    onProcessors(n, [&] {
      dir.write("out/a.lzh", damaged);
      auto unchecked = run({"d", arc, "f400.txt"});
      ASSERT_EQ(unchecked.rc, 0) << unchecked.errors;
      EXPECT_EQ(unchecked.messages.find("note: "), std::string::npos) << unchecked.messages;
      dir.write("out/a.lzh", damaged);
      auto r = run({"d", "--check-kept", arc, "f400.txt"});
      ASSERT_EQ(r.rc, 0) << r.errors;
      EXPECT_EQ(notedNames(r.messages), expectedNotes(400)) << r.messages;
      // The rest is copied byte for byte, across the deleted entry.
      auto before = rawEntries(dir.write("out/before.lzh", damaged));
      before.erase(before.begin() + 400);
      EXPECT_TRUE(rawEntries(arc) == before);
    });
  }
}

// A file operation layer whose copies change one byte of what they copy,
// in the header of the first entry from the middle of the copied range on
// (headers: where the old archive's entries start): what a faulty disk,
// file system or copy routine could do, which the walk of the new archive
// would then read differently.
class ChangingCopyIo : public command_test::FaultyFileIo {
 public:
  std::vector<uint64_t> headers;
  ssize_t copyRange(int in, off_t off, int out, size_t n) override {
    ssize_t r = FaultyFileIo::copyRange(in, off, out, n);
    if (r <= 0) return r;
    auto h = std::lower_bound(headers.begin(), headers.end(), static_cast<uint64_t>(off) + n / 2);
    if (h == headers.end() || *h + 2 >= static_cast<uint64_t>(off) + n) return r;
    // The new archive is open for writing only: the byte comes from the
    // source.
    const off_t at = static_cast<off_t>(*h + 2);
    char c;
    if (::pread(in, &c, 1, at) != 1) return -1;
    c ^= 0x01;
    const off_t end = ::lseek(out, 0, SEEK_CUR);
    if (::pwrite(out, &c, 1, end - static_cast<off_t>(n) + (at - off)) != 1) return -1;
    return r;
  }
};

TEST_F(KeptEntries, ACopiedRunThatDoesNotReadBackTheSameIsCaught) {
  const struct {
    std::vector<std::string> args;
  } cases[] = {{{"d", arc, "f400.txt"}}, {{"d", arc, "f1.txt"}}, {{"f", arc, src, "f5.txt"}}};
  command_test::setMtime(src + "f5.txt", 2000000000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    dir.write("out/a.lzh", damaged);
    ChangingCopyIo io;
    auto reader = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(reader);
    for (const lzh::Entry& e : reader->entries()) io.headers.push_back(e.headerOffset);
    auto r = run(c.args, &io);
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.errors.find("did not read back as written"), std::string::npos) << r.errors;
    EXPECT_EQ(readFile(arc), damaged);
    EXPECT_TRUE(tempFilesIn(dir.file("out")).empty());
  }
}

}  // namespace
