// The -lh4- .. -lh7- decoder on streams built bit by bit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/lzh/decoder_stream_builder.h"

using namespace decoder_test;
using lzh::ErrorCode;

namespace {

// The worked example of the format notes: "ABABABABAB" at -lh5-.
const Bytes kAbab = {0x00, 0x03, 0x28, 0x04, 0x4A, 0x0C, 0x16, 0xD9, 0x5D, 0x80, 0xAC};

struct Code {
  uint32_t bits = 0;
  unsigned len = 0;
};

// Canonical codes: by length, then symbol, counting up.
std::vector<Code> canonicalCodes(const std::vector<unsigned>& lengths) {
  std::vector<Code> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == len) codes[s] = {code++, len};
    }
    code <<= 1;
  }
  return codes;
}

// A complete T code over all 19 symbols: 0..2 three bits, 3..6 four, 7..18 five.
std::vector<unsigned> tLengths() {
  std::vector<unsigned> t(19, 5);
  t[0] = t[1] = t[2] = 3;
  for (int i = 3; i < 7; ++i) t[i] = 4;
  return t;
}

// One block with general T, C and P tables, and a list of symbols.
struct Block {
  std::vector<unsigned> c;  // 510 lengths (trailing zeros may be cut)
  std::vector<unsigned> p;  // position lengths; empty means a single slot
  unsigned singleSlot = 0;
  // Items: a literal (len 0) or a match (len, dist).
  struct Item {
    unsigned len;
    uint32_t value;
  };
  std::vector<Item> items;
  unsigned countBitsP = 4;
  // LHARK's codes: C symbols 256..287 are length groups with extra bits,
  // and each count of position extra bits has two slots.
  bool lhark = false;

  void write(StreamWriter& w) const {
    w.put(static_cast<uint32_t>(items.size()), 16);
    std::vector<unsigned> t = tLengths();
    w.lengthList(t, 5, true);
    std::vector<Code> tc = canonicalCodes(t);
    size_t n = c.size();
    while (n > 0 && c[n - 1] == 0) --n;
    w.put(static_cast<uint32_t>(n), 9);
    for (size_t i = 0; i < n;) {
      if (c[i] != 0) {
        w.put(tc[c[i] + 2].bits, tc[c[i] + 2].len);
        ++i;
        continue;
      }
      size_t run = 0;
      while (i + run < n && c[i + run] == 0) ++run;
      i += run;
      while (run >= 20) {
        size_t k = std::min<size_t>(run, 531);
        w.put(tc[2].bits, tc[2].len).put(static_cast<uint32_t>(k - 20), 9);
        run -= k;
      }
      if (run >= 3) {
        w.put(tc[1].bits, tc[1].len).put(static_cast<uint32_t>(run - 3), 4);
        run = 0;
      }
      for (; run > 0; --run) w.put(tc[0].bits, tc[0].len);
    }
    if (p.empty()) {
      w.single(singleSlot, countBitsP);
    } else {
      w.lengthList(p, countBitsP, false);
    }
    std::vector<Code> cc = canonicalCodes(c);
    std::vector<Code> pc = canonicalCodes(p);
    for (const Item& it : items) {
      if (it.len == 0) {
        w.put(cc[it.value].bits, cc[it.value].len);
        continue;
      }
      if (lhark) {
        writeLharkMatch(w, cc, pc, it);
        continue;
      }
      const Code& code = cc[256 + it.len - 3];
      w.put(code.bits, code.len);
      uint32_t pos = it.value - 1;
      unsigned slot = 0;
      while ((pos >> slot) != 0) ++slot;
      if (!p.empty()) w.put(pc[slot].bits, pc[slot].len);
      if (slot > 1) w.put(pos & ((1u << (slot - 1)) - 1), slot - 1);
    }
  }

