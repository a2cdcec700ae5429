// Rasterisation rules of the machine's GS.
//
// Vertices are in window coordinates, 12.4 fixed point (XYZ minus
// XYOFFSET). Pixel (px, py) is sampled at its centre, which lies at the
// integer coordinate (px, py) (16 * px in 12.4).
//
// - Points light the pixel nearest to the vertex; halves round up.
// - Sprites cover the pixels whose centres lie in [x0, x1) x [y0, y1), the
//   corners taken in either order: left and top edges are inside, right and
//   bottom edges outside, so a sprite from (0, 0) to (640, 256) covers
//   exactly 640 x 256 pixels.
// - Triangles cover the pixels whose centres lie inside. A centre exactly
//   on an edge is covered when the edge is a top edge (horizontal with the
//   interior below) or a left edge (the interior to its right): top-left
//   fill, so triangles that share an edge light each pixel once.
// - Lines step along their major axis (x when |dx| >= |dy|) and light one
//   pixel per column (row) whose centre lies between the ends, counting the
//   first vertex's end and not the second's: a line from pixel (10, 20) to
//   pixel (30, 20) lights x = 10..29, one from (30, 20) to (10, 20) lights
//   x = 30 down to 11, so the shared vertex of a strip is drawn once and a
//   line of zero length draws nothing. In each column the pixel nearest to
//   the exact line is lit; halves round toward +y (+x for y-major lines).
//
// The walkers clip to the scissor rectangle and call plot only for pixels
// inside it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>

namespace machine {

struct Point {
  std::int32_t x, y;  // 12.4 fixed point
};

// A rectangle of pixels, bounds inclusive.
struct Rect {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x0 > x1 || y0 > y1; }
};

