// The vector and matrix library on VU0: its arithmetic rules, the
// transforms the demo builds, projection, and the unit state kept by the
// machine (FBRST, the random register).
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <set>

#include "machine/machine.h"
#include "vu0math/vu0math.h"

namespace {

using machine::Machine;
using machine::StopKind;

// Given as bits so the rotation tests always feed the library one fixed float; their exact checks
// pass only if the cosine the library derives at this angle comes out as zero.
constexpr float kHalfPi = std::bit_cast<float>(0x3fc90fdbu);

// Comparing through the bits tells -0 from +0, which plain float equality treats as equal, so
// tests that care about the sign of a zero or an exact rounding go through this.
u32 bits(float f) { return std::bit_cast<u32>(f); }
// The conversion and projection routines leave integers in float-typed fields, so the tests read a
// field's bits as a signed integer instead of its float value.
s32 as_int(float f) { return std::bit_cast<s32>(f); }

// With a tolerance of 0 this becomes an exact check that still accepts -0 where +0 is wanted,
// since their difference is 0.
void expect_near(const Vector& got, const Vector& want, float tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what << " x";
  EXPECT_NEAR(got.y, want.y, tolerance) << what << " y";
  EXPECT_NEAR(got.z, want.z, tolerance) << what << " z";
  EXPECT_NEAR(got.w, want.w, tolerance) << what << " w";
}

// Unlike expect_near, a mismatch in sign of zero fails here; one expectation per column prints the
// whole column that differs.
void expect_same(const Matrix& got, const Matrix& want, const char* what) {
  for (int k = 0; k < 4; ++k) {
    const Vector &g = got.c[k], &w = want.c[k];
    EXPECT_TRUE(bits(g.x) == bits(w.x) && bits(g.y) == bits(w.y) && bits(g.z) == bits(w.z) && bits(g.w) == bits(w.w))
        << what << ", column " << k << ": (" << g.x << ", " << g.y << ", " << g.z << ", " << g.w << ") want ("
        << w.x << ", " << w.y << ", " << w.z << ", " << w.w << ")";
  }
}

Matrix identity() {
  Matrix m;
  mat_identity(&m);
  return m;
}

Vector transformed(const Matrix& m, const Vector& v) {
  Vector out;
  vec_transform(&out, &m, &v);
  return out;
}

// The projection the demo builds for a 640 × 256 PAL screen.
Matrix demo_projection() {
  // The perspective is applied in place (out and in are the same matrix), then the viewport maps
  // onto 640 × 256 with depth 0 to 0xffff; the Viewport test shows that mapping gives centre (320,
  // 128, 32767).
  Matrix p = identity();
  mat_perspective(&p, &p, 45.0f, 2.0f, 1.0f, 400.0f);
  mat_viewport(&p, &p, 0, 0, 640, 256, 0, 0xffff);
  return p;
}

// --- VU0 arithmetic -----------------------------------------------------------

TEST(Vu0Arithmetic, SaturatesDividesAndRootsByTheUnitsRules) {
  // x and y already sit at the saturated limits, and z = 3e38 overflows once doubled; w = 1 serves
  // as a divisor, so Q = big.w / big.w = 1 and 1 + 1 = 2 in "Q added".
  const Vu0Vf big = vu0_pack(VU0_MAX, -VU0_MAX, 3e38f, 1.0f);
  // In "Q times max", Q = two.x / big.w = 2 / 1 = 2, so big.x · 2 must saturate back to VU0_MAX.
  const Vu0Vf two = vu0_pack(2.0f, 2.0f, -2.0f, 0.0f);
  const Vu0Vf zero = {};
  const Vu0Vf one = vu0_pack(1, 1, 1, 1), minus_one = vu0_pack(-1, -1, -1, -1);
  // Divides lane x of the first operand by lane x of the second, waits for the result and reads Q.
  // The cases below show the sign of a divide by zero is the product of the signs, even for 0 / 0.
  const auto q = [](float a, float b) {
    return vu0_q_value(vu0_waitq(vu0_div<'x', 'x'>(vu0_pack(a, 0, 0, 0), vu0_pack(b, 0, 0, 0))));
  };
  struct Case {
    const char* rule;
    float got, want;
  } cases[] = {
      {"max + max", vu0_field<'x'>(vu0_add(big, big)), VU0_MAX},
      {"-max - max", vu0_field<'y'>(vu0_sub(big, vu0_abs(big))), -VU0_MAX},
      {"3e38 x -2", vu0_field<'z'>(vu0_mul(big, two)), -VU0_MAX},
      {"acc + product", vu0_field<'x'>(vu0_madd(vu0_mula(big, two), big, two)), VU0_MAX},
      // Each instruction saturates: max + max stops at max, and taking max off leaves 0.
      {"saturated accumulator", vu0_field<'x'>(vu0_madd(vu0_madda(vu0_mula(big, one), big, one), big, minus_one)),
       0.0f},
      {"product broadcast", vu0_field<'y'>(vu0_mul<'x'>(big, two)), -VU0_MAX},
      {"1 / 0", q(1.0f, 0.0f), VU0_MAX},
      {"-1 / 0", q(-1.0f, 0.0f), -VU0_MAX},
      {"1 / -0", q(1.0f, -0.0f), -VU0_MAX},
      {"0 / 0", q(0.0f, 0.0f), VU0_MAX},
      {"-0 / 0", q(-0.0f, 0.0f), -VU0_MAX},
      {"max / 0.5", q(VU0_MAX, 0.5f), VU0_MAX},
      {"-6 / 4", q(-6.0f, 4.0f), -1.5f},
      {"sqrt -4", vu0_q_value(vu0_waitq(vu0_sqrt<'y'>(vu0_pack(0, -4.0f, 0, 0)))), 2.0f},
      {"-1 / sqrt -4", vu0_q_value(vu0_waitq(vu0_rsqrt<'x', 'y'>(vu0_pack(-1.0f, 0, 0, 0), vu0_pack(0, -4.0f, 0, 0)))), -0.5f},
      {"-1 / sqrt 0", vu0_q_value(vu0_waitq(vu0_rsqrt<'x', 'x'>(vu0_pack(-1.0f, 0, 0, 0), zero))), -VU0_MAX},
      {"Q added", vu0_field<'w'>(vu0_addq(big, vu0_waitq(vu0_div<'w', 'w'>(big, big)))), 2.0f},
      {"Q times max", vu0_field<'x'>(vu0_mulq(big, vu0_waitq(vu0_div<'x', 'w'>(two, big)))), VU0_MAX},
  };
  // Compared by bits, so "saturated accumulator" must yield +0, not -0.
  for (const Case& c : cases) EXPECT_EQ(bits(c.got), bits(c.want)) << c.rule << ": " << c.got;
}

// ftoi4 scales by 16 before truncating: 2.9 · 16 = 46.4 gives 46, 1.0625 · 16 = 17, -0.03 · 16 =
// -0.48 gives 0, and 2e8 · 16 = 3.2e9 saturates to INT_MAX.
TEST(Vu0Arithmetic, ConversionsTruncateTowardZeroAndSaturate) {
  struct Case {
    float in;
    // 2147483520 is the largest float below 2^31 and converts exactly; 2^31 itself saturates to
    // INT_MAX, while -2^31 is INT_MIN exactly.
    s32 ftoi0, ftoi4;
  } cases[] = {
      {2.9f, 2, 46},
      {-2.9f, -2, -46},
      {1.0625f, 1, 17},
      {-0.03f, 0, 0},
      {2e8f, 200000000, INT_MAX},
      {-2e8f, -200000000, INT_MIN},
      {2147483520.0f, 2147483520, INT_MAX},
      {2147483648.0f, INT_MAX, INT_MAX},
      {-2147483648.0f, INT_MIN, INT_MIN},
      {3e9f, INT_MAX, INT_MAX},
      {-3e9f, INT_MIN, INT_MIN},
      {VU0_MAX, INT_MAX, INT_MAX},
      {-VU0_MAX, INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    // Lanes are independent: the value sits in y, with neighbours far out of range.
    const Vu0Vf v = vu0_pack(-VU0_MAX, c.in, VU0_MAX, 0.5f);
    EXPECT_EQ(as_int(vu0_field<'y'>(vu0_ftoi0(v))), c.ftoi0) << "ftoi0 " << c.in;
    EXPECT_EQ(as_int(vu0_field<'y'>(vu0_ftoi4(v))), c.ftoi4) << "ftoi4 " << c.in;
  }
}

// --- Sine and cosine --------------------------------------------------------------

TEST(Sincos, MatchesTheReferenceValuesAt314) {
  // mat_sincos returns the sine in x and the cosine in y; mat_sin and mat_cos must give the very
  // same values.
  const Vu0Vf sc = mat_sincos(3.14f);
  EXPECT_NEAR(vu0_field<'y'>(sc), -0.9999987f, 1e-7f);
  EXPECT_NEAR(vu0_field<'x'>(sc), 0.0016194f, 1e-7f);
  EXPECT_EQ(mat_sin(3.14f), vu0_field<'x'>(sc));
  EXPECT_EQ(mat_cos(3.14f), vu0_field<'y'>(sc));
}

TEST(Sincos, IsOddInSineEvenInCosineAndCloseToTheTruth) {
  // The step of 0.0137 walks the whole half turn; sine must be exactly odd and cosine equal bit
  // for bit at -a and a.
  for (float a = 0.0f; a <= 3.1415926f; a += 0.0137f) {
    const Vu0Vf plus = mat_sincos(a), minus = mat_sincos(-a);
    EXPECT_EQ(vu0_field<'x'>(minus), -vu0_field<'x'>(plus)) << a;
    EXPECT_EQ(bits(vu0_field<'y'>(minus)), bits(vu0_field<'y'>(plus))) << a;
    EXPECT_NEAR(vu0_field<'y'>(plus), std::cos(a), 1e-6) << a;
    // The sine comes from sqrt(1 - c²), so its error grows where c is near ±1.
    EXPECT_NEAR(vu0_field<'x'>(plus), std::sin(a), 1e-4) << a;
  }
  // The two unused fields of the result are zero.
  EXPECT_EQ(vu0_field<'z'>(mat_sincos(1.0f)), 0.0f);
  EXPECT_EQ(vu0_field<'w'>(mat_sincos(1.0f)), 0.0f);
}

// --- Transforms -------------------------------------------------------------------

TEST(Rotation, ByZeroIsTheIdentityAndByHalfPiTurnsTheAxes) {
  using Rotate = void (*)(Matrix*, const Matrix*, float);
  struct Case {
    const char* name;
    Rotate rotate;
    Vector from, to;  // under a quarter turn
  } cases[] = {
      {"x", mat_rotate_x, {0, 1, 0, 1}, {0, 0, 1, 1}},
      {"y", mat_rotate_y, {0, 0, 1, 1}, {1, 0, 0, 1}},
      {"z", mat_rotate_z, {1, 0, 0, 1}, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    Matrix m = identity();
    // The check is by bits, so an entry of -0 where the identity has +0 (as -sin 0 could give)
    // would fail.
    c.rotate(&m, &m, 0.0f);
    expect_same(m, identity(), c.name);

    m = identity();
    c.rotate(&m, &m, kHalfPi);
    const Vector got = transformed(m, c.from);
    // Plain float equality here, so ±0 both pass, but each moved coordinate equals a sine or
    // cosine of kHalfPi directly and must be exact.
    EXPECT_TRUE(got.x == c.to.x && got.y == c.to.y && got.z == c.to.z && got.w == c.to.w)
        << c.name << ": (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w << ")";
  }
}

TEST(Rotation, AppliesAfterTheTransformAlreadyThere) {
  // Rz(π/2)·Rx(π/2): x stays x under Rx, then turns into y.
  Matrix m = identity();
  mat_rotate_x(&m, &m, kHalfPi);
  Matrix separate;
  mat_rotate_z(&separate, &m, kHalfPi);
  expect_near(transformed(separate, {0, 1, 0, 1}), {0, 0, 1, 1}, 0.0f, "y under Rx then Rz");
  expect_near(transformed(separate, {1, 0, 0, 1}), {0, 1, 0, 1}, 0.0f, "x under Rx then Rz");
  // With a separate output the input matrix keeps its rotation: Rx by a quarter turn leaves c[0] =
  // (1, 0, 0, 0).
  EXPECT_EQ(m.c[0].x, 1.0f) << "the input is left alone";
}

TEST(Multiply, ComputesTheProductWithOutBeingEitherInput) {
  Matrix a = identity(), b = identity();
  mat_rotate_x(&a, &a, 0.7f);
  mat_rotate_y(&a, &a, -1.9f);
  a.c[3] = {1.5f, -2.0f, 3.25f, 1.0f};
  mat_perspective(&b, &b, 60.0f, 1.5f, 2.0f, 90.0f);
  mat_rotate_z(&b, &b, 2.4f);

  Matrix product;
  mat_multiply(&product, &a, &b);
  for (int k = 0; k < 4; ++k) {
    // Reads the four fields of a column as an array starting at x, as the reference sum needs
    // indexed access.
    const float* bk = &b.c[k].x;
    for (int r = 0; r < 4; ++r) {
      double want = 0.0;
      // The reference entry at row r, column k is the sum over j of a's row r in column j times
      // b's entry j in column k, accumulated in double.
      for (int j = 0; j < 4; ++j) want += double{(&a.c[j].x)[r]} * bk[j];
      EXPECT_NEAR((&product.c[k].x)[r], want, 1e-5) << "row " << r << " column " << k;
    }
  }

  // Results with the output aliasing either input must match the separate product bit for bit, so
  // the routine has to read both inputs fully before it writes.
  Matrix out_is_a = a;
  mat_multiply(&out_is_a, &out_is_a, &b);
  expect_same(out_is_a, product, "out = a");
  Matrix out_is_b = b;
  mat_multiply(&out_is_b, &a, &out_is_b);
  expect_same(out_is_b, product, "out = b");
}

TEST(Translate, AddsToTheLastColumnOnly) {
  const Vector offset = {0.0f, 0.0f, -10.0f, 1.0f};
  Matrix m = identity();
  mat_translate(&m, &m, &offset);
  expect_same(m, Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}}, "identity moved");