  // Lengths 3..10 have a code each; then groups of four codes with 1, 2,
  // .. 6 extra bits. Position p = dist - 1: below 4 its own slot, else the
  // two bits under p's top bit's place pick the slot, the rest follow.
  static void writeLharkMatch(StreamWriter& w, const std::vector<Code>& cc, const std::vector<Code>& pc,
                              const Item& it) {
    unsigned code = 0, base = 3, extra = 0;
    for (;; ++code) {
      extra = code < 8 ? 0 : (code - 8) / 4 + 1;
      if (it.len < base + (1u << extra)) break;
      base += 1u << extra;
    }
    w.put(cc[256 + code].bits, cc[256 + code].len).put(it.len - base, extra);
    uint32_t pos = it.value - 1;
    unsigned slot = pos, posExtra = 0;
    if (pos >= 4) {
      unsigned top = 0;
      while ((pos >> (top + 1)) != 0) ++top;
      posExtra = top - 1;
      slot = 2 * posExtra + 2 + ((pos >> posExtra) & 1);
    }
    if (!pc.empty()) w.put(pc[slot].bits, pc[slot].len);
    w.put(pos & ((1u << posExtra) - 1), posExtra);
  }
};

// Every literal nine bits ("1" + the byte) and one match length at one bit,
// a complete code that can write any text.
std::vector<unsigned> literalsAndOneLength(unsigned matchLen) {
  std::vector<unsigned> c(510, 0);
  for (int i = 0; i < 256; ++i) c[i] = 9;
  c[256 + matchLen - 3] = 1;
  return c;
}

Block textBlock(const std::string& text) {
  Block b;
  b.c = literalsAndOneLength(3);
  for (unsigned char ch : text) b.items.push_back({0, ch});
  return b;
}

Bytes stream(const std::vector<Block>& blocks) {
  StreamWriter w;
  for (const Block& b : blocks) b.write(w);
  return w.finish();
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string pseudoRandom(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& ch : s) {
    seed = seed * 1103515245u + 12345u;
    ch = static_cast<char>(seed >> 23);
  }
  return s;
}

}  // namespace

TEST(LhDecoder, WorkedExampleAtEveryReadSize) {
  for (const char* method : {"-lh4-", "-lh5-"}) {
    for (size_t readSize : {1, 2, 3, 7, 10, 4096}) {
      Decoded d = decode(method, kAbab, 10, readSize);
      EXPECT_EQ(d.error, ErrorCode::Ok) << method << " " << readSize;
      EXPECT_EQ(text(d.out), "ABABABABAB") << method << " " << readSize;
    }
  }
}

TEST(LhDecoder, HandBuiltStreams) {
  // Zero-bit tables: every symbol costs nothing.
  StreamWriter zeroBits;
  zeroBits.put(5, 16).single(0, 5).single('Z', 9).single(0, 4);
  // A match before the first byte reads the window's spaces.
  StreamWriter prefill;
  prefill.put(2, 16).single(0, 5).single(256, 9).single(0, 4);
  // Block boundary: the second block's tables differ, its match reaches back
  // into the first block.
  Block second;
  second.c = literalsAndOneLength(6);
  second.singleSlot = 3;  // distances 5..8
  second.items = {{6, 6}, {0, '!'}};
  // A long run of one match length at distance 1.
  Block run;
  run.c = literalsAndOneLength(256);
  run.items = {{0, 'x'}, {256, 1}, {256, 1}};
  // A general position table with every lh5 slot in use: lengths 3, 3 and
  // twelve of 4, a complete code.
  std::string slotsText = pseudoRandom(9000, 7);
  Block slots = textBlock(slotsText);
  slots.p.assign(14, 4);
  slots.p[0] = slots.p[1] = 3;
  for (uint32_t dist : {1u, 2u, 3u, 4u, 7u, 8u, 15u, 100u, 1000u, 4096u, 4097u, 8000u, 8192u}) {
    slots.items.push_back({3, dist});
    for (int k = 0; k < 3; ++k) slotsText += slotsText[slotsText.size() - dist];
  }
  struct Case {
    const char* name;
    Bytes packed;
    std::string expected;
  } cases[] = {
      {"zero-bit codes", zeroBits.finish(), "ZZZZZ"},
      {"window prefill", prefill.finish(), std::string(6, ' ')},
      {"block boundary", stream({textBlock("hello "), second}), "hello hello !"},
      {"runs", stream({run}), std::string(513, 'x')},
      {"position slots", stream({slots}), slotsText},
  };
  for (const Case& c : cases) {
    for (size_t readSize : {1, 1000, 65536}) {
      Decoded d = decode("-lh5-", c.packed, c.expected.size(), readSize);
      EXPECT_EQ(d.error, ErrorCode::Ok) << c.name;
      EXPECT_TRUE(text(d.out) == c.expected) << c.name << " read size " << readSize;
    }
  }
}

