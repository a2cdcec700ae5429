// Drawing primitives once the vertex queue holds one (raster.h gives the
// rules of which pixels a primitive covers, pixel.h the pixel stage).
//
// Flat primitives (IIP 0), sprites and points take the colour of their last
// vertex; Gouraud lines and triangles interpolate colour. Depth is always
// interpolated, except on sprites, which take the last vertex's depth.
// Textured primitives (TME) are drawn by texture.cpp. Fog (FGE) stops the
// machine; antialiasing (AA1) is ignored.
//
// Drawing never writes past the 4 MiB end of local memory: a primitive
// whose pixels would reach past it stops the machine. The check is made
// once per context change for the whole scissor rectangle and, only when
// that fails, per primitive on its clipped bounding box.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "kernel/gs_registers.h"
#include "machine/gs/gs.h"
#include "machine/gs/line_runs.h"
#include "machine/gs/short_lines.h"

namespace machine {

namespace {

// Where the flat, unblended lines of a context with the fast flag go.
struct LineTarget {
  std::uint32_t* fb;
  std::int64_t width;
  std::int32_t ofx, ofy;
  Rect clip;
  // For the short-line test, on XYZ values as they arrive: the scissor's
  // first pixel centre in primitive coordinates and its size, in 12.4. When
  // the scissor is empty or the offset is not in whole pixels, the corner
  // is out of reach and the size 0, so that no line passes.
  std::uint32_t bx, by, w, h;
  std::int64_t origin;  // pixel index of primitive coordinates (0, 0)
  const short_lines::Offsets::Line* lines;
  std::uint64_t* pixels;  // the GS's count of pixels drawn

  LineTarget(const DrawContext& c, std::uint32_t* vram, short_lines::Offsets& offsets, std::uint64_t& drawn)
      : fb(vram + c.pipe.frame_base / 4),
        width(c.pipe.frame_width),
        ofx(c.ofx),
        ofy(c.ofy),
        clip(c.clip),
        lines(offsets.for_width(c.pipe.frame_width)),
        pixels(&drawn) {
    const bool none = clip.empty() || ((ofx | ofy) & 15);
    bx = none ? 0x80000000u : static_cast<std::uint32_t>(ofx + 16 * clip.x0);
    by = none ? 0x80000000u : static_cast<std::uint32_t>(ofy + 16 * clip.y0);
    w = none ? 0 : static_cast<std::uint32_t>(16 * (clip.x1 - clip.x0));
    h = none ? 0 : static_cast<std::uint32_t>(16 * (clip.y1 - clip.y0));
    origin = -(ofy >> 4) * width - (ofx >> 4);
  }