  // Worked: c3 of in is (1, 2, 3, 7) and the offset (0.5, -4, 10, 2), so out.c3 = (1.5, -2, 13) in
  // xyz with w = 2 taken from the offset, not 7 + 2.
  const Matrix in = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {1, 2, 3, 7}}};
  Matrix out = {{{-1, -1, -1, -1}, {-2, -2, -2, -2}, {-3, -3, -3, -3}, {-4, -4, -4, -4}}};
  const Vector shift = {0.5f, -4.0f, 10.0f, 2.0f};
  mat_translate(&out, &in, &shift);
  expect_same(out, Matrix{{{-1, -1, -1, -1}, {-2, -2, -2, -2}, {-3, -3, -3, -3}, {1.5f, -2, 13, 2}}},
              "c0-c2 unwritten, w from the offset");
}

TEST(Perspective, HasTheDemosFocalLengthAndDepthTerms) {
  Matrix p = identity();
  mat_perspective(&p, &p, 45.0f, 2.0f, 1.0f, 400.0f);
  expect_near(p.c[0], {2.51386f, 0, 0, 0}, 2e-5f, "c0");
  expect_near(p.c[1], {0, 5.02772f, 0, 0}, 2e-5f, "c1");
  // The depth terms equal -(far + near) / (far - near) = -401 / 399 and, in c3, -2 · far · near /
  // (far - near) = -800 / 399; c1.y is c0.y times the aspect 2.
  expect_near(p.c[2], {0, 0, -1.005013f, -1.0f}, 1e-6f, "c2");
  expect_near(p.c[3], {0, 0, -2.005013f, 0}, 1e-6f, "c3");
  // w = -z of the view-space point.
  EXPECT_EQ(transformed(p, {3, -4, -7, 1}).w, 7.0f);
}

