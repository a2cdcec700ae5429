// Short lines between pixel centres, the bulk of a wireframe. Which pixels
// such a line lights depends only on its extent in whole pixels, not on
// where it starts, so the pixels are looked up instead of walked. The
// table is built from raster::line itself, which keeps the two in
// agreement.
#pragma once
#include <cstdint>

namespace machine::short_lines {

// Extents up to kReach pixels along each axis.
constexpr int kReach = 10;
constexpr int kSide = 2 * kReach + 1;
// A line lights at most kReach pixels; they are stored in groups of four,
// the last group padded with repeats of the first pixel (lighting a pixel
// twice with one colour changes nothing), so that drawing loops over whole
// groups.
constexpr int kSlots = (kReach + 3) / 4 * 4;

// The pixels of every short line as offsets from its first end's pixel in
// a frame buffer of one width (y * width + x), rebuilt when the width
// changes.
class Offsets {
 public:
  struct Line {
    std::int32_t at[kSlots];
    std::int32_t groups;  // 0 for a line of zero length
    std::int32_t pixels;  // how many it lights
  };

  // The lines for a frame width; index them with line().
  const Line* for_width(std::int64_t width);

 private:
  std::int64_t width_ = -1;
  Line lines_[kSide * kSide];
};

// The line from (x, y) to (x + dx, y + dy), whole pixels, |dx| and |dy| at
// most kReach.
inline const Offsets::Line& line(const Offsets::Line* lines, int dx, int dy) {
  return lines[(dy + kReach) * kSide + dx + kReach];
}

}  // namespace machine::short_lines