TEST(LhDecoder, WindowsCoverMislabelledEntries) {
  // -lh7- data with a distance beyond 32 KiB decodes under -lh6- as well;
  // -lh5- data with a distance beyond 4 KiB under -lh4-.
  struct Case {
    const char* written;
    std::vector<const char*> labels;
    uint32_t dist;
    unsigned countBits;
  } cases[] = {{"-lh7-", {"-lh6-", "-lh7-"}, 40000, 5}, {"-lh5-", {"-lh4-", "-lh5-"}, 6000, 4}};
  for (const Case& c : cases) {
    Block b = textBlock(pseudoRandom(c.dist + 10, 3));
    b.c[256] = 0;
    b.c[256 + 256 - 3] = 1;  // one match length: 256
    unsigned slot = 0;
    while (((c.dist - 1) >> slot) != 0) ++slot;
    b.singleSlot = slot;
    b.countBitsP = c.countBits;
    b.items.push_back({256, c.dist});
    std::string expected = pseudoRandom(c.dist + 10, 3);
    for (int i = 0; i < 256; ++i) expected += expected[expected.size() - c.dist];
    Bytes packed = stream({b});
    for (const char* label : c.labels) {
      Decoded d = decode(label, packed, expected.size());
      EXPECT_EQ(d.error, ErrorCode::Ok) << c.written << " as " << label;
      EXPECT_TRUE(text(d.out) == expected) << c.written << " as " << label;
    }
  }
}

TEST(LhDecoder, LharkCodesUnderItsOsId) {
  // Literals at nine bits and the 32 length codes at six make a complete C
  // code; the 32 position slots at five bits a complete P code.
  // A block holds at most 65535 symbols: the window fills in two.
  std::string expected = pseudoRandom(70000, 11);
  Block first = textBlock(expected.substr(0, 40000));
  first.lhark = true;
  first.countBitsP = 6;
  Block b = textBlock(expected.substr(40000));
  b.lhark = true;
  b.countBitsP = 6;
  b.c.assign(288, 0);
  std::fill(b.c.begin(), b.c.begin() + 256, 9);
  std::fill(b.c.begin() + 256, b.c.end(), 6);
  b.p.assign(32, 5);
  // Every length group's edges, the longest length, every slot's edges, the
  // whole window.
  const unsigned lengths[] = {3, 10, 11, 12, 18, 19, 34, 35, 66, 67, 130, 131, 258, 259, 450, 451, 513, 514};
  std::vector<uint32_t> dists = {1, 2, 3, 4, 5, 65536};
  for (unsigned e = 1; e <= 14; ++e) {
    for (uint32_t first : {2u << e, 3u << e}) {
      dists.push_back(first + 1);
      dists.push_back(first + (1u << e));
    }
  }
  for (size_t i = 0; i < dists.size(); ++i) {
    unsigned len = lengths[i % std::size(lengths)];
    b.items.push_back({len, dists[i]});
    for (unsigned k = 0; k < len; ++k) expected += expected[expected.size() - dists[i]];
  }
  Bytes packed = stream({first, b});
  for (size_t readSize : {1, 1000, 65536}) {
    Decoded d = decode("-lh7-", packed, expected.size(), readSize, UINT64_MAX, SIZE_MAX, 0x20);
    EXPECT_EQ(d.error, ErrorCode::Ok) << readSize;
    EXPECT_TRUE(text(d.out) == expected) << readSize;
  }
  // The same bytes from any other maker are the common -lh7-.
  Decoded other = decode("-lh7-", packed, expected.size(), 65536, UINT64_MAX, SIZE_MAX, 'M');
  EXPECT_FALSE(other.error == ErrorCode::Ok && text(other.out) == expected);
  // A length code past the 32 is corrupt data, not a guess.
  // (written as the common code's length 35, which is that symbol)
  Block bad;
  bad.countBitsP = 6;
  bad.c = literalsAndOneLength(3 + 32);
  bad.items = {{0, 'a'}, {35, 1}};
  StreamWriter w;
  bad.write(w);
  EXPECT_EQ(decode("-lh7-", w.finish(), 10, 65536, UINT64_MAX, SIZE_MAX, 0x20).error, ErrorCode::CorruptData);
}