TEST(Viewport, CentresAndScalesWithUnsignedArithmetic) {
  Matrix s = identity();
  mat_viewport(&s, &s, 0, 0, 640, 256, 0, 0xffff);
  expect_same(s, Matrix{{{320, 0, 0, 0}, {0, 128, 0, 0}, {0, 0, 32767, 0}, {320, 128, 32767, 1}}}, "demo");

  // Odd sizes round down; z_max below z_min wraps around in 32 bits.
  s = identity();
  // Worked: 641 >> 1 = 320, 255 >> 1 = 127, so the centre is (10 + 320, 20 + 127); 50 - 100 wraps
  // to 0xffffffce before halving.
  mat_viewport(&s, &s, 10, 20, 641, 255, 100, 50);
  const float half_depth = static_cast<float>(0xffffffceu >> 1);
  const float centre_depth = static_cast<float>(100u + (0xffffffceu >> 1));
  expect_same(s, Matrix{{{320, 0, 0, 0}, {0, 127, 0, 0}, {0, 0, half_depth, 0}, {330, 147, centre_depth, 1}}},
              "odd and wrapped");
}

// --- Projection ---------------------------------------------------------------------

TEST(Project, TruncatesToPixelsOrFixedPointAndKeepsW) {
  // Worked with flag 1: 20 / 10 = 2, -35 / 10 = -3.5 truncates to -3, 25 / 10 = 2.5 gives 2; flag
  // 0 puts x and y in fixed point with 4 fraction bits (2 · 16 = 32, -3.5 · 16 = -56), z stays
  // whole, and w stays the float 10.
  const Matrix m = identity();  // so that m·v = v
  struct Case {
    Vector v;
    int to_pixels;
    s32 x, y, z;
    float w;
  } cases[] = {
      {{20, -35, 25, 10}, 1, 2, -3, 2, 10},
      {{20, -35, 25, 10}, 0, 32, -56, 2, 10},
      {{-7, 7, -1, -2}, 1, 3, -3, 0, -2},      // behind the viewer: w stays negative
      {{1, -1, 0, 0}, 1, INT_MAX, INT_MIN, 0, 0},  // at the eye: 1/0 saturates
  };
  for (const Case& c : cases) {
    Vector out;
    vec_project(&out, &c.v, &m, c.to_pixels);
    EXPECT_EQ(as_int(out.x), c.x) << c.v.x << " flag " << c.to_pixels;
    EXPECT_EQ(as_int(out.y), c.y) << c.v.y << " flag " << c.to_pixels;
    EXPECT_EQ(as_int(out.z), c.z) << c.v.z << " flag " << c.to_pixels;
    EXPECT_EQ(out.w, c.w);
  }
}

