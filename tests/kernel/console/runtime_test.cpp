// Our C runtime for the console (kernel/console/), compiled for the host under
// other names and compared with the host's C library: memory and string
// routines, bounded formatted output, 64-bit division, the aligned heap.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
// The runtime's routines, built for the host with an ee_ prefix so they link beside the host's own
// C library without clashing.
void* ee_memcpy(void* dest, const void* src, std::size_t n);
void* ee_memmove(void* dest, const void* src, std::size_t n);
void* ee_memset(void* dest, int value, std::size_t n);
int ee_memcmp(const void* a, const void* b, std::size_t n);
void* ee_memchr(const void* s, int c, std::size_t n);
std::size_t ee_strlen(const char* s);
int ee_strcmp(const char* a, const char* b);
int ee_snprintf(char* buf, std::size_t size, const char* format, ...);
int ee_vsnprintf(char* buf, std::size_t size, const char* format, va_list args);
std::uint64_t ee_udivdi3(std::uint64_t n, std::uint64_t d);
std::uint64_t ee_umoddi3(std::uint64_t n, std::uint64_t d);
std::int64_t ee_divdi3(std::int64_t n, std::int64_t d);
std::int64_t ee_moddi3(std::int64_t n, std::int64_t d);
void* ee_aligned_alloc(std::size_t alignment, std::size_t size);
void* ee_malloc(std::size_t size);
void ee_free(void* p);

// The heap's bounds, as the start-up glue and the kernel give them: the
// end of the zero-initialised data and EndOfHeap().
alignas(16) char ee_test_heap_start[1 << 20];
// One past the last byte of the 1 MiB array, the upper bound of the heap the allocator hands out
// from.
void* ee_test_end_of_heap() { return ee_test_heap_start + sizeof ee_test_heap_start; }
}

namespace {

// Maps any comparison result to -1, 0 or 1, because memcmp and strcmp fix only the sign; sign(-7)
// is -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(EeRuntime, MemoryRoutinesMatchTheCLibraryAtEveryAlignmentAndLength) {
  std::mt19937 random(7);
  std::vector<unsigned char> a(300), b(300), c(300);
  // 8 destination offsets × 8 source offsets × 10 lengths give 640 cases, covering each
  // misalignment with lengths below, at and past 4 and 16 bytes.
  for (int offset_d = 0; offset_d < 8; ++offset_d)
    for (int offset_s = 0; offset_s < 8; ++offset_s)
      for (std::size_t n : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 33u, 64u, 200u}) {
        // Fresh random bytes for each case, copied to b and c so both implementations start from
        // identical buffers.
        for (auto& x : a) x = static_cast<unsigned char>(random());
        b = a;
        c = a;
        ee_memcpy(&b[offset_d], &a[100 + offset_s], n);
        std::memcpy(&c[offset_d], &a[100 + offset_s], n);
        ASSERT_EQ(b, c) << "memcpy " << offset_d << " " << offset_s << " " << n;
        // Overlapping both ways.
        ee_memmove(&b[50 + offset_d], &b[50 + offset_s + 3], n);
        std::memmove(&c[50 + offset_d], &c[50 + offset_s + 3], n);
        ASSERT_EQ(b, c) << "memmove down";
        ee_memmove(&b[53 + offset_d], &b[50 + offset_s], n);
        std::memmove(&c[53 + offset_d], &c[50 + offset_s], n);
        ASSERT_EQ(b, c) << "memmove up";
        // memset stores only the value's low byte: offset_s 2 gives 0x1a7, so each byte becomes
        // 0xa7 in both buffers.
        ee_memset(&b[offset_d], 0x1a5 + offset_s, n);
        std::memset(&c[offset_d], 0x1a5 + offset_s, n);
        ASSERT_EQ(b, c) << "memset";
        // Flips the top bit of the middle byte of c's range so memcmp meets a difference. With n
        // equal to 0 nothing changes, and both must report equal.
        c[offset_d + n / 2] ^= n ? 0x80 : 0;
        EXPECT_EQ(sign(ee_memcmp(&b[offset_d], &c[offset_d], n)), sign(std::memcmp(&b[offset_d], &c[offset_d], n)));
        // The byte searched for comes from the middle of the range, so a match exists whenever n
        // is above 0, and both must return the same first occurrence.
        EXPECT_EQ(ee_memchr(&a[offset_s], a[offset_s + n / 2], n), std::memchr(&a[offset_s], a[offset_s + n / 2], n));
      }
  EXPECT_EQ(ee_strlen(""), 0u);
  EXPECT_EQ(ee_strlen("Corvane"), 7u);
  EXPECT_LT(ee_strcmp("abc", "abd"), 0);
  // 0xe9 sorts above 'c' only when bytes compare as unsigned char.
  EXPECT_GT(ee_strcmp("ab\xe9", "abc"), 0);  // bytes compare unsigned
  EXPECT_EQ(ee_strcmp("same", "same"), 0);
}