TEST(LhDecoder, LongCodesUseSubtables) {
  // Code lengths 1..16 (a complete code with two of length 16) for 16
  // literals and one match length, and for all 17 -lh7- position slots: the
  // long codes go through the second-level tables. The symbols come round
  // 300 times, so that most of them are taken by the fast loop (which only
  // runs far from the entry's end), each length just past the first level
  // included.
  Block b;
  b.c.assign(510, 0);
  for (unsigned i = 0; i < 16; ++i) b.c['a' + i] = i + 1;
  b.c[256] = 16;  // match length 3
  b.p.resize(17);
  for (unsigned i = 0; i < 16; ++i) b.p[i] = i + 1;
  b.p[16] = 16;
  b.countBitsP = 5;
  // The window starts as spaces: model it to get the expected output.
  std::string all(65536, ' ');
  for (int round = 0; round < 300; ++round) {
    for (unsigned i = 0; i < 16; ++i) {
      b.items.push_back({0, 'a' + i});
      all += static_cast<char>('a' + i);
    }
    for (unsigned slot = 0; slot < 17; ++slot) {
      uint32_t dist = slot < 2 ? slot + 1 : (1u << (slot - 1)) + 1 + (slot % 3);
      b.items.push_back({3, dist});
      for (int k = 0; k < 3; ++k) all += all[all.size() - dist];
    }
  }
  std::string expected = all.substr(65536);
  Decoded d = decode("-lh7-", stream({b}), expected.size());
  EXPECT_EQ(d.error, ErrorCode::Ok);
  EXPECT_EQ(text(d.out), expected);

  // Without the second length-16 literal the code is incomplete; the
  // stream that reaches the unassigned code fails.
  b.c['a' + 15] = 0;
  b.items = {{0, 'a'}, {0, 'p'}};
  StreamWriter w;
  b.write(w);         // 'p' has no code now: the writer emits nothing for it...
  w.put(0xFFFF, 16);  // ...and these 16 one-bits are the unassigned code
  Decoded bad = decode("-lh7-", w.finish(), 2);
  EXPECT_EQ(bad.error, ErrorCode::CorruptData);
}

TEST(LhDecoder, RejectsBadTables) {
  auto header = [](unsigned nsym) {
    StreamWriter w;
    w.put(nsym, 16);
    return w;
  };
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.push_back({"zero symbols", header(0).single(0, 5).single('a', 9).single(0, 4).finish()});
  cases.push_back({"T count above 19", header(1).put(20, 5).finish()});
  cases.push_back({"T single value 19", header(1).single(19, 5).single('a', 9).single(0, 4).finish()});
  cases.push_back({"C count 511", header(1).single(0, 5).put(511, 9).finish()});
  cases.push_back({"C single value 510", header(1).single(0, 5).single(510, 9).single(0, 4).finish()});
  cases.push_back({"P count 15 at lh5", header(1).single(0, 5).single('a', 9).put(15, 4).finish()});
  cases.push_back({"P single slot 14 at lh5", header(1).single(0, 5).single(256, 9).single(14, 4).finish()});
  {
    StreamWriter w = header(1);
    w.put(3, 5).put(7, 3).put(0x3FF, 10);  // 7 and ten more ones: length 17
    cases.push_back({"length above 16", w.finish()});
  }
  {
    StreamWriter w = header(1);
    w.lengthList({1, 1, 1}, 5, true);  // three one-bit codes
    cases.push_back({"oversubscribed T", w.finish()});
  }
  {
    // T: symbols 3 and 4 (lengths 1 and 2) at one bit each; C gets three
    // one-bit lengths.
    StreamWriter w = header(1);
    w.lengthList({0, 0, 0, 1, 1}, 5, true).put(3, 9).put(0, 3);
    cases.push_back({"oversubscribed C", w.finish()});
  }
  {
    // An incomplete C code (one literal of length 1) and a stream that
    // hits its unassigned half.
    StreamWriter w = header(2);
    w.single(3, 5).put(1, 9).single(0, 4).put(0, 1).put(1, 1);
    cases.push_back({"unassigned code", w.finish()});
  }
  for (const auto& [name, packed] : cases) {
    Decoded d = decode("-lh5-", packed, 100);
    EXPECT_EQ(d.error, ErrorCode::CorruptData) << name;
    EXPECT_LE(d.out.size(), 100u) << name;
  }
  // lh6/lh7 take up to 17 slots, not 18.
  Decoded d = decode("-lh7-", header(1).single(0, 5).single(256, 9).single(17, 5).finish(), 10);
  EXPECT_EQ(d.error, ErrorCode::CorruptData);
}