// The routine against the unit's instructions one by one, each result
// saturated, on points where one of the steps overflows (and two where
// none does): the same bits in all four fields.
TEST(Project, GivesTheInstructionsBitsWhenAStepOverflows) {
  const float max = VU0_MAX;
  struct Case {
    const char* what;
    Matrix m;
    Vector v;
  } cases[] = {
      {"accumulator saturates, then comes back",
       {{{max, 1, 1, 1}, {max, 1, 1, 1}, {-max, 1, 1, 1}, {5, 0, 0, 1}}}, {1, 1, 1, 1}},
      {"a product overflows", {{{3e38f, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {4, 2, 3, 1}},
      {"only w saturates: Q is 1 / max",
       {{{1e30f, 2e30f, 3, max}, {0, 0, 0, max}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {1, 1, 0, 0}},
      {"w is zero", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}}, {3, -2, 0, 1}},
      {"w is a denormal: 1 / w saturates", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1e-39f}}}, {3, -2, 0, 1}},
      {"p · Q overflows", {{{1e30f, -1e30f, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1e-10f}}}, {1, 0, 0, 1}},
      {"nothing overflows", demo_projection(), {0.25f, -0.5f, -10.0f, 1.0f}},
      {"nothing overflows, behind the eye", demo_projection(), {3.0f, 1.0f, 4.0f, 1.0f}},
  };
  for (const Case& c : cases)
    for (int to_pixels : {0, 1}) {
      alignas(16) Vector expected;
      const Vu0Vf point = vu0_lqc2(&c.v);
      // m · v built the way the unit does it: column 0 times the broadcast point.x into the
      // accumulator, then y, z and w columns added, each step saturating.
      const Vu0Vf p = vu0_madd<'w'>(
          vu0_madda<'z'>(vu0_madda<'y'>(vu0_mula<'x'>(vu0_lqc2(&c.m.c[0]), point), vu0_lqc2(&c.m.c[1]), point),
                         vu0_lqc2(&c.m.c[2]), point),
          vu0_lqc2(&c.m.c[3]), point);
      // vf0's w is 1, so Q = 1 / p.w, and every field of p is scaled by it; a zero or denormal w
      // gives a saturated Q.
      const Vu0Vf xyz = vu0_mulq(p, vu0_waitq(vu0_div<'w', 'w'>(vu0_vf0(), p)));
      const Vu0Vf whole = vu0_ftoi0(xyz);
      // All fields are converted whole first; with flag 0, x and y are replaced by the fixed-point
      // conversion; w is then put back from p as an unconverted float.
      vu0_sqc2(&expected, vu0_move<VU0_W>(to_pixels ? whole : vu0_move<VU0_XY>(whole, vu0_ftoi4(xyz)), p));
      Vector out;
      vec_project(&out, &c.v, &c.m, to_pixels);
      // Compared as integers, so even the float w must match bit for bit.
      EXPECT_EQ(as_int(out.x), as_int(expected.x)) << c.what << ", flag " << to_pixels;
      EXPECT_EQ(as_int(out.y), as_int(expected.y)) << c.what << ", flag " << to_pixels;
      EXPECT_EQ(as_int(out.z), as_int(expected.z)) << c.what << ", flag " << to_pixels;
      EXPECT_EQ(as_int(out.w), as_int(expected.w)) << c.what << ", flag " << to_pixels;
    }
}

