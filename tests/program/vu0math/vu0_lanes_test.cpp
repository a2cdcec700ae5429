// The two forms of the VU0 register lanes side by side: every lane
// operation on a table of edge bit patterns gives the same bits in the
// SSE2 form and in the portable one (which hosts without SSE2 use, and
// which the suite also runs the VU0 tests on: vu0math_portable_test).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/types.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// Both forms in one program, each in a namespace of its own (their
// standard headers are already in, so only the forms' own names land in
// the namespaces).
namespace sse2 {
#include "kernel/host/vu0_lanes_sse2.h"
}
namespace portable {
#include "kernel/host/vu0_lanes_portable.h"
}

namespace {

// Zeros, denormals, the smallest and largest normals, values whose product
// or sum leaves the finite range, rounding boundaries (1 and its
// neighbours, halfway cases), the integer limits of the conversions, and
// infinities and NaNs of either sign and payload.
constexpr u32 kPatterns[] = {
    0x00000000, 0x80000000,              // +-0
    0x00000001, 0x807fffff, 0x00400000,  // denormals
    0x00800000, 0x80800000,              // smallest normals
    0x7f7fffff, 0xff7fffff, 0x7f000000,  // +-max, 2^127
    0x5f800000, 0xdf800000,              // +-2^64: the square overflows
    0x3f800000, 0x3f800001, 0x3f7fffff,  // 1 and its neighbours
    0xbf800000, 0x3fc00000, 0x33800000,  // -1, 1.5, 2^-24 (half an ulp of 1)
    0x34000000, 0x4b000001,              // 2^-23, 2^23 + 1
    0x4effffff, 0x4f000000, 0xcf000000,  // largest below 2^31, +-2^31
    0xcf000001, 0x40490fdb,              // below -2^31, pi
    0x7f800000, 0xff800000,              // +-inf
    0x7fc00000, 0xffc00000, 0x7f800001,  // quiet NaNs, a signalling NaN
    0x7fc12345, 0xffffffff,              // NaNs with payloads
};
constexpr int kCount = sizeof kPatterns / sizeof kPatterns[0];

float f(u32 bits) { return std::bit_cast<float>(bits); }

struct Four {
  u32 b[4];
};
Four bits_of(sse2::Vu0Lanes a) {
  Four out;
  std::memcpy(out.b, &a, sizeof out.b);
  return out;
}
Four bits_of(portable::Vu0Lanes a) {
  Four out;
  std::memcpy(out.b, a.f, sizeof out.b);
  return out;
}

bool is_nan(u32 bits) { return (bits & 0x7fffffffu) > 0x7f800000u; }

// The lanes of the two forms agree bit for bit, except that a NaN may come
// out as another NaN: with two NaN operands (add, multiply, the outer
// product) the forms keep different ones, and the portable form may pass a
// signalling NaN through unquieted where SSE2 quiets it (x - 0 in the outer
// product's w). That does not matter: VU0 has no NaN.
// Nothing the unit computes from its own values is one (the operands are
// finite, overflow saturates, and 0 / 0 is taken as +-1 / +-0 before the
// divide), so a NaN lane only arises from a NaN bit pattern the program
// loaded itself, which the console would take as a huge number instead;
// the one way such a lane leaves the unit as a value the program uses, the
// conversion to integers, gives 0x80000000 for every NaN in both forms
// (checked below).
void expect_same(const Four& a, const Four& b, const std::string& what) {
  for (int k = 0; k < 4; ++k) {
    if (is_nan(a.b[k]) && is_nan(b.b[k])) continue;
    EXPECT_EQ(a.b[k], b.b[k]) << what << ", lane " << k << std::hex << ": SSE2 0x" << a.b[k] << ", portable 0x"
                              << b.b[k];
  }
}

// Both forms of the registers (x, y, z, w) and (z', ...) built from four
// patterns of the table.
struct Operands {
  sse2::Vu0Lanes s;
  portable::Vu0Lanes p;
  std::string name;
};
Operands operands(int i, int j, int k, int l) {
  return {sse2::vu0_lanes(f(kPatterns[i]), f(kPatterns[j]), f(kPatterns[k]), f(kPatterns[l])),
          portable::vu0_lanes(f(kPatterns[i]), f(kPatterns[j]), f(kPatterns[k]), f(kPatterns[l])),
          "(" + std::to_string(i) + ", " + std::to_string(j) + ", " + std::to_string(k) + ", " + std::to_string(l) +
              ")"};
}

// Every pattern meets every other in lane x, and in the crossed lanes of
// the outer product, with more mixed into the others.
template <typename Check>
void for_each_pair(Check check) {
  for (int i = 0; i < kCount; ++i)
    for (int j = 0; j < kCount; ++j)
      check(operands(i, j, (i + j) % kCount, (7 * i + j) % kCount),
            operands(j, (i + 3) % kCount, i, (5 * j + 1) % kCount));
}

TEST(Vu0Lanes, BothFormsGiveTheSameBitsForEveryBinaryOperation) {
  for_each_pair([](const Operands& a, const Operands& b) {
    const std::string on = " of " + a.name + " and " + b.name;
    namespace s = sse2;
    namespace p = portable;
    expect_same(bits_of(s::vu0_lanes_add(a.s, b.s)), bits_of(p::vu0_lanes_add(a.p, b.p)), "add" + on);
    expect_same(bits_of(s::vu0_lanes_sub(a.s, b.s)), bits_of(p::vu0_lanes_sub(a.p, b.p)), "sub" + on);
    expect_same(bits_of(s::vu0_lanes_mul(a.s, b.s)), bits_of(p::vu0_lanes_mul(a.p, b.p)), "mul" + on);
    expect_same(bits_of(s::vu0_lanes_divide(a.s, b.s)), bits_of(p::vu0_lanes_divide(a.p, b.p)), "divide" + on);
    expect_same(bits_of(s::vu0_lanes_outer_product(a.s, b.s)), bits_of(p::vu0_lanes_outer_product(a.p, b.p)),
                "outer product" + on);
    // As the instructions use them: each result saturated.
    expect_same(bits_of(s::vu0_lanes_saturate(s::vu0_lanes_add(a.s, b.s))),
                bits_of(p::vu0_lanes_saturate(p::vu0_lanes_add(a.p, b.p))), "saturated add" + on);
    expect_same(bits_of(s::vu0_lanes_saturate(s::vu0_lanes_mul(a.s, b.s))),
                bits_of(p::vu0_lanes_saturate(p::vu0_lanes_mul(a.p, b.p))), "saturated mul" + on);
    expect_same(bits_of(s::vu0_lanes_saturate(s::vu0_lanes_divide(a.s, b.s))),
                bits_of(p::vu0_lanes_saturate(p::vu0_lanes_divide(a.p, b.p))), "saturated divide" + on);
    expect_same(bits_of(s::vu0_lanes_saturate(s::vu0_lanes_sub(a.s, s::vu0_lanes_outer_product(a.s, b.s)))),
                bits_of(p::vu0_lanes_saturate(p::vu0_lanes_sub(a.p, p::vu0_lanes_outer_product(a.p, b.p)))),
                "saturated outer product subtracted" + on);
    expect_same(bits_of(s::vu0_lanes_select<10>(a.s, b.s)),
                bits_of(p::vu0_lanes_select<10>(a.p, b.p)), "select x, z" + on);
    expect_same(bits_of(s::vu0_lanes_select<1>(a.s, b.s)), bits_of(p::vu0_lanes_select<1>(a.p, b.p)),
                "select w" + on);
    expect_same(bits_of(s::vu0_lanes_select<14>(a.s, b.s)), bits_of(p::vu0_lanes_select<14>(a.p, b.p)),
                "select x, y, z" + on);
  });
}

TEST(Vu0Lanes, BothFormsGiveTheSameBitsForEveryOperationOnOneRegister) {
  for_each_pair([](const Operands& a, const Operands&) {
    namespace s = sse2;
    namespace p = portable;
    expect_same(bits_of(s::vu0_lanes_abs(a.s)), bits_of(p::vu0_lanes_abs(a.p)), "abs of " + a.name);
    expect_same(bits_of(s::vu0_lanes_sqrt(a.s)), bits_of(p::vu0_lanes_sqrt(a.p)), "sqrt of " + a.name);
    expect_same(bits_of(s::vu0_lanes_sqrt(s::vu0_lanes_abs(a.s))), bits_of(p::vu0_lanes_sqrt(p::vu0_lanes_abs(a.p))),
                "sqrt of the magnitude of " + a.name);
    expect_same(bits_of(s::vu0_lanes_saturate(a.s)), bits_of(p::vu0_lanes_saturate(a.p)), "saturate " + a.name);
    expect_same(bits_of(s::vu0_lanes_truncate(a.s)), bits_of(p::vu0_lanes_truncate(a.p)), "truncate " + a.name);
    expect_same(bits_of(s::vu0_lanes_rotate(a.s)), bits_of(p::vu0_lanes_rotate(a.p)), "rotate " + a.name);
    expect_same(bits_of(s::vu0_lanes_reciprocal(a.s)), bits_of(p::vu0_lanes_reciprocal(a.p)),
                "reciprocal of " + a.name);
    EXPECT_EQ(s::vu0_lanes_finite(a.s), p::vu0_lanes_finite(a.p)) << "finite " << a.name;
    expect_same(bits_of(s::vu0_lanes_broadcast<2>(a.s)), bits_of(p::vu0_lanes_broadcast<2>(a.p)),
                "broadcast z of " + a.name);
    const u32 field_s = std::bit_cast<u32>(s::vu0_lanes_field<3>(a.s)),
              field_p = std::bit_cast<u32>(p::vu0_lanes_field<3>(a.p));
    if (!is_nan(field_s) || !is_nan(field_p)) {
      EXPECT_EQ(field_s, field_p) << "field w of " << a.name;
    }
    alignas(16) u32 stored_s[4], stored_p[4];
    s::vu0_lanes_store(stored_s, s::vu0_lanes_load(&a.s));
    p::vu0_lanes_store(stored_p, p::vu0_lanes_load(a.p.f));
    EXPECT_EQ(std::memcmp(stored_s, stored_p, sizeof stored_s), 0) << "load and store of " << a.name;
  });
  for (u32 bits : kPatterns)
    expect_same(bits_of(sse2::vu0_lanes_splat(bits)), bits_of(portable::vu0_lanes_splat(bits)), "splat");
  // Finite means no field has all exponent bits set, whichever field it is.
  for (int lane = 0; lane < 4; ++lane)
    for (u32 bits : kPatterns) {
      u32 fields[4] = {0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000};
      fields[lane] = bits;
      const bool finite = (bits & 0x7f800000u) != 0x7f800000u;
      EXPECT_EQ(sse2::vu0_lanes_finite(sse2::vu0_lanes_load(fields)), finite) << std::hex << bits << " in " << lane;
      EXPECT_EQ(portable::vu0_lanes_finite(portable::vu0_lanes_load(fields)), finite) << std::hex << bits;
    }
}

// A NaN lane, whatever its sign and payload, converts to 0x80000000 in
// both forms: the program cannot tell the forms' NaNs apart that way.
TEST(Vu0Lanes, EveryNanTruncatesToTheSameIntegerInBothForms) {
  for (u32 nan : {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fc12345u, 0xffffffffu}) {
    EXPECT_EQ(bits_of(sse2::vu0_lanes_truncate(sse2::vu0_lanes_splat(nan))).b[0], 0x80000000u) << std::hex << nan;
    EXPECT_EQ(bits_of(portable::vu0_lanes_truncate(portable::vu0_lanes_splat(nan))).b[0], 0x80000000u)
        << std::hex << nan;
  }
}

}  // namespace

#else

TEST(Vu0Lanes, BothFormsGiveTheSameBitsForEveryBinaryOperation) {
  GTEST_SKIP() << "only the portable form exists without SSE2";
}

#endif