TEST(LhDecoder, UnassignedCodesFailFarIntoAStream) {
  // An incomplete C or P code, short (in the main table) or long (behind
  // a link), reached after thousands of literals, with more symbols still
  // to come in the block: the error is the same there as near an end.
  std::vector<unsigned> shortC = literalsAndOneLength(3);  // match 3 '0': complete
  shortC[256] = 2;  // now '11' is unassigned
  std::vector<unsigned> longC = literalsAndOneLength(3);
  for (unsigned k = 0; k < 14; ++k) longC[256 + k] = k + 2;  // lengths 2..15: fifteen ones unassigned
  std::vector<unsigned> shortP = {0, 1, 2, 3};               // '111' unassigned
  std::vector<unsigned> longP = {0};
  for (unsigned k = 1; k < 14; ++k) longP.push_back(k);  // thirteen ones unassigned
  struct Case {
    const char* name;
    std::vector<unsigned> c, p;
    bool match;  // the bad code is a match's position code
  } cases[] = {{"C code in the main table", shortC, {}, false},
               {"C code behind a link", longC, {}, false},
               {"P code in the main table", literalsAndOneLength(3), shortP, true},
               {"P code behind a link", literalsAndOneLength(3), longP, true}};
  const std::string lead = pseudoRandom(3000, 5);
  for (const Case& c : cases) {
    Block b;
    b.c = c.c;
    b.p = c.p;
    for (unsigned char ch : lead) b.items.push_back({0, ch});
    // Twenty more symbols counted in the block, of a code that writes no
    // bits (match length 200 has none): the raw bits below take their place.
    for (int i = 0; i < 20; ++i) b.items.push_back({200, 1});
    StreamWriter w;
    b.write(w);
    if (c.match) w.put(0, 1);  // match length 3, then its position code
    for (int i = 0; i < 8; ++i) w.put(0xFFFF, 16);
    Decoded d = decode("-lh5-", w.finish(), 10000);
    EXPECT_EQ(d.error, ErrorCode::CorruptData) << c.name;
    ASSERT_GE(d.out.size(), lead.size()) << c.name;
    EXPECT_LE(d.out.size(), 10000u) << c.name;
    EXPECT_EQ(text(d.out).substr(0, lead.size()), lead) << c.name;
  }
}

TEST(LhDecoder, ZeroRunsAreClampedToTheTable) {
  // A T zero-run field that reaches past the count (z = 3, one entry left)
  // covers the entries that exist, and the stream stays in step.
  StreamWriter t;
  t.put(3, 16).put(4, 5).length(1).length(0).length(0).put(3, 2).single('Q', 9).single(0, 4);
  Decoded d = decode("-lh5-", t.finish(), 3);
  EXPECT_EQ(d.error, ErrorCode::Ok);
  EXPECT_EQ(text(d.out), "QQQ");

  // A C zero run of 531 with 65 entries left. T code: symbol 0 '0',
  // symbol 2 '10', symbol 3 '11' (lengths 1, 0, 2, 2).
  StreamWriter c;
  c.put(3, 16).lengthList({1, 0, 2, 2}, 5, true);
  c.put(66, 9).put(0b11, 2).put(0b10, 2).put(511, 9);  // C[0] = 1, then the run
  c.single(0, 4).put(0, 3);                            // three literal NULs
  Decoded clamped = decode("-lh5-", c.finish(), 3);
  EXPECT_EQ(clamped.error, ErrorCode::Ok);
  EXPECT_EQ(clamped.out, Bytes(3, 0));
}