TEST(Project, DemoProjectionPutsThePointAheadAtTheScreenCentre) {
  const Matrix p = demo_projection();
  const Vector ahead = {0.0f, 0.0f, -10.0f, 1.0f};
  Vector out;
  vec_project(&out, &ahead, &p, 1);
  EXPECT_EQ(as_int(out.x), 320);
  EXPECT_EQ(as_int(out.y), 128);
  EXPECT_NEAR(out.w, 10.0f, 1e-5f);

  // Up and to the right of the view axis lands right of and below the centre
  // (GS y grows downward).
  const Vector off_axis = {1.0f, 1.0f, -10.0f, 1.0f};
  vec_project(&out, &off_axis, &p, 1);
  EXPECT_GT(as_int(out.x), 320);
  EXPECT_GT(as_int(out.y), 128);
}

TEST(PerspectiveDivide, StoresFixedPointWithFlagZeroAndWholeNumbersOtherwise) {
  const Vector v = {20, -35, 25, 10};
  Vector out;
  // Same numbers as the Project case with the identity matrix, except that w's bits here read as
  // the integer 10, so w goes through the conversion too, while vec_project keeps it as a float.
  vec_perspective_divide(&out, &v, 0);
  EXPECT_EQ(as_int(out.x), 32);
  EXPECT_EQ(as_int(out.y), -56);
  EXPECT_EQ(as_int(out.z), 2);
  EXPECT_EQ(as_int(out.w), 10);
  vec_perspective_divide(&out, &v, 1);
  EXPECT_EQ(as_int(out.x), 2);
  EXPECT_EQ(as_int(out.y), -3);
  EXPECT_EQ(as_int(out.z), 2);
  EXPECT_EQ(as_int(out.w), 10);
}

