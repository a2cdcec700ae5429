// The edge cut in integers against the form it replaced, which worked in
// double precision: the same decision whether anything is drawn, and the
// same ends, except where the exact end lies so close to a half unit that
// the double form's own rounding errors decided which way it went.
#include "demo/edge_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

// The former cut, as it was written.
struct DoubleEnd {
  double x, y;
};
double round_into(double v, double max) {
  return v < 0 ? 0 : v > max ? max : static_cast<double>(static_cast<s64>(v + 0.5));
}
// Also returns, for each end, the unrounded value of the coordinate that
// was not on a border, to tell the half-unit cases.
bool double_cut(DoubleEnd& a, DoubleEnd& b, const GsRange& range, double unrounded[4]) {
  const double x_max = range.x_max, y_max = range.y_max;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x, x_max - a.x, a.y, y_max - a.y};
  double t0 = 0, t1 = 1;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = t > t0 ? t : t0;
    else
      t1 = t < t1 ? t : t1;
  }
  if (t0 > t1) return false;
  unrounded[0] = a.x + t0 * dx;
  unrounded[1] = a.y + t0 * dy;
  unrounded[2] = a.x + t1 * dx;
  unrounded[3] = a.y + t1 * dy;
  auto at = [&](double t) { return DoubleEnd{round_into(a.x + t * dx, x_max), round_into(a.y + t * dy, y_max)}; };
  const DoubleEnd from = at(t0), to = at(t1);
  a = from;
  b = to;
  return true;
}

// Within this of a half unit, double rounding errors (at most a few units
// of the last place of values up to 2^37) may tip the result either way.
bool near_half(double v) { return std::fabs(v - std::floor(v) - 0.5) < 1.0 / 1024; }

struct Tally {
  long compared = 0, drawn = 0, half_unit_cases = 0;
};

// Compares the two forms on one edge (12.4 units); returns false on a
// difference that rounding does not explain.
bool same_cut(s64 ax, s64 ay, s64 bx, s64 by, const GsRange& range, Tally& tally) {
  EdgeEnd a{ax, ay}, b{bx, by};
  DoubleEnd da{static_cast<double>(ax), static_cast<double>(ay)}, db{static_cast<double>(bx), static_cast<double>(by)};
  double unrounded[4];
  const bool drawn = cut_edge_to_gs_range(a, b, range);
  ++tally.compared;
  if (drawn != double_cut(da, db, range, unrounded)) return false;
  if (!drawn) return true;
  ++tally.drawn;
  const s64 ours[4] = {a.x, a.y, b.x, b.y};
  const double theirs[4] = {da.x, da.y, db.x, db.y};
  for (int i = 0; i < 4; ++i) {
    if (static_cast<double>(ours[i]) == theirs[i]) continue;
    if (!near_half(unrounded[i]) || std::fabs(static_cast<double>(ours[i]) - theirs[i]) != 1) return false;
    ++tally.half_unit_cases;
  }
  return true;
}

// The ranges the demo works with: 0xffff minus the drawing offset of PAL
// and NTSC, and a small odd one where every corner case is near.
const GsRange kRanges[] = {{0xffff - (2048 - 320) * 16, 0xffff - (2048 - 128) * 16},
                           {0xffff - (2048 - 320) * 16, 0xffff - (2048 - 112) * 16},
                           {37, 23}};

// The exact answer for small edges: the crossing parameters as fractions of
// 64-bit integers, each end rounded to the nearest unit, halves up.
struct Exact {
  bool drawn;
  s64 end[4];
};
Exact exact_cut(s64 ax, s64 ay, s64 bx, s64 by, const GsRange& range) {
  const s64 dx = bx - ax, dy = by - ay;
  const s64 p[4] = {-dx, dx, -dy, dy};
  const s64 q[4] = {ax, s64{range.x_max} - ax, ay, s64{range.y_max} - ay};
  s64 n0 = 0, d0 = 1, n1 = 1, d1 = 1;  // t0 = n0 / d0, t1 = n1 / d1
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return {false, {}};
      continue;
    }
    s64 n = q[i], d = p[i];
    if (d < 0) n = -n, d = -d;
    if (p[i] < 0 && n * d0 > n0 * d) n0 = n, d0 = d;
    if (p[i] > 0 && n * d1 < n1 * d) n1 = n, d1 = d;
  }
  if (n0 * d1 > n1 * d0) return {false, {}};
  auto place = [](s64 from, s64 delta, s64 n, s64 d, s64 max) {
    const s64 twice = 2 * (from * d + delta * n) + d;  // (2 value + 1) d
    if (from * d + delta * n < 0) return s64{0};
    const s64 v = twice / (2 * d);
    return v > max ? max : v;
  };
  return {true,
          {place(ax, dx, n0, d0, range.x_max), place(ay, dy, n0, d0, range.y_max), place(ax, dx, n1, d1, range.x_max),
           place(ay, dy, n1, d1, range.y_max)}};
}

