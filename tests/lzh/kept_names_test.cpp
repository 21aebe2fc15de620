// A member that replaces an entry keeps the entry's stored name bytes: a
// name that decodes in no encoding, one in EUC-JP, or a field that differs
// from what its shown name would encode to must come out of f, u and a as
// it went in, or the entry is renamed and the next freshen under the name
// it was listed by no longer finds it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lzh/archive_reader.h"
#include "lzh/result_codes.h"
#include "lzh/unlha.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using namespace std::string_literals;

// 日本語 in EUC-JP and in UTF-8; 한 in UTF-16LE.
const std::string kEucNihongo = "\xC6\xFC\xCB\xDC\xB8\xEC";
const std::string kUtf8Nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
const std::string kUtf16Han = "\x5C\xD5";

// What a header holds of its name, as the reader gives it.
struct StoredFields {
  std::string rawName;  // folder field and name field, as stored
  uint32_t codePage;    // 0x46, 0 when absent
  std::string name;     // as shown
  bool operator==(const StoredFields&) const = default;
};

std::vector<StoredFields> fieldsOf(const std::string& archive) {
  std::vector<StoredFields> out;
  auto r = lzh::ArchiveReader::open(archive);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  if (!r) return out;
  for (const lzh::Entry& e : r->entries()) out.push_back({e.rawName, e.codePage, e.name});
  return out;
}

// The members' name-bearing extended headers (0x01, 0x02, 0x44, 0x45,
// 0x46) in order, as bytes: walked here, not by the reader.
std::string nameExtsOf(const std::string& archive) {
  const std::string bytes = testing_support::readFile(archive);
  auto byte = [&](size_t p) { return static_cast<size_t>(static_cast<uint8_t>(bytes[p])); };
  auto u16 = [&](size_t p) { return byte(p) | byte(p + 1) << 8; };
  auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
  std::string out;
  for (size_t at = 0; at + 24 < bytes.size() && bytes[at] != '\0';) {
    const size_t level = byte(at + 20), packed = u32(at + 7);
    const size_t baseEnd = level == 2 ? at + 26 : at + byte(at) + 2;
    auto field = [&](const std::string& what, size_t from, size_t n) {
      out += '[';
      out += what;
      out += ':';
      out.append(bytes, from, n);
      out += ']';
    };
    if (level < 2) field("base", at + 22, byte(at + 21));
    if (level > 0) {
      size_t ext = baseEnd;
      for (size_t next = u16(ext - 2); next != 0; next = u16(ext - 2)) {
        const size_t type = byte(ext);
        if (type == 0x01 || type == 0x02 || type == 0x44 || type == 0x45 || type == 0x46)
          field(std::to_string(type), ext + 1, next - 3);
        ext += next;
      }
    }
    // Level 1's size field counts the extended headers as well.
    at = level == 2 ? at + u16(at) + packed : baseEnd + packed;
  }
  return out;
}

struct Stored {
  std::string dir;   // 0x02 (0xFF after each folder), levels 1 and 2
  std::string name;  // 0x01, or the level-0/1 base name
  std::vector<hb::Ext> exts = {};
};

// One archive of the names at a level, each entry's data "old N".
std::string buildArchive(const TempDir& dir, const std::vector<Stored>& names, int level) {
  std::string bytes;
  for (size_t i = 0; i < names.size(); ++i) {
    hb::Member m;
    m.level = level;
    m.time = level == 2 ? 1000000000 : 0x2A210000;  // 2001: older than the files
    m.data = "old " + std::to_string(i);
    if (level == 2) m.exts.push_back({0x01, names[i].name});
    if (level != 2) m.name = (level == 0 ? names[i].dir : std::string()) + names[i].name;
    if (level != 0 && !names[i].dir.empty()) m.exts.push_back({0x02, names[i].dir});
    for (const hb::Ext& x : names[i].exts) m.exts.push_back(x);
    bytes += hb::build(m);
  }
  return dir.write("k.lzh", bytes + std::string(1, '\0'));
}