// --- Vector arithmetic ------------------------------------------------------------

TEST(VectorOps, LaneWiseArithmetic) {
  const Vector a = {1, -2, 3, 4}, b = {0.5f, 4, -1, 2};
  Vector out;
  vec_add(&out, &a, &b);
  expect_near(out, {1.5f, 2, 2, 6}, 0.0f, "add");
  vec_sub(&out, &a, &b);
  expect_near(out, {0.5f, -6, 4, 2}, 0.0f, "sub");
  vec_mul(&out, &a, &b);
  expect_near(out, {0.5f, -8, -3, 8}, 0.0f, "mul");
  vec_scale_inverse(&out, &a, 4.0f);
  expect_near(out, {0.25f, -0.5f, 0.75f, 1}, 0.0f, "scale by 1/4");
  vec_scale_inverse_xyz(&out, &a, -2.0f);
  expect_near(out, {-0.5f, 1, -1.5f, 4}, 0.0f, "xyz by -1/2, w kept");

  const Vector with_zero = {1, -2, 0, 3};
  // The results fit scaling by a saturated reciprocal: 1 / 0 gives max, 1 · max = max, -2 · max
  // saturates to -max, and 0 · max = 0 rather than max.
  vec_scale_inverse(&out, &with_zero, 0.0f);
  EXPECT_EQ(out.x, VU0_MAX);
  EXPECT_EQ(out.y, -VU0_MAX);
  EXPECT_EQ(out.z, 0.0f);
}

TEST(VectorOps, DotSumsXAndYFirst) {
  const Vector a = {1.0f, 1e8f, -1e8f, 5.0f}, ones = {1, 1, 1, 1};
  // (1 + 1e8) - 1e8 loses the 1; w is not part of it.
  EXPECT_EQ(vec_dot(nullptr, &a, &ones), 0.0f);
  const Vector b = {2, 3, 4, 100}, c = {5, -6, 7, 100};
  // Worked: 2 · 5 + 3 · -6 + 4 · 7 = 10 - 18 + 28 = 20; the w fields (100 · 100) are left out.
  EXPECT_EQ(vec_dot(nullptr, &b, &c), 20.0f);
}

