/*
 * Precomputes, once, the pixels raster::line lights for every whole-pixel extent up to kReach in
 * each direction, then turns them into y * width + x offsets for one frame width. The Pixels table
 * is a function-local static built on the first for_width call. Offsets keeps the width it last
 * built for and rebuilds only when asked for another.
 */
#include "machine/gs/short_lines.h"

#include "machine/gs/raster.h"

namespace machine::short_lines {

namespace {

// Each line's pixels as (x, y) from its first end, padded as Offsets keeps
// them; built once.
struct Pixels {
  std::int8_t dx[kSide * kSide][kSlots], dy[kSide * kSide][kSlots];
  std::uint8_t groups[kSide * kSide], count[kSide * kSide];
  Pixels();
};

Pixels::Pixels() {
  // The clip box is twice the reach, so no pixel of any line is clipped away.
  const Rect open{-2 * kReach, -2 * kReach, 2 * kReach, 2 * kReach};
  for (int y = -kReach; y <= kReach; ++y)
    for (int x = -kReach; x <= kReach; ++x) {
      const int i = (y + kReach) * kSide + x + kReach;
      int n = 0;
      // Ends are in sixteenths of a pixel, so 16 * x is x whole pixels from the pixel at the
      // origin.
      raster::line({0, 0}, {16 * x, 16 * y}, open, [&](int px, int py, auto...) {
        dx[i][n] = static_cast<std::int8_t>(px);
        dy[i][n++] = static_cast<std::int8_t>(py);
      });
      count[i] = static_cast<std::uint8_t>(n);
      // Groups round up: 5 pixels make 2 groups, and slots 5 to 7 repeat pixel 0.
      groups[i] = static_cast<std::uint8_t>((n + 3) / 4);
      for (int k = n; k < groups[i] * 4; ++k) dx[i][k] = dx[i][0], dy[i][k] = dy[i][0];
    }
}

}  // namespace

const Offsets::Line* Offsets::for_width(std::int64_t width) {
  if (width != width_) {
    static const Pixels pixels;
    for (int i = 0; i < kSide * kSide; ++i) {
      lines_[i].groups = pixels.groups[i];
      lines_[i].pixels = pixels.count[i];
      for (int k = 0; k < kSlots; ++k)
        lines_[i].at[k] = static_cast<std::int32_t>(pixels.dy[i][k] * width + pixels.dx[i][k]);
    }
    width_ = width;
  }
  return lines_;
}

}  // namespace machine::short_lines
