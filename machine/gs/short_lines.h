// Short lines between pixel centres, the bulk of a wireframe. Which pixels
// such a line lights depends only on its extent in whole pixels, not on
// where it starts, so the pixels are looked up instead of walked. The table
// is built from raster::line itself, which keeps the two in agreement.
#pragma once
#include <cstdint>

namespace machine::short_lines {

// Extents up to kReach pixels along each axis.
constexpr int kReach = 10;
// A line lights at most kReach pixels; they are stored in groups of four,
// the last group padded with repeats of the first pixel (lighting a pixel
// twice with one colour changes nothing), so that drawing loops over whole
// groups.
constexpr int kSlots = (kReach + 3) / 4 * 4;

struct Pixels {
  std::int8_t dx[kSlots], dy[kSlots];  // offsets from the first end's pixel
  std::uint8_t groups;                 // 0 for a line of zero length
};

constexpr int kSide = 2 * kReach + 1;
using Table = Pixels[kSide * kSide];

// The table, built on first use.
const Table& table();

// The pixels of the line from (x, y) to (x + dx, y + dy), whole pixels,
// |dx| and |dy| at most kReach.
inline const Pixels& pixels(const Table& t, int dx, int dy) { return t[(dy + kReach) * kSide + dx + kReach]; }

}  // namespace machine::short_lines