std::string ours(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into 128 bytes. A return of 128 or more means the text was cut, so it formats again into
// n + 1 bytes from a va_copy, because the first call used up args. The result "n:text" compares
// the count and the text together.
std::string ours(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  char* text = buf;
  std::vector<char> big;
  va_list again;
  va_copy(again, args);
  const int n = ee_vsnprintf(buf, sizeof buf, format, args);
  if (n >= static_cast<int>(sizeof buf)) {
    big.resize(static_cast<std::size_t>(n) + 1);
    ee_vsnprintf(big.data(), big.size(), format, again);
    text = big.data();
  }
  va_end(again);
  va_end(args);
  return std::to_string(n) + ":" + text;
}
std::string theirs(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The host's side in one pass; 512 bytes holds every case below.
std::string theirs(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return std::to_string(n) + ":" + buf;
}

#define SAME_AS_C(...) EXPECT_EQ(ours(__VA_ARGS__), theirs(__VA_ARGS__))

TEST(EeRuntime, FormattedOutputMatchesTheCLibrary) {
  SAME_AS_C("Corvane by Orrin Vastel, dec. %d\n", 2003);
  SAME_AS_C("[%i.%i] ", -1, -5000000);
  SAME_AS_C("%d %d %d", 0, INT32_MIN, INT32_MAX);
  // "%#X" of 0 prints "0" with no prefix, and "%#o" of 8 prints "010".
  SAME_AS_C("%u %x %X %o %#x %#o %#X", 4000000000u, 0xdeadbeefu, 0xabcu, 8u, 255u, 8u, 0u);
  SAME_AS_C("|%5d|%-5d|%05d|%+d|% d|%.3d|%8.3d|%-+6d|", 42, 42, -42, 7, 7, 5, -5, 9);
  SAME_AS_C("|%s|%10s|%-10s|%.3s|%*s|%-*.*s|", "gs", "sif", "iop", "vu0math", 6, "ee", 6, 2, "kernel");
  SAME_AS_C("%c%c%c %%", 'E', 'E', 0x21);
  SAME_AS_C("%lld %llu %llx %ld %lu %zu", -1234567890123ll, 18446744073709551615ull, 0x123456789abcdefull, -5l, 7ul,
            std::size_t{99});
  // Length modifiers narrow the argument first: 70000 as short is 4464, 300 as unsigned char is
  // 44, and 0x12345 as unsigned short prints 2345 in hex.
  SAME_AS_C("%hd %hhu %hx", 70000, 300, 0x12345);
  // Precision 0 with the value 0 prints no digits, so "%5.0d" gives five spaces.
  SAME_AS_C("%.0d|%.0x|%5.0d|", 0, 0u, 0);
  SAME_AS_C("%p", static_cast<void*>(ee_test_heap_start));
}

TEST(EeRuntime, FormattedOutputStaysInsideItsBufferAndCountsEverything) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // Room for 5 bytes takes "Corv" and the terminating NUL. The return is the full length, 7, and
  // buf[5] keeps its '#'.
  EXPECT_EQ(ee_snprintf(buf, 5, "%s", "Corvane"), 7);
  EXPECT_STREQ(buf, "Corv");
  EXPECT_EQ(buf[5], '#');
  // Size 0 writes nothing, leaving buf[0] as 'C' from the call before, yet the full count of 5 is
  // still returned.
  EXPECT_EQ(ee_snprintf(buf, 0, "%d", 12345), 5);
  EXPECT_EQ(buf[0], 'C');
  // Size 1 leaves room only for the terminating NUL.
  EXPECT_EQ(ee_snprintf(buf, 1, "abc"), 3);
  EXPECT_EQ(buf[0], '\0');
}

TEST(EeRuntime, SixtyFourBitDivisionMatchesTheHost) {
  std::mt19937_64 random(64);
  // Dividends and divisors of every width, the signs' corners included.
  auto value = [&]() -> std::uint64_t {
    // A width of 1 to 64 bits: shifting a 64-bit random word right by 64 - bits keeps that many
    // bits, and a width of 64 shifts by 0.
    const int bits = static_cast<int>(random() % 64) + 1;
    return random() >> (64 - bits);
  };
  // The 9 corners paired with every nonzero corner give 72 fixed cases. Read as signed, they
  // include 0, -1, INT64_MIN and INT64_MAX.
  const std::uint64_t corners[] = {0, 1, 2, 3, 0xffffffffu, 0x100000000u, 0x7fffffffffffffffu, 0x8000000000000000u,
                                   0xffffffffffffffffu};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cases;
  for (std::uint64_t n : corners)
    for (std::uint64_t d : corners)
      if (d) cases.emplace_back(n, d);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t n = value(), d = value();
    if (d) cases.emplace_back(n, d);
  }
  for (auto [n, d] : cases) {
    ASSERT_EQ(ee_udivdi3(n, d), n / d) << n << " / " << d;
    ASSERT_EQ(ee_umoddi3(n, d), n % d) << n << " % " << d;
    const auto sn = static_cast<std::int64_t>(n), sd = static_cast<std::int64_t>(d);
    // INT64_MIN / -1 exceeds INT64_MAX, so the host's own result is undefined and cannot serve as
    // the reference.
    if (sn == INT64_MIN && sd == -1) continue;  // overflows in C too
    ASSERT_EQ(ee_divdi3(sn, sd), sn / sd) << sn << " / " << sd;
    ASSERT_EQ(ee_moddi3(sn, sd), sn % sd) << sn << " % " << sd;
  }
}