namespace raster {

constexpr int ceil16(std::int64_t v) { return static_cast<int>((v + 15) >> 4); }
constexpr int floor16(std::int64_t v) { return static_cast<int>(v >> 4); }
constexpr std::int64_t floor_div(std::int64_t n, std::int64_t d) {  // d > 0
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The pixel nearest to a point.
inline void point(Point p, const Rect& clip, auto&& plot) {
  int x = floor16(p.x + 8), y = floor16(p.y + 8);
  if (x >= clip.x0 && x <= clip.x1 && y >= clip.y0 && y <= clip.y1) plot(x, y);
}

// Sprite: calls row(y, x0, x1) for each covered row, x0..x1 inclusive.
inline void sprite(Point a, Point b, const Rect& clip, auto&& row) {
  int x0 = std::max(ceil16(std::min(a.x, b.x)), clip.x0), x1 = std::min(ceil16(std::max(a.x, b.x)) - 1, clip.x1);
  int y0 = std::max(ceil16(std::min(a.y, b.y)), clip.y0), y1 = std::min(ceil16(std::max(a.y, b.y)) - 1, clip.y1);
  if (x0 > x1) return;
  for (int y = y0; y <= y1; ++y) row(y, x0, x1);
}

// A line's walk along its major axis. Its set-up and its steps are free of
// branches, apart from the early exits and the scissor test: the demo's
// lines run in every direction, and mispredicted branches would cost more
// than the arithmetic. An axis along which the line runs backward is
// mirrored (negated), so that the walk always steps forward, one column p
// of the mirrored major axis at a time.
struct LineWalk {
  std::int64_t xmask;   // all ones when x is the major axis, else 0
  int ms, ns;           // direction of the major and the minor axis, 1 or -1
  int p, end;           // columns to walk, end excluded (mirrored)
  int n0, n1;           // scissor along the minor axis (mirrored)
  std::int64_t minor;   // pixel along the minor axis (mirrored)
  std::int64_t d, len;  // the column lies d / len of the way from a to b
  std::int64_t rem, den, step;

  // False when the line lights no pixel.
  [[gnu::always_inline]] bool start(Point a, Point b, const Rect& clip) {
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if ((adx | ady) == 0) return false;
    xmask = -std::int64_t{adx >= ady};
    const std::int64_t dm = pick(dx, dy), dn = pick(dy, dx);
    const std::int64_t mneg = dm >> 63, nneg = dn >> 63;  // all ones when the axis runs backward
    ms = static_cast<int>(1 | mneg);
    ns = static_cast<int>(1 | nneg);
    auto mirror = [](std::int64_t v, std::int64_t neg) { return (v ^ neg) - neg; };  // -v when neg
    // The scissor range [lo, hi] of an axis becomes [-hi, -lo] mirrored.
    auto range = [&](std::int64_t lo, std::int64_t hi, std::int64_t neg, int& out_lo, int& out_hi) {
      out_lo = static_cast<int>(mirror((lo & ~neg) | (hi & neg), neg));
      out_hi = static_cast<int>(mirror((hi & ~neg) | (lo & neg), neg));
    };
    int m0, m1;
    range(pick(clip.x0, clip.y0), pick(clip.x1, clip.y1), mneg, m0, m1);
    range(pick(clip.y0, clip.x0), pick(clip.y1, clip.x1), nneg, n0, n1);
    const std::int64_t ma = mirror(pick(a.x, a.y), mneg), na = mirror(pick(a.y, a.x), nneg);
    len = pick(adx, ady);
    // Columns whose centres lie in [ma, mb), inside the scissor.
    p = std::max(ceil16(ma), m0);
    end = std::min(ceil16(ma + len), m1 + 1);
    if (p >= end) return false;
    // The pixel of column p is floor((y + 8) / 16) for the exact minor
    // coordinate y = na + d * |dn| / len, d = 16 p - ma; in 16 len units
    // that is floor(N / den) with N = (na + 8) len + d |dn|, and each
    // column adds 16 |dn| to N. Mirrored, floor(-z) = -ceil(z) becomes a
    // floor again by taking 1 from N.
    const std::int64_t adn = mirror(dn, nneg);
    den = 16 * len;
    step = 16 * adn;
    d = 16 * std::int64_t{p} - ma;
    const std::int64_t n = (na + 8) * len + d * adn + nneg;
    if (d < 16) {
      // Unclipped start: N lies within one den of (na + 8) rounded down,
      // so one correction finds the pixel without a division.
      minor = floor16(na + 8);
      rem = n - minor * den;
      const std::int64_t up = ~((rem - den) >> 63), down = rem >> 63;
      rem += (den & down) - (den & up);
      minor += (up & 1) + down;
    } else {
      minor = floor_div(n, den);
      rem = n - minor * den;
    }
    return true;
  }

  bool inside() const { return minor >= n0 && minor <= n1; }
  // The x-major or the y-major one of two values.
  std::int64_t pick(std::int64_t on_x, std::int64_t on_y) const { return (on_x & xmask) | (on_y & ~xmask); }
  int x() const { return static_cast<int>(pick(ms * p, ns * minor)); }
  int y() const { return static_cast<int>(pick(ns * minor, ms * p)); }

  // Moves on one column; returns -1 when the minor pixel moves on too, 0
  // when it does not (a mask, computed without a branch).
  std::int64_t next() {
    ++p;
    d += 16;
    rem += step;  // step <= den: at most one carry
    const std::int64_t carry = ~((rem - den) >> 63);
    rem -= den & carry;
    minor -= carry;
    return carry;
  }
};

// Line: plot gets (x, y, d, len), the pixel lying d / len of the way from a
// to b.
inline void line(Point a, Point b, const Rect& clip, auto&& plot) {
  LineWalk w;
  if (!w.start(a, b, clip)) return;
  for (; w.p != w.end; w.next())
    if (w.inside()) plot(w.x(), w.y(), w.d, w.len);
}

// Triangle: plot gets (x, y, w0, w1, w2, area) with the barycentric
// weights of v[0], v[1], v[2] (w0 + w1 + w2 = area > 0).
inline void triangle(const Point (&v)[3], const Rect& clip, auto&& plot) {
  std::int64_t area =
      std::int64_t{v[1].x - v[0].x} * (v[2].y - v[0].y) - std::int64_t{v[1].y - v[0].y} * (v[2].x - v[0].x);
  if (area == 0) return;
  // Work on a copy ordered so that the area is positive; order[i] is the
  // caller's index of vertex i.
  Point p[3] = {v[0], v[1], v[2]};
  int order[3] = {0, 1, 2};
  if (area < 0) {
    std::swap(p[1], p[2]);
    std::swap(order[1], order[2]);
    area = -area;
  }
  int x0 = std::max(ceil16(std::min({p[0].x, p[1].x, p[2].x})), clip.x0);
  int x1 = std::min(floor16(std::max({p[0].x, p[1].x, p[2].x})), clip.x1);
  int y0 = std::max(ceil16(std::min({p[0].y, p[1].y, p[2].y})), clip.y0);
  int y1 = std::min(floor16(std::max({p[0].y, p[1].y, p[2].y})), clip.y1);
  if (x0 > x1 || y0 > y1) return;
  // Edge i runs from p[j] to p[k] opposite p[i]; E_i is p[i]'s weight.
  std::int64_t row_e[3], step_x[3], step_y[3], bias[3];
  for (int i = 0; i < 3; ++i) {
    const Point& a = p[(i + 1) % 3];
    const Point& b = p[(i + 2) % 3];
    std::int64_t ex = b.x - a.x, ey = b.y - a.y;
    row_e[i] = ex * (16 * std::int64_t{y0} - a.y) - ey * (16 * std::int64_t{x0} - a.x);
    step_x[i] = -16 * ey;
    step_y[i] = 16 * ex;
    bool top_left = ey < 0 || (ey == 0 && ex > 0);
    bias[i] = top_left ? 0 : -1;
  }
  for (int y = y0; y <= y1; ++y) {
    std::int64_t e[3] = {row_e[0], row_e[1], row_e[2]};
    for (int x = x0; x <= x1; ++x) {
      if (e[0] + bias[0] >= 0 && e[1] + bias[1] >= 0 && e[2] + bias[2] >= 0) {
        std::int64_t w[3];
        for (int i = 0; i < 3; ++i) w[order[i]] = e[i];
        plot(x, y, w[0], w[1], w[2], area);
      }
      for (int i = 0; i < 3; ++i) e[i] += step_x[i];
    }
    for (int i = 0; i < 3; ++i) row_e[i] += step_y[i];
  }
}

}  // namespace raster
}  // namespace machine
