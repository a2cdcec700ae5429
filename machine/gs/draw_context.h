// A drawing context (the _1 or _2 set of XYOFFSET, SCISSOR, ALPHA, TEST,
// FRAME, ZBUF) decoded into what the rasteriser and the pixel stage use,
// and the vertices the GS collects for a primitive.
#pragma once
#include <cstdint>
#include <string>

#include "machine/gs/pixel.h"
#include "machine/gs/raster.h"

namespace machine {

struct DrawContext {
  std::int32_t ofx = 0, ofy = 0;  // XYOFFSET, 12.4
  Rect clip;                      // SCISSOR
  PixelPipe pipe;                 // blending off; primitives with ABE turn it on
  // Every pixel of the scissor rectangle lies inside local memory, in the
  // frame buffer and, when depth is tested, in the depth buffer.
  bool inside_memory = true;
  // PSMCT32 frame without write mask or depth test: unblended primitives
  // take the fast paths.
  bool plain = false;
  // plain, drawable and inside memory: the line fast path applies.
  bool fast = false;
  // Why this context cannot draw, or why it cannot blend; empty when it can.
  std::string problem, blend_problem;

  // Recomputes the decoded fields from the general registers as this
  // context sees them: regs[FRAME_1] is its FRAME (regs_ + 1 for context 2,
  // whose registers each follow their _1 twin).
  void decode(const std::uint64_t* regs, std::uint8_t* vram, std::size_t vram_bytes);
  // True when the pixels of box (inside clip) lie inside local memory.
  bool box_inside_memory(const Rect& box, std::size_t vram_bytes) const;
};

// One vertex as the registers held it when XYZ2/XYZF2/XYZ3/XYZF3 arrived.
struct Vertex {
  std::uint32_t x = 0, y = 0;  // 12.4, primitive coordinate space
  std::uint32_t z = 0;
  std::uint64_t rgbaq = 0, st = 0, uv = 0;
};

// Interpolation of depth and colour: d / len of the way from a to b, and
// the weights w0..w2 (summing to area) of three vertices.
inline std::int64_t lerp(std::int64_t a, std::int64_t b, std::int64_t d, std::int64_t len) {
  return a + (b - a) * d / len;
}

inline std::uint32_t lerp_colour(std::uint64_t a, std::uint64_t b, std::int64_t d, std::int64_t len) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= static_cast<std::uint32_t>(lerp((a >> shift) & 0xff, (b >> shift) & 0xff, d, len)) << shift;
  return out;
}

// (a·wa + b·wb + c·wc) / area rounded down, exactly, for weights that are
// not negative and sum to area (a triangle's, below 2^46). The sum needs
// up to 80 bits, so the values are taken in 16-bit halves: with
// high = q·area + r, the whole is (q·area + r)·2^16 + low, whose quotient
// is q·2^16 + (r·2^16 + low) / area, each part within 64 bits.
inline std::uint32_t blend3(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::int64_t wa, std::int64_t wb,
                            std::int64_t wc, std::int64_t area) {
  const auto ua = static_cast<std::uint64_t>(wa), ub = static_cast<std::uint64_t>(wb),
             uc = static_cast<std::uint64_t>(wc), total = static_cast<std::uint64_t>(area);
  const std::uint64_t high = (a >> 16) * ua + (b >> 16) * ub + (c >> 16) * uc;
  const std::uint64_t low = (a & 0xffff) * ua + (b & 0xffff) * ub + (c & 0xffff) * uc;
  const std::uint64_t q = high / total, r = high % total;
  return static_cast<std::uint32_t>((q << 16) + ((r << 16) + low) / total);
}

inline std::uint32_t blend3_colour(const Vertex (&v)[3], std::int64_t w0, std::int64_t w1, std::int64_t w2,
                            std::int64_t area) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= blend3(static_cast<std::uint32_t>(v[0].rgbaq >> shift) & 0xff,
                  static_cast<std::uint32_t>(v[1].rgbaq >> shift) & 0xff,
                  static_cast<std::uint32_t>(v[2].rgbaq >> shift) & 0xff, w0, w1, w2, area)
           << shift;
  return out;
}

}  // namespace machine