  // Both ends on pixel centres, inside the scissor, at most kReach pixels
  // apart along each axis (one test for all, without branches; distances
  // from the scissor's corner compared unsigned find both sides at once).
  bool short_line(std::uint32_t xy_a, std::uint32_t xy_b) const {
    constexpr auto reach = static_cast<std::uint32_t>(16 * short_lines::kReach);
    const std::uint32_t xa = xy_a & 0xffff, ya = xy_a >> 16, xb = xy_b & 0xffff, yb = xy_b >> 16;
    return !((xy_a | xy_b) & 0xf000f) & (xa - bx <= w) & (xb - bx <= w) & (ya - by <= h) & (yb - by <= h) &
           (xb - xa + reach <= 2 * reach) & (yb - ya + reach <= 2 * reach);
  }
};

// Lines inside the scissor with at least this many pixels are walked from
// both ends.
constexpr int kBothEnds = 16;

// The walk of raster::line with the pixel address stepped instead of
// computed; the scissor test per pixel is left out when the line's minor
// axis stays inside it.
[[gnu::noinline]] void walk_line(const LineTarget& t, Point a, Point b, std::uint32_t colour) {
  raster::LineWalk w;
  if (!w.start(a, b, t.clip)) return;
  const std::int64_t width = t.width;
  const std::int64_t major_step = w.pick(w.ms, w.ms * width), minor_step = w.pick(w.ns * width, w.ns);
  std::int64_t at = w.y() * width + w.x();
  // Each pixel rounds a point between the ends along the minor axis.
  const std::int32_t na = w.xmask ? a.y : a.x, nb = w.xmask ? b.y : b.x;
  const int lo = raster::floor16(std::min(na, nb) + 8), hi = raster::floor16(std::max(na, nb) + 8);
  const bool inside = w.xmask ? lo >= t.clip.y0 && hi <= t.clip.y1 : lo >= t.clip.x0 && hi <= t.clip.x1;
  if (inside) {
    const int count = w.end - w.p;
    *t.pixels += static_cast<std::uint64_t>(count);
    if (count >= kBothEnds) {
      // Walked from both ends at once: two chains of carries that do not
      // wait for each other. The last column's pixel takes one division;
      // walking back, the remainder borrows where walking on it carries.
      const std::int64_t ahead = w.rem + std::int64_t{count - 1} * w.step;  // >= 0
      const std::int64_t rise = ahead / w.den;
      std::int64_t back_rem = ahead - rise * w.den;
      std::int64_t back = at + (count - 1) * major_step + rise * minor_step;
      for (int i = count / 2; i > 0; --i) {
        t.fb[at] = colour;
        t.fb[back] = colour;
        at += major_step + (minor_step & w.next());
        back_rem -= w.step;
        const std::int64_t borrow = back_rem >> 63;  // all ones when the minor pixel moves back
        back_rem += w.den & borrow;
        back -= major_step + (minor_step & borrow);
      }
      if (count & 1) t.fb[at] = colour;
      return;
    }
    for (; w.p != w.end; at += major_step) {
      t.fb[at] = colour;
      at += minor_step & w.next();
    }
    return;
  }
  for (; w.p != w.end; at += major_step) {
    if (w.inside()) t.fb[at] = colour, ++*t.pixels;
    at += minor_step & w.next();
  }
}

// A flat, unblended line between two XYZ values: short lines from the
// table, others by the walk.
[[gnu::always_inline]] inline void flat_line(const LineTarget& t, std::uint32_t xy_a, std::uint32_t xy_b,
                                             std::uint32_t colour) {
  const std::uint32_t xa = xy_a & 0xffff, ya = xy_a >> 16, xb = xy_b & 0xffff, yb = xy_b >> 16;
  if (!t.short_line(xy_a, xy_b)) {
    auto window = [&t](std::uint32_t x, std::uint32_t y) {
      return Point{static_cast<std::int32_t>(x) - t.ofx, static_cast<std::int32_t>(y) - t.ofy};
    };
    return walk_line(t, window(xa, ya), window(xb, yb), colour);
  }
  const short_lines::Offsets::Line& line =
      short_lines::line(t.lines, static_cast<std::int32_t>(xb - xa) >> 4, static_cast<std::int32_t>(yb - ya) >> 4);
  std::uint32_t* at = t.fb + (t.origin + (ya >> 4) * t.width + (xa >> 4));
  *t.pixels += static_cast<std::uint64_t>(line.pixels);
  for (int i = 0; i < line.groups * 4; i += 4) {
    at[line.at[i]] = colour;
    at[line.at[i + 1]] = colour;
    at[line.at[i + 2]] = colour;
    at[line.at[i + 3]] = colour;
  }
}

// Flat, unblended, untextured and without fog, in a context with the fast
// flag: what the line fast path draws.
bool fast_line(std::uint64_t attr, const DrawContext& c) {
  return c.fast && !(attr & (GS_PRIM_ABE | GS_PRIM_IIP | GS_PRIM_FGE | GS_PRIM_TME));
}

// Line packets with this PRIM take the fast path.
bool fast_line_packets(std::uint64_t prim, std::uint64_t attr, const DrawContext& c) {
  return gs_field_get(prim, GS_PRIM_TYPE) == GS_PRIM_LINE && fast_line(attr, c);
}

}  // namespace

std::uint64_t Gs::attributes(std::uint64_t prim) const { return (regs_[GS_PRMODECONT] & 1) ? prim : regs_[GS_PRMODE]; }

const DrawContext& Gs::context(std::uint64_t attr) const { return ctx_[(attr & GS_PRIM_CTXT) ? 1 : 0]; }

// A line as the program sends it: NLOOP 1, REGLIST, NREG 6 (EOP either
// way) with PRIM, RGBAQ, XYZ2, RGBAQ, XYZ2, NOP. The registers are left as
// the last packet leaves them; the decision for a PRIM value holds for the
// whole run, as nothing else changes meanwhile.
std::size_t Gs::draw_line_packets(const std::uint8_t* q, std::size_t count) {
  std::size_t used = 0;
  std::uint64_t prim = 0;
  const std::uint8_t* last = nullptr;
  std::optional<LineTarget> target;
  for (; count - used >= 4; used += 4, q += 64) {
    __builtin_prefetch(q + 1024);  // the packets stream in from memory
    std::uint64_t w[7];
    std::memcpy(w, q, sizeof w);
    if (!line_runs::line_packet(w)) break;
    if (!target || w[2] != prim) {
      const std::uint64_t attr = attributes(w[2]);
      const DrawContext& c = context(attr);
      if (!fast_line_packets(w[2], attr, c)) break;
      target.emplace(c, vram_.data(), short_lines_, pixels_);
      prim = w[2];
    }
    flat_line(*target, static_cast<std::uint32_t>(w[4]), static_cast<std::uint32_t>(w[6]),
              static_cast<std::uint32_t>(w[5]));
    ++primitives_;
    last = q;
  }
  if (last) {
    std::uint64_t rgbaq, xyz2;
    std::memcpy(&rgbaq, last + 40, 8);
    std::memcpy(&xyz2, last + 48, 8);
    end_line_packets(prim, rgbaq, xyz2);
  }
  return used;
}

void Gs::end_line_packets(std::uint64_t prim, std::uint64_t rgbaq, std::uint64_t xyz2) {
  set_prim(prim);
  regs_[GS_RGBAQ] = rgbaq;
  regs_[GS_XYZ2] = xyz2;
}

void Gs::gif_line_run(const line_runs::Run& run) {
  const std::uint64_t prim = run.words[2];
  if (gif_.loops_left == 0 && !logging_) {
    const std::uint64_t attr = attributes(prim);
    if (const DrawContext& c = context(attr); fast_line_packets(prim, attr, c)) {
      // As draw_line_packets draws the same packets.
      const auto start = std::chrono::steady_clock::now();
      const LineTarget target(c, vram_.data(), short_lines_, pixels_);
      const auto colour = static_cast<std::uint32_t>(run.words[5]);
      for (std::size_t i = 0; i < run.lines; ++i)
        flat_line(target, static_cast<std::uint32_t>(run.ends[i]), static_cast<std::uint32_t>(run.ends[i] >> 32),
                  colour);
      primitives_ += run.lines;
      end_line_packets(prim, run.words[5], run.words[6] | run.ends[run.lines - 1] >> 32);
      add_busy(start);
      return;
    }
  }
  GifPath::gif_line_run(run);  // its packets' bytes, through the GIF
}

void Gs::draw_primitive() {
  const std::uint64_t prim = regs_[GS_PRIM];
  const std::uint64_t attr = attributes(prim);
  const DrawContext& c = context(attr);
  const std::uint64_t type = gs_field_get(prim, GS_PRIM_TYPE);
  ++primitives_;
  if ((type == GS_PRIM_LINE || type == GS_PRIM_LINE_STRIP) && fast_line(attr, c)) {
    flat_line(LineTarget(c, vram_.data(), short_lines_, pixels_), queue_[0].x | queue_[0].y << 16, queue_[1].x | queue_[1].y << 16,
              static_cast<std::uint32_t>(queue_[1].rgbaq));
    return;
  }
  draw_any(type, attr, c);
}

void Gs::draw_any(std::uint64_t type, std::uint64_t attr, const DrawContext& c) {
  const bool abe = attr & GS_PRIM_ABE, iip = attr & GS_PRIM_IIP;
  if (type > GS_PRIM_SPRITE) faults_.fault("primitive drawn with PRIM " + hex(regs_[GS_PRIM]) + ": type 7 is reserved");
  if (!c.problem.empty() || (abe && !c.blend_problem.empty()) || (attr & GS_PRIM_FGE)) {
    std::string why = !c.problem.empty()     ? c.problem
                      : (attr & GS_PRIM_FGE) ? "fog (PRIM FGE), which this GS does not model"
                                             : c.blend_problem;
    faults_.fault("primitive drawn with PRIM " + hex(regs_[GS_PRIM]) + " and " + why);
  }

  const int n = type == GS_PRIM_POINT ? 1 : type >= GS_PRIM_TRIANGLE && type <= GS_PRIM_TRIANGLE_FAN ? 3 : 2;
  const Vertex(&v)[3] = queue_;
  Point p[3];
  for (int i = 0; i < n; ++i)
    p[i] = {static_cast<std::int32_t>(v[i].x) - c.ofx, static_cast<std::int32_t>(v[i].y) - c.ofy};
  if (!c.inside_memory) {
    Rect box{raster::floor16(p[0].x), raster::floor16(p[0].y), raster::ceil16(p[0].x), raster::ceil16(p[0].y)};
    for (int i = 1; i < n; ++i) {
      box.x0 = std::min(box.x0, raster::floor16(p[i].x)), box.x1 = std::max(box.x1, raster::ceil16(p[i].x));
      box.y0 = std::min(box.y0, raster::floor16(p[i].y)), box.y1 = std::max(box.y1, raster::ceil16(p[i].y));
    }
    check_memory(c, box);
  }

  if (attr & GS_PRIM_TME) return draw_textured(type, attr, c, p, n);
  const auto flat = static_cast<std::uint32_t>(v[n - 1].rgbaq);
  // 32-bit frame with nothing but the colour to store.
  if (c.plain && !abe && (!iip || type == GS_PRIM_POINT || type == GS_PRIM_SPRITE)) {
    std::uint32_t* fb = vram_.data() + c.pipe.frame_base / 4;
    const std::size_t w = c.pipe.frame_width;
    auto store = [fb, w, flat, this](int x, int y, auto...) {
      fb[static_cast<std::size_t>(y) * w + x] = flat;
      ++pixels_;
    };
    switch (type) {
      case GS_PRIM_POINT: raster::point(p[0], c.clip, store); return;
      case GS_PRIM_LINE:
      case GS_PRIM_LINE_STRIP: raster::line(p[0], p[1], c.clip, store); return;
      case GS_PRIM_SPRITE:
        // Fill the first row, copy it into the others.
        raster::sprite(p[0], p[1], c.clip,
                       [&, first = static_cast<std::uint32_t*>(nullptr)](int y, int x0, int x1) mutable {
                         std::uint32_t* row = fb + static_cast<std::size_t>(y) * w + x0;
                         pixels_ += static_cast<std::uint64_t>(x1 - x0 + 1);
                         if (first)
                           std::memcpy(row, first, (x1 - x0 + 1) * sizeof *row);
                         else
                           std::fill_n(first = row, x1 - x0 + 1, flat);
                       });
        return;
      default: raster::triangle(p, c.clip, store); return;
    }
  }

  PixelPipe pipe = c.pipe;
  pipe.blend = abe;
  switch (type) {
    case GS_PRIM_POINT:
      raster::point(p[0], c.clip, [&](int x, int y) {
        ++pixels_;
        pipe.put(x, y, flat, v[0].z);
      });
      return;
    case GS_PRIM_LINE:
    case GS_PRIM_LINE_STRIP:
      raster::line(p[0], p[1], c.clip, [&](int x, int y, std::int64_t d, std::int64_t len) {
        auto z = static_cast<std::uint32_t>(lerp(v[0].z, v[1].z, d, len));
        ++pixels_;
        pipe.put(x, y, iip ? lerp_colour(v[0].rgbaq, v[1].rgbaq, d, len) : flat, z);
      });
      return;
    case GS_PRIM_SPRITE:
      raster::sprite(p[0], p[1], c.clip, [&](int y, int x0, int x1) {
        pixels_ += static_cast<std::uint64_t>(x1 - x0 + 1);
        for (int x = x0; x <= x1; ++x) pipe.put(x, y, flat, v[1].z);
      });
      return;
    default:
      raster::triangle(p, c.clip,
                       [&](int x, int y, std::int64_t w0, std::int64_t w1, std::int64_t w2, std::int64_t area) {
                         std::uint32_t z = blend3(v[0].z, v[1].z, v[2].z, w0, w1, w2, area);
                         ++pixels_;
                         pipe.put(x, y, iip ? blend3_colour(v, w0, w1, w2, area) : flat, z);
                       });
  }
}

void Gs::check_memory(const DrawContext& c, const Rect& box) {
  Rect clipped{std::max(box.x0, c.clip.x0), std::max(box.y0, c.clip.y0), std::min(box.x1, c.clip.x1),
               std::min(box.y1, c.clip.y1)};
  if (c.box_inside_memory(clipped, kLocalMemory)) return;
  const std::uint64_t* regs = regs_.data() + (&c == &ctx_[1]);  // as the context sees them
  faults_.fault("primitive at pixels (" + std::to_string(clipped.x0) + ", " + std::to_string(clipped.y0) + ")-(" +
                std::to_string(clipped.x1) + ", " + std::to_string(clipped.y1) + ") with FRAME " +
                hex(regs[GS_FRAME_1]) + (c.pipe.depth_test ? " and ZBUF " + hex(regs[GS_ZBUF_1]) : std::string()) +
                " reaches past the end of GS local memory (4 MiB)");
}

}  // namespace machine
