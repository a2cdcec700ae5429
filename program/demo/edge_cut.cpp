// Liang-Barsky on exact fractions. The parameter t of a point a + t(b - a)
// where the edge crosses a border is q / p with both below 2^37 in
// magnitude, so comparing two of them and placing the point takes products
// up to 2^74: held as 128-bit integers made of two 64-bit halves.
#include "demo/edge_cut.h"

namespace {

// A signed 128-bit integer, two's complement.
struct Wide {
  s64 hi;
  u64 lo;
};

u64 magnitude(s64 v) { return v < 0 ? u64{0} - static_cast<u64>(v) : static_cast<u64>(v); }

Wide negate(Wide w) {
  const u64 lo = u64{0} - w.lo;
  return {static_cast<s64>(~static_cast<u64>(w.hi) + (lo == 0 ? 1u : 0u)), lo};
}

// a·b from four 32-bit partial products.
Wide product(s64 a, s64 b) {
  const u64 x = magnitude(a), y = magnitude(b);
  const u64 x0 = x & 0xffffffffu, x1 = x >> 32, y0 = y & 0xffffffffu, y1 = y >> 32;
  const u64 p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
  const u64 middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  const Wide w{static_cast<s64>(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32)), (p00 & 0xffffffffu) | middle << 32};
  return (a < 0) != (b < 0) ? negate(w) : w;
}

Wide sum(Wide a, Wide b) {
  const u64 lo = a.lo + b.lo;
  return {static_cast<s64>(static_cast<u64>(a.hi) + static_cast<u64>(b.hi) + (lo < a.lo ? 1u : 0u)), lo};
}

bool less(Wide a, Wide b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }

// t = n / d with n >= 0 and d > 0.
struct Fraction {
  s64 n, d;
};

bool less(Fraction a, Fraction b) { return less(product(a.n, b.d), product(b.n, a.d)); }

// The nearest whole unit to from + t·delta (halves up), held to [0, max].
u32 place(s64 from, s64 delta, Fraction t, u32 max) {
  // value·d, and max·d to compare with.
  const Wide scaled = sum(product(from, t.d), product(delta, t.n));
  if (scaled.hi < 0) return 0;
  if (less(product(max, t.d), scaled)) return max;
  // Now 0 <= value·d <= max·d < 2^53: floor(value + 1/2) in 64 bits.
  const u64 d = static_cast<u64>(t.d);
  return static_cast<u32>((2 * scaled.lo + d) / (2 * d));
}

}  // namespace

bool cut_edge_to_gs_range(EdgeEnd& a, EdgeEnd& b, const GsRange& range) {
  const s64 x_max = range.x_max, y_max = range.y_max;
  const s64 dx = b.x - a.x, dy = b.y - a.y;
  const s64 p[4] = {-dx, dx, -dy, dy};
  const s64 q[4] = {a.x, x_max - a.x, a.y, y_max - a.y};
  Fraction t0{0, 1}, t1{1, 1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    if (p[i] < 0) {
      // Entering: only a border the edge starts outside of moves t0 (t > 0).
      if (q[i] < 0) {
        const Fraction t{-q[i], -p[i]};
        if (less(t0, t)) t0 = t;
      }
    } else {
      // Leaving: a border the edge starts outside of leaves nothing (t < 0).
      if (q[i] < 0) return false;
      const Fraction t{q[i], p[i]};
      if (less(t, t1)) t1 = t;
    }
  }
  if (less(t1, t0)) return false;
  const EdgeEnd from{place(a.x, dx, t0, range.x_max), place(a.y, dy, t0, range.y_max)};
  const EdgeEnd to{place(a.x, dx, t1, range.x_max), place(a.y, dy, t1, range.y_max)};
  a = from;
  b = to;
  return true;
}
