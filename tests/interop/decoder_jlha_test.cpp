// Our decoders against liblhasa's on archives that jlha writes at test time:
// same packed bytes in, same original bytes and CRC out.
#include <gtest/gtest.h>
#include <lha_decoder.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "io/memory_stream.h"
#include "format/crc16.h"
#include "tests/support/temp_dir.h"

using testing_support::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

struct Member {
  std::string name;
  std::string method;
  Bytes packed;
  uint64_t originalSize = 0;
  uint16_t crc = 0;
};

uint32_t le32(const std::string& a, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(a[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The members of a level-0 archive (jlha's "a0"): enough header to find the
// data, nothing more.
std::vector<Member> level0Members(const std::string& a) {
  std::vector<Member> out;
  size_t pos = 0;
  while (pos + 24 <= a.size() && a[pos] != 0) {
    size_t headerSize = static_cast<uint8_t>(a[pos]) + 2u;
    size_t nameLen = static_cast<uint8_t>(a[pos + 21]);
    Member m;
    m.method = a.substr(pos + 2, 5);
    uint32_t packed = le32(a, pos + 7);
    m.originalSize = le32(a, pos + 11);
    m.name = a.substr(pos + 22, nameLen);
    m.crc = static_cast<uint16_t>(static_cast<uint8_t>(a[pos + 22 + nameLen]) |
                                  static_cast<uint8_t>(a[pos + 23 + nameLen]) << 8);
    if (pos + headerSize + packed > a.size()) break;
    m.packed.assign(a.begin() + static_cast<long>(pos + headerSize),
                    a.begin() + static_cast<long>(pos + headerSize + packed));
    out.push_back(std::move(m));
    pos += headerSize + packed;
  }
  return out;
}

using MemoryIn = lzh::MemoryInStream;

bool decodeOurs(const std::string& method, const Member& m, Bytes& out) {
  MemoryIn in(m.packed);
  auto dec = lzh::makeDecoder(method, in, m.packed.size(), m.originalSize);
  if (!dec) return false;
  uint8_t buf[10007];  // odd size: calls end in the middle of matches
  long n;
  while ((n = dec->read(buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  return n == 0;
}

struct Feed {
  const Bytes* data;
  size_t pos = 0;
};

size_t feed(void* buf, size_t len, void* user) {
  auto* f = static_cast<Feed*>(user);
  size_t n = std::min(len, f->data->size() - f->pos);
  std::memcpy(buf, f->data->data() + f->pos, n);
  f->pos += n;
  return n;
}

Bytes decodeLhasa(const std::string& method, const Member& m) {
  Bytes out;
  std::string name = method;
  LHADecoderType* type = lha_decoder_for_name(name.data());
  if (!type) return out;
  Feed f{&m.packed};
  LHADecoder* dec = lha_decoder_new(type, feed, &f, m.originalSize);
  uint8_t buf[65536];
  size_t n;
  while ((n = lha_decoder_read(dec, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  lha_decoder_free(dec);
  return out;
}

uint32_t nextRandom(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

std::string randomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(nextRandom(seed));
  return s;
}

std::string words(size_t n, uint32_t seed) {
  static const char* vocabulary[] = {"the ", "archive ", "of ",     "LZH ",   "data ",  "and ",
                                     "a ",   "window ",  "slides ", "over ",  "every ", "byte ",
                                     "\n",   "decoder ", "block ",  "table ", "entry, "};
  std::string s;
  while (s.size() < n) s += vocabulary[nextRandom(seed) % 17];
  s.resize(n);
  return s;
}

// Inputs that reach the decoder's corners: text and code, binary records,
// noise, long runs, sizes at the window and chunk edges, and matches at
// distances only the larger windows reach.
std::map<std::string, std::string> inputs() {
  std::map<std::string, std::string> in;
  in["text.txt"] = words(300000, 1);
  std::string code;
  for (int i = 0; code.size() < 200000; ++i)
    code += "  if (entry_" + std::to_string(i % 97) + " != nullptr) { total += size(" + std::to_string(i) +
            "); }\n";
  in["code.c"] = code;
  std::string records;
  for (uint32_t i = 0; records.size() < 200000; ++i) {
    uint32_t v[3] = {i, i * 40503u, 0x1000 + (i % 7)};
    records.append(reinterpret_cast<const char*>(v), sizeof v);
  }
  in["records.bin"] = records;
  in["noise.bin"] = randomBytes(100000, 2) + words(50000, 3);
  in["zeros.bin"] = std::string(1 << 20, '\0');
  std::string runs;
  for (uint32_t seed = 4; runs.size() < 300000;)
    runs += std::string(1 + nextRandom(seed) % 700, 'a' + nextRandom(seed) % 3);
  in["runs.txt"] = runs;
  for (size_t n : {1, 2, 3, 8191, 8192, 8193, 32767, 32768, 32769, 65535, 65536, 65537, 262145})
    in["size" + std::to_string(n) + ".txt"] = words(n, static_cast<uint32_t>(n));
  std::string far6 = randomBytes(6000, 5), far40 = randomBytes(40000, 6);
  in["far6k.bin"] = far6 + far6 + far6;
  in["far40k.bin"] = far40 + far40 + far40;
  return in;
}

class DecoderInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::haveProgram("jlha")) GTEST_SKIP() << "jlha (jlha-utils) is not installed";
  }

  // One archive per method option, made once for the whole suite.
  static const std::vector<Member>& archive(const std::string& option) {
    static std::map<std::string, std::vector<Member>> made;
    auto it = made.find(option);
    if (it != made.end()) return it->second;
    TempDir dir;
    std::string list;
    for (const auto& [name, content] : files()) {
      dir.write("in/" + name, content);
      list += " " + name;
    }
    std::string archive = dir.file("out.lzh");
    int rc = testing_support::runPeer("cd '" + dir.file("in") + "' && jlha a0" + option + "q '" + archive +
                                      "'" + list + " 2>&1");
    EXPECT_EQ(rc, 0) << "jlha a0" << option;
    return made[option] = level0Members(testing_support::readFile(archive));
  }

  static const std::map<std::string, std::string>& files() {
    static const std::map<std::string, std::string> in = inputs();
    return in;
  }
};

}  // namespace

TEST_F(DecoderInterop, SameBytesAsLiblhasaAtEveryMethod) {
  for (const char* option : {"o5", "o6", "o7"}) {
    const std::vector<Member>& members = archive(option);
    ASSERT_EQ(members.size(), files().size()) << option;
    std::map<std::string, int> methods;
    for (const Member& m : members) {
      ++methods[m.method];
      SCOPED_TRACE(std::string(option) + " " + m.name + " " + m.method);
      const std::string& original = files().at(m.name);
      Bytes ours;
      ASSERT_TRUE(decodeOurs(m.method, m, ours));
      EXPECT_TRUE(ours == Bytes(original.begin(), original.end()));
      EXPECT_EQ(lzh::crc16(ours.data(), ours.size()), m.crc);
      EXPECT_TRUE(ours == decodeLhasa(m.method, m));
    }
    // jlha stores only what does not shrink; the rest used the method.
    EXPECT_GE(methods[std::string("-lh") + option[1] + "-"], 15) << option;
  }
}

TEST_F(DecoderInterop, MislabelledWindowsDecode) {
  // -lh5- data under -lh4-: lhasa decodes it too, and the same way. -lh7-
  // data under -lh6- (as some tools wrote it) decodes to the original.
  struct Case {
    const char* option;
    const char* written;
    const char* label;
    const char* file;  // repeats at a distance the label's nominal window misses
    bool compareLhasa;
  } cases[] = {{"o5", "-lh5-", "-lh4-", "far6k.bin", true}, {"o7", "-lh7-", "-lh6-", "far40k.bin", false}};
  for (const Case& c : cases) {
    int checked = 0;
    for (const Member& m : archive(c.option)) {
      if (m.method != c.written || m.name != c.file) continue;
      ++checked;
      SCOPED_TRACE(std::string(c.label) + " " + m.name);
      const std::string& original = files().at(m.name);
      Bytes ours;
      ASSERT_TRUE(decodeOurs(c.label, m, ours));
      EXPECT_TRUE(ours == Bytes(original.begin(), original.end()));
      if (c.compareLhasa) {
        EXPECT_TRUE(ours == decodeLhasa(c.label, m));
      }
    }
    EXPECT_EQ(checked, 1) << c.option;
  }
}