TEST(VectorOps, TriangleNormalIsTheEdgeCrossProduct) {
  const Vector a = {1, 1, 1, 1}, b = {3, 1, 1, 1}, c = {1, 4, 1, 1};
  Vector n = {9, 9, 9, 9};
  // (b - a) × (c - a) = (2, 0, 0) × (0, 3, 0) = (0, 0, 6), and w is written as 0 over the preset
  // 9.
  vec_triangle_normal(&n, &a, &b, &c);
  expect_near(n, {0, 0, 6, 0}, 0.0f, "counter-clockwise in the xy plane");
  vec_triangle_normal(&n, &a, &c, &b);
  expect_near(n, {0, 0, -6, 0}, 0.0f, "reversed winding");
  const Vector p = {0, 0, 0, 1}, q = {1, 2, 3, 1}, r = {-2, 0, 5, 1};
  vec_triangle_normal(&n, &p, &q, &r);
  // Worked: (1, 2, 3) × (-2, 0, 5) = (2 · 5 - 3 · 0, 3 · -2 - 1 · 5, 1 · 0 - 2 · -2) = (10, -11,
  // 4).
  expect_near(n, {10, -11, 4, 0}, 0.0f, "general");
}

TEST(VectorOps, NormalizeGivesUnitLengthAndZeroW) {
  const Vector a = {3, 0, -4, 9};
  Vector out;
  vec_normalize(&out, &a);
  // |(3, 0, -4)| = 5, so (0.6, 0, -0.8); the input w of 9 takes no part and the output w is 0.
  expect_near(out, {0.6f, 0, -0.8f, 0}, 1e-7f, "3-0-4");
  const Vector zero = {0, 0, 0, 5};
  vec_normalize(&out, &zero);
  // A zero length gives zeros instead of a divide result.
  expect_near(out, {0, 0, 0, 0}, 0.0f, "a zero vector stays zero");
}

// --- Unit state in the machine ----------------------------------------------------

TEST(Vu0Reset, ClearsTheVu0HalfOfFbrstAndResetsTheRandomRegister) {
  Machine m;
  // The unit state lives in the machine, so the calls run inside it; returned means the lambda
  // finished without the machine stopping it.
  auto r = m.run([&] {
    vu0_write_fbrst(0x0c0c);  // debug and T-bit enables of both units
    mat_random_seed(1.3f);
    mat_random_next();
    ASSERT_NE(mat_random_get(), 0.0f);

    mat_vu0_reset();
    EXPECT_EQ(vu0_read_fbrst(), 0x0c00u) << "VU1 half kept, VU0 half cleared, reset bit reads 0";
    EXPECT_EQ(mat_random_get(), 0.0f) << "R back to 1.0";

    vu0_write_fbrst(0x0303);  // break and reset requests act once and read back 0
    EXPECT_EQ(vu0_read_fbrst(), 0u);
  });
  EXPECT_EQ(r.kind, StopKind::returned) << r.message;
}

TEST(Random, SeedsDeterministicallyAndRunsOneLongCycle) {
  Machine m;
  auto r = m.run([&] {
    // Seeding returns the first value, next advances, and get rereads the current value without
    // advancing; reseeding with the same value replays the same sequence.
    const float first = mat_random_seed(1.8f);
    const float second = mat_random_next();
    EXPECT_EQ(mat_random_get(), second);
    EXPECT_EQ(mat_random_seed(1.8f), first);
    EXPECT_EQ(mat_random_next(), second);
    EXPECT_NE(mat_random_seed(1.3f), first);

    // Every value is in [0, 1) and the sequence only repeats after 2^23 - 1 steps.
    const float start = mat_random_seed(1.0f);
    std::set<float> early;
    u32 steps = 0;
    float value;
    do {
      value = mat_random_next();
      ++steps;
      if (value < 0.0f || value >= 1.0f) ADD_FAILURE() << value;
      if (steps < 1000) early.insert(value);
    } while (value != start && steps < (1u << 23));
    EXPECT_EQ(steps, (1u << 23) - 1);
    // 999 distinct values in the first 999 steps: no value repeats early.
    EXPECT_EQ(early.size(), 999u);
  });
  EXPECT_EQ(r.kind, StopKind::returned) << r.message;
}

}  // namespace