TEST(LhDecoder, NeverProducesMoreThanTheOriginalSize) {
  // Original size smaller than the stream: output stops at a symbol
  // boundary without error, inside a match with an error.
  Decoded prefix = decode("-lh5-", kAbab, 2);
  EXPECT_EQ(prefix.error, ErrorCode::Ok);
  EXPECT_EQ(text(prefix.out), "AB");
  Decoded cut = decode("-lh5-", kAbab, 5);
  EXPECT_EQ(cut.error, ErrorCode::CorruptData);
  EXPECT_EQ(text(cut.out), "ABABA");

  // Eleven bytes claim a gigabyte: one block of 65535 zero-bit matches of
  // 256 bytes, then the stream is exhausted. The decoder produces the block
  // and stops with an error instead of running on.
  StreamWriter w;
  w.put(65535, 16).single(0, 5).single(509, 9).single(0, 4);
  auto start = std::chrono::steady_clock::now();
  Decoded big = decode("-lh5-", w.finish(), uint64_t{1} << 30, 1 << 20);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(big.error, ErrorCode::CorruptData);
  EXPECT_EQ(big.out.size(), 65535u * 256u);
  EXPECT_LT(seconds, 10.0);

  // No packed bytes at all.
  EXPECT_EQ(decode("-lh5-", {}, 10).error, ErrorCode::CorruptData);
  // Nothing to produce: no input needed.
  Decoded empty = decode("-lh7-", {}, 0);
  EXPECT_EQ(empty.error, ErrorCode::Ok);
  EXPECT_TRUE(empty.out.empty());
}

TEST(LhDecoder, ReadsAFewImplicitZeroBitsPastTheEnd) {
  // 52 bits of block header and tables end in zero bits; a writer that
  // left out the last byte still decodes, as LHA decoders read zeros there.
  StreamWriter w;
  w.put(5, 16).single(0, 5).single('Z', 9).single(0, 4);
  Bytes full = w.finish();
  ASSERT_EQ(full.back(), 0);
  Bytes cut(full.begin(), full.end() - 1);
  Decoded d = decode("-lh5-", cut, 5);
  EXPECT_EQ(d.error, ErrorCode::Ok);
  EXPECT_EQ(text(d.out), "ZZZZZ");
}

TEST(LhDecoder, TruncatedStreamsFailCleanly) {
  Block big = textBlock(pseudoRandom(3000, 11));
  big.singleSlot = 10;  // distances 513..1024
  big.items.push_back({3, 1000});
  std::string bigText = pseudoRandom(3000, 11);
  bigText += bigText.substr(2000, 3);
  struct Case {
    const char* name;
    Bytes packed;
    std::string expected;
  } cases[] = {{"worked example", kAbab, "ABABABABAB"},
               {"two blocks", stream({textBlock("hello "), textBlock("world")}), "hello world"},
               {"3 KB block", stream({big}), bigText}};
  for (const Case& c : cases) {
    for (size_t cut = 0; cut < c.packed.size(); ++cut) {
      Bytes part(c.packed.begin(), c.packed.begin() + static_cast<long>(cut));
      // The header says the data is this short: a few implicit zero bits
      // may follow, then the stream is corrupt.
      Decoded shortStream = decode("-lh5-", part, c.expected.size());
      bool cutOnlyZeros = std::all_of(c.packed.begin() + static_cast<long>(cut), c.packed.end(),
                                      [](uint8_t b) { return b == 0; });
      if (shortStream.error == ErrorCode::Ok && !cutOnlyZeros) {
        EXPECT_TRUE(text(shortStream.out) != c.expected) << c.name << " cut at " << cut;
      }
      EXPECT_LE(shortStream.out.size(), c.expected.size());
      // The file ends before the header's packed size.
      Decoded shortFile = decode("-lh5-", c.packed, c.expected.size(), 65536, c.packed.size(), cut);
      EXPECT_EQ(shortFile.error, ErrorCode::TruncatedData) << c.name << " cut at " << cut;
    }
  }
}