TEST(KeptNames, AReplacedEntryKeepsItsStoredNameBytes) {
  const struct Case {
    const char* what;
    std::vector<Stored> names;
    std::vector<int> levels;
    const char* command;  // f, u or a
  } cases[] = {
      {"bytes that decode in no encoding, and an EUC-JP name, freshened",
       {{"", "\x85\x9F.txt"}, {"", "\x86\x9F.txt"}, {"", kEucNihongo + ".txt"}},
       {0, 1, 2},
       "f"},
      // u and a take a file named "%85%9F.txt" for that name in ASCII, shown
      // "%2585%259F.txt": a new entry. Names shown without an escape.
      {"EUC-JP names, updated", {{"", kEucNihongo + ".txt"}, {"", kEucNihongo}}, {0, 1, 2}, "u"},
      {"an EUC-JP folder and name, added again", {{kEucNihongo + "\xFF", kEucNihongo + ".txt"}}, {1, 2}, "a"},
      {"a level-0 path in EUC-JP", {{kEucNihongo + "\\", kEucNihongo + ".txt"}}, {0}, "f"},
      // A UTF-16 copy beside a name field that is not its CP932 form, and
      // no code page: a writer of our own would store both otherwise.
      {"a UTF-16 copy with a name field of its own",
       {{"", "x.txt", {{0x44, kUtf16Han + ".\0t\0x\0t\0"s}}}, {"", "y.txt", {{0x46, hb::u32s(65001)}}}},
       {1, 2},
       "f"},
  };
  for (const Case& c : cases) {
    for (int level : c.levels) {
      SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level));
      TempDir dir;
      const std::string arc = buildArchive(dir, c.names, level);
      const std::vector<StoredFields> before = fieldsOf(arc);
      const std::string extsBefore = nameExtsOf(arc);
      ASSERT_EQ(before.size(), c.names.size());
      for (size_t i = 0; i < before.size(); ++i) {
        const std::string& shown = before[i].name;
        SCOPED_TRACE(shown);
        for (const char* data : {"new once", "new twice"}) {
          // Files named as the listing shows the entries, newer than them.
          dir.write("src/" + shown, data + std::to_string(i));
          auto r = command_test::run({c.command, arc, dir.file("src") + "/", shown});
          ASSERT_EQ(r.rc, lzh::kResultOk) << r.errors << r.messages;
          EXPECT_EQ(fieldsOf(arc), before);
          EXPECT_EQ(nameExtsOf(arc), extsBefore);
          auto p = command_test::run({"p", arc, shown});
          EXPECT_EQ(p.rc, lzh::kResultOk) << p.errors;
          EXPECT_EQ(p.printed, data + std::to_string(i));
        }
      }
      auto l = command_test::run({"l", arc});
      EXPECT_EQ(l.rc, lzh::kResultOk) << l.errors;
      for (const StoredFields& f : before) EXPECT_NE(l.messages.find(f.name), std::string::npos) << l.messages;
    }
  }
}

// The window's save: its freshen line through the program's interface, twice
// under the name the entry was listed by.
TEST(KeptNames, TheProgramsSaveFindsTheEntryAgain) {
  TempDir dir;
  const std::string arc = buildArchive(dir, {{"", "\x85\x9F.txt"}, {"", kEucNihongo + ".txt"}}, 2);
  const std::vector<StoredFields> before = fieldsOf(arc);
  for (const StoredFields& entry : before) {
    for (const char* data : {"saved once", "saved twice"}) {
      dir.write("work/" + entry.name, data);
      const std::string line = "f \"" + arc + "\" \"" + dir.file("work") + "/\" \"" + entry.name + "\"";
      char output[2000];
      ASSERT_EQ(Unlha(nullptr, line.c_str(), output, sizeof output), 0) << output;
      EXPECT_EQ(fieldsOf(arc), before);
      EXPECT_EQ(command_test::run({"p", arc, entry.name}).printed, data);
    }
  }
}

}  // namespace
