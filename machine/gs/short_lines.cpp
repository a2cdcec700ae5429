#include "machine/gs/short_lines.h"

#include "machine/gs/raster.h"

namespace machine::short_lines {

namespace {

struct Built {
  Table pixels{};
  Built();
};

Built::Built() {
  const Rect open{-2 * kReach, -2 * kReach, 2 * kReach, 2 * kReach};
  for (int dy = -kReach; dy <= kReach; ++dy)
    for (int dx = -kReach; dx <= kReach; ++dx) {
      Pixels& p = pixels[(dy + kReach) * kSide + dx + kReach];
      int n = 0;
      raster::line({0, 0}, {16 * dx, 16 * dy}, open, [&](int x, int y, auto...) {
        p.dx[n] = static_cast<std::int8_t>(x);
        p.dy[n++] = static_cast<std::int8_t>(y);
      });
      p.groups = static_cast<std::uint8_t>((n + 3) / 4);
      for (int i = n; i < p.groups * 4; ++i) p.dx[i] = p.dx[0], p.dy[i] = p.dy[0];
    }
}

}  // namespace

const Table& table() {
  static const Built built;
  return built.pixels;
}

}  // namespace machine::short_lines