TEST(EdgeCut, EveryEdgeBetweenGridPointsAroundASmallRangeIsCutExactly) {
  const GsRange range = kRanges[2];
  Tally tally;
  long failures = 0;
  for (s64 ax = -9; ax <= 47; ax += 4)
    for (s64 ay = -7; ay <= 31; ay += 3)
      for (s64 bx = -13; bx <= 51; bx += 3)
        for (s64 by = -11; by <= 35; by += 2) {
          EdgeEnd a{ax, ay}, b{bx, by};
          const bool drawn = cut_edge_to_gs_range(a, b, range);
          const Exact want = exact_cut(ax, ay, bx, by, range);
          const bool same = drawn == want.drawn && (!drawn || (a.x == want.end[0] && a.y == want.end[1] &&
                                                                 b.x == want.end[2] && b.y == want.end[3]));
          if ((!same || !same_cut(ax, ay, bx, by, range, tally)) && ++failures <= 5)
            ADD_FAILURE() << "edge (" << ax << ", " << ay << ") - (" << bx << ", " << by << ")";
        }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(tally.drawn, tally.compared / 4) << "the grid should cross the range often";
}

TEST(EdgeCut, RandomEdgesOfEveryScaleMatchTheDoubleForm) {
  std::mt19937_64 random(21);
  // Pixel coordinates near the screen, far off it, and at the 32-bit
  // limits that a corner next to the viewer's plane projects to.
  auto coordinate = [&]() -> s64 {
    switch (random() % 4) {
      case 0: return static_cast<s64>(random() % 8192) - 2048;
      case 1: return static_cast<s64>(random() % (1u << 24)) - (1 << 23);
      case 2: return static_cast<s32>(static_cast<u32>(random()));
      default: return random() % 2 ? INT32_MAX : INT32_MIN;
    }
  };
  Tally tally;
  long failures = 0;
  for (const GsRange& range : kRanges)
    for (int i = 0; i < 400000; ++i) {
      const s64 ax = coordinate() * 16, ay = coordinate() * 16, bx = coordinate() * 16, by = coordinate() * 16;
      if (!same_cut(ax, ay, bx, by, range, tally) && ++failures <= 5)
        ADD_FAILURE() << "edge (" << ax << ", " << ay << ") - (" << bx << ", " << by << ") in " << range.x_max
                      << " x " << range.y_max;
    }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(tally.drawn, 10000);
  // Half-unit cases are rare: the two forms agree almost everywhere.
  EXPECT_LT(tally.half_unit_cases, tally.drawn / 1000);
}

TEST(EdgeCut, EndsOnTheScreenAreKeptAndEdgesOutsideAreDropped) {
  const GsRange range{1000, 800};
  EdgeEnd a{16, 32}, b{992, 784};
  ASSERT_TRUE(cut_edge_to_gs_range(a, b, range));
  EXPECT_EQ(a.x, 16);
  EXPECT_EQ(b.y, 784);
  EdgeEnd c{-100, 5}, d{-1, 700};
  EXPECT_FALSE(cut_edge_to_gs_range(c, d, range));
  // From far left to far right at one height: cut at both borders.
  EdgeEnd e{INT32_MIN * s64{16}, 400}, f{INT32_MAX * s64{16}, 400};
  ASSERT_TRUE(cut_edge_to_gs_range(e, f, range));
  EXPECT_EQ(e.x, 0);
  EXPECT_EQ(f.x, 1000);
  EXPECT_EQ(e.y, 400);
  EXPECT_EQ(f.y, 400);
}

}  // namespace
