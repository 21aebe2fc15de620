#include "format/crc16.h"

#include <array>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace lzh {
namespace {

// Slicing-by-8 tables: t[0] is the classic byte table; t[k] advances a byte
// that sits k positions before the end of an 8-byte group.
struct Tables {
  std::array<std::array<uint16_t, 256>, 8> t{};
  constexpr Tables() {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int b = 0; b < 8; ++b)
        c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      t[0][i] = c;
    }
    for (unsigned i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k)
        t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  }
};
constexpr Tables kTables;

uint16_t crcTables(uint16_t crc, const uint8_t* p, size_t n) {
  const auto& t = kTables.t;
  while (n >= 8) {
    uint16_t a = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
    crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>(t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
  return crc;
}

#if defined(__x86_64__)
// Folding with carry-less multiplication. In the reflected bit order of this
// CRC, bit j of a 128-bit lane is the coefficient of x^(127-j): its low
// qword L holds the high powers, so the lane is L*x^64 + H. Moving a lane
// d bits further along the message multiplies it by x^d; modulo the
// polynomial P that is L*(x^(d+64) mod P) + H*(x^d mod P), each product
// shorter than 80 bits. The constants are x^(d-1) and x^(d+63) mod P: read
// in the 128-bit frame, a reflected carry-less product carries one extra
// factor x.
// The folded lane is congruent to the message so far, so its own CRC (from
// the tables) is the message's.
constexpr uint32_t kPoly = 0x18005;  // x^16 + x^15 + x^2 + 1

constexpr uint32_t xPowModP(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPoly;
  }
  return r;
}

// x^(n-1) mod P in the reflected 64-bit form: x^d at bit 63 - d.
constexpr uint64_t foldConstant(unsigned n) {
  uint64_t v = xPowModP(n - 1);
  uint64_t r = 0;
  for (unsigned d = 0; d < 64; ++d)
    if (v >> d & 1) r |= uint64_t{1} << (63 - d);
  return r;
}

constexpr uint64_t kFold512Lo = foldConstant(512 + 64), kFold512Hi = foldConstant(512);
constexpr uint64_t kFold128Lo = foldConstant(128 + 64), kFold128Hi = foldConstant(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// The end of both folding paths: the rest in 16-byte steps into the one
// lane x, then the lane and the last bytes through the tables.
__attribute__((target("pclmul,sse2"))) inline uint16_t finishFolded(__m128i x, const uint8_t* p, size_t n) {
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  while (n >= 16) {
    x = fold(x, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    n -= 16;
  }
  alignas(16) uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), x);
  return crcTables(crcTables(0, lane, 16), p, n);
}

__attribute__((target("pclmul,sse2"))) uint16_t crcClmul(uint16_t crc, const uint8_t* p, size_t n) {
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  // The start value enters as the first two message bytes.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
    p += 64;
    n -= 64;
  }
  return finishFolded(fold(fold(fold(x0, k128, x1), k128, x2), k128, x3), p, n);
}

// The same folding two lanes at a time in 256-bit registers, four of them:
// 128 bytes a round, each lane moved 1,024 bits along. Where the processor
// has it, twice the bytes per multiplication of crcClmul.
constexpr uint64_t kFold1024Lo = foldConstant(1024 + 64), kFold1024Hi = foldConstant(1024);

// n >= 256. The 256-bit values stay inside this one function, which alone
// is compiled for them.
__attribute__((target("vpclmulqdq,avx2,pclmul"))) uint16_t crcVpclmul(uint16_t crc, const uint8_t* p, size_t n) {
  const __m256i k1024 =
      _mm256_set_epi64x(static_cast<long long>(kFold1024Hi), static_cast<long long>(kFold1024Lo),
                        static_cast<long long>(kFold1024Hi), static_cast<long long>(kFold1024Lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  __m256i x[4];
  for (unsigned i = 0; i < 4; ++i) x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
  // The start value enters as the first two message bytes.
  x[0] = _mm256_xor_si256(x[0], _mm256_setr_epi32(crc, 0, 0, 0, 0, 0, 0, 0));
  p += 128;
  n -= 128;
  while (n >= 128) {
    for (unsigned i = 0; i < 4; ++i) {
      const __m256i lo = _mm256_clmulepi64_epi128(x[i], k1024, 0x00);
      const __m256i hi = _mm256_clmulepi64_epi128(x[i], k1024, 0x11);
      x[i] = _mm256_xor_si256(_mm256_xor_si256(lo, hi),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)));
    }
    p += 128;
    n -= 128;
  }
  // The eight lanes in the message's order, folded into one.
  __m128i lane0 = _mm256_castsi256_si128(x[0]);
  for (unsigned i = 0; i < 4; ++i) {
    if (i > 0) lane0 = fold(lane0, k128, _mm256_castsi256_si128(x[i]));
    lane0 = fold(lane0, k128, _mm256_extracti128_si256(x[i], 1));
  }
  return finishFolded(lane0, p, n);
}

// Asked of the processor itself on the first long CRC: the compiler's
// __builtin_cpu_supports links in a start-up routine that queries every
// feature, which each run of a tool pays, in a virtual machine dearly.
bool haveClmul() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0;
  }();
  return have;
}

// 256-bit carry-less multiplication, and an operating system that saves
// the 256-bit registers.
bool haveVpclmul() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_PCLMUL))
      return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) && (c & bit_VPCLMULQDQ);
  }();
  return have;
}
#endif

}  // namespace

uint16_t crc16Update(uint16_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (n >= 256 && haveVpclmul()) return crcVpclmul(crc, p, n);
  if (n >= 128 && haveClmul()) return crcClmul(crc, p, n);
#endif
  return crcTables(crc, p, n);
}

}  // namespace lzh