TEST(EeRuntime, HeapBlocksAreAlignedApartAndReusedAfterRelease) {
  struct Block {
    unsigned char* p;
    std::size_t size;
  };
  std::vector<Block> live;
  std::mt19937 random(16);
  auto overlaps = [&](const Block& b) {
    for (const Block& other : live)
      if (b.p < other.p + other.size && other.p < b.p + b.size) return true;
    return false;
  };
  // Each round frees a random live block about one time in three. Otherwise it allocates 0 to 1999
  // bytes at an alignment of 16, 32, 64 or 128, so the heap sees a changing mix of holes.
  for (int round = 0; round < 3000; ++round) {
    if (!live.empty() && random() % 3 == 0) {
      const std::size_t i = random() % live.size();
      ee_free(live[i].p);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const std::size_t alignment = std::size_t{16} << (random() % 4);
    const std::size_t size = random() % 2000;
    auto* p = static_cast<unsigned char*>(ee_aligned_alloc(alignment, size));
    ASSERT_NE(p, nullptr) << "round " << round;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
    const Block b{p, size};
    // A zero-size block never counts as overlapping, since the check would need b.p < b.p + 0.
    EXPECT_FALSE(overlaps(b)) << "round " << round;
    EXPECT_GE(p, reinterpret_cast<unsigned char*>(ee_test_heap_start));
    EXPECT_LE(p + size, reinterpret_cast<unsigned char*>(ee_test_end_of_heap()));
    // Fills each block with the round's low byte, so every byte of it is written while the other
    // blocks stay live.
    std::memset(p, round & 0xff, size);
    live.push_back(b);
  }
  // Released room is found again: everything freed, one block of most of
  // the heap fits.
  for (const Block& b : live) ee_free(b.p);
  // After every block is freed, a single block 4096 bytes short of the whole array must still fit.
  EXPECT_NE(ee_malloc(sizeof ee_test_heap_start - 4096), nullptr);
  EXPECT_EQ(ee_aligned_alloc(16, sizeof ee_test_heap_start), nullptr) << "more than the heap holds";
  EXPECT_EQ(ee_aligned_alloc(48, 16), nullptr) << "an alignment that is no power of two";
}

}  // namespace
