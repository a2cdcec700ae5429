// The demo as a whole, observed through the machine: the DMA controller
// reset's register accesses and the pictures the frame loop produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <ostream>

#include "demo/demo.h"
#include "demo/dma_reset.h"
#include "demo/startup.h"
#include "assets/assets.h"
#include "gs/gs_display.h"
#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/ee/dmac.h"
#include "machine/machine.h"
#include "texture/iif_format.h"

namespace {

using machine::BusAccess;

TEST(DmaReset, WritesTheGlobalRegistersInOrderAndKeepsTheMasks) {
  machine::Machine m;
  m.run([&] {
    hw_write32(D_STAT, 1u << 21);  // channel 5's interrupt mask, set by the SIF layer
    m.bus().trace(D_CTRL, D_RBOR + 4);
    dma_reset();
    const std::vector<BusAccess> expected = {
        {true, 4, D_STAT, 0xff1f},  {false, 4, D_STAT, 1u << 21}, {true, 4, D_STAT, 0},
        {true, 4, D_CTRL, 0},       {true, 4, D_PCR, 0},          {true, 4, D_SQWC, 0},
        {true, 4, D_RBSR, 0},       {true, 4, D_RBOR, 0},         {false, 4, D_CTRL, 0},
        {true, 4, D_CTRL, 1},
    };
    EXPECT_EQ(m.bus().traced(), expected);
    EXPECT_EQ(hw_read32(D_STAT), 1u << 21) << "the SIF channel's mask survives the reset";
    EXPECT_TRUE(m.dmac().cache_written_back());
  });
}

TEST(CornerGuard, SkipsCornersBehindTheViewerOrOutsideTheGsRange) {
  gs_xy_offset = 0x78006c00;  // PAL: 1728 pixels left and 1920 above the window
  struct Case {
    s32 x, y;
    float w;
    bool drawable;
  } cases[] = {
      {320, 128, 10.0f, true},    {0, 0, 0.5f, true},        {-1728, -1920, 1.0f, true},
      {2367, 2175, 1.0f, true},   {320, 128, 0.0f, false},   {320, 128, -4.0f, false},
      {-1729, 128, 1.0f, false},  {320, -1921, 1.0f, false}, {2368, 128, 1.0f, false},
      {320, 2176, 1.0f, false},   {INT32_MIN, 0, 1.0f, false},
  };
  for (const Case& c : cases) {
    Vector v{std::bit_cast<float>(c.x), std::bit_cast<float>(c.y), 0.0f, c.w};
    EXPECT_EQ(scene_corner_drawable(&v), c.drawable) << c.x << ", " << c.y << " w " << c.w;
  }
}

// The banner covers buffer pixels x 64..575, y 0..127: raster lines 0..255,
// and line 256 where circuit 2 still shows its last row.
bool in_banner(int x, int raster_y) { return x >= 64 && x < 576 && raster_y <= 256; }

// Frames on which the flash picture is shown instead of the scene.
bool flash_frame(std::uint64_t frame) { return frame >= 89 && frame <= 91; }

// Keeps chosen TV frames and the bounding box of everything outside the
// banner that is not the clear colour in every frame.
class Recorder : public machine::FrameSink {
 public:
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long drawn = 0;     // pixels that differ from the clear colour
    long not_red = 0;   // of those, pixels that are not a mix of red and the clear colour
  };
  explicit Recorder(std::vector<std::uint64_t> keep) : keep_(std::move(keep)) {}

  bool wants(std::uint64_t) const override { return true; }
  void show(std::uint64_t frame, const machine::TvPicture& p) override {
    Box b;
    // Line 0 holds only circuit 1 (circuit 2 starts one raster line lower).
    for (int y = 1; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (in_banner(x, y)) continue;
        const std::uint8_t* c = p.pixel(x, y);
        if (std::abs(c[0] - 253) <= 1 && std::abs(c[1] - 253) <= 1 && std::abs(c[2] - 253) <= 1) continue;
        ++b.drawn;
        if (!(c[0] >= 253 && c[1] == c[2] && c[1] < 253)) ++b.not_red;
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
    boxes[frame] = b;
    if (std::find(keep_.begin(), keep_.end(), frame) != keep_.end()) frames[frame] = p;
  }

  std::map<std::uint64_t, Box> boxes;
  std::map<std::uint64_t, machine::TvPicture> frames;

 private:
  std::vector<std::uint64_t> keep_;
};

struct RegionCase {
  machine::Region region;
  int tv_height;
  int y_min, y_max;  // the scene's extent in buffer lines
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << (c.region == machine::Region::pal ? "PAL" : "NTSC"); }

class DemoRun : public ::testing::TestWithParam<RegionCase> {};

TEST_P(DemoRun, DrawsTheSpinningWireframeOnTheClearColour) {
  const RegionCase c = GetParam();
  const std::uint64_t frames = 364;
  machine::Machine m({.region = c.region, .frame_limit = frames});
  Recorder rec({1, 2, 3, 363, 364});
  m.add_sink(&rec);
  machine::RunResult r = m.boot(crt0_start);
  ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
  ASSERT_EQ(rec.boxes.size(), frames);

  for (const auto& [frame, b] : rec.boxes) {
    if (flash_frame(frame)) continue;
    SCOPED_TRACE("frame " + std::to_string(frame));
    EXPECT_GT(b.drawn, 1000) << "no wireframe";
    EXPECT_EQ(b.not_red, 0) << "only red lines on the clear colour";
    // Each buffer line fills two raster lines; circuit 2 adds one below.
    EXPECT_GE(b.x0, 196);
    EXPECT_LE(b.x1, 444);
    EXPECT_GE(b.y0, 2 * c.y_min);
    EXPECT_LE(b.y1, 2 * c.y_max + 2);
  }
  EXPECT_EQ(rec.frames.at(1).height, c.tv_height);
  EXPECT_NE(rec.frames.at(2).rgb, rec.frames.at(3).rgb) << "the wireframe moves";
  // One revolution takes 360 frames: the spin angle wraps after frame 360.
  // The flash frame took three vertical blanks, so TV frame k + 2 shows
  // frame k of the loop from then on.
  EXPECT_EQ(rec.frames.at(1).rgb, rec.frames.at(363).rgb);
  EXPECT_EQ(rec.frames.at(2).rgb, rec.frames.at(364).rgb);
}

// Time inside the machine is simulated, so neither the wall clock nor the
// GS thread changes what is drawn.
TEST(DemoFrames, SameWhetherPacedOrFastAndWithOrWithoutTheGsThread) {
  const machine::Config configs[] = {
      {.frame_limit = 4, .gs_thread = false},
      {.frame_limit = 4, .gs_thread = true},
      {.pacing = machine::Pacing::paced, .frame_limit = 4},
  };
  std::map<std::uint64_t, machine::TvPicture> reference;
  for (const machine::Config& config : configs) {
    machine::Machine m(config);
    Recorder rec({1, 2, 3, 4});
    m.add_sink(&rec);
    ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
    ASSERT_EQ(rec.frames.size(), 4u);
    if (reference.empty()) reference = rec.frames;
    for (const auto& [frame, picture] : rec.frames) EXPECT_EQ(picture.rgb, reference.at(frame).rgb) << frame;
  }
}

// Compares each TV frame with the two embedded pictures: the banner at its
// own size, centred and touching the top, and the flash picture stretched
// over the whole buffer. Buffer row r shows on the odd raster line 2r + 1,
// where both read circuits show it.
class PictureCheck : public machine::FrameSink {
 public:
  struct Result {
    long banner_seen = 0;     // banner pixels shown as the banner has them
    long banner_foreign = 0;  // pixels of the banner area that are neither banner nor red line
    bool edges_clear = true;  // the columns and the row around the banner hold the clear colour
    long flash_seen = 0, flash_wrong = 0;
  };
  explicit PictureCheck(int buffer_height) : rows_(buffer_height) {}

  bool wants(std::uint64_t) const override { return true; }
  void show(std::uint64_t frame, const machine::TvPicture& p) override {
    Result r;
    auto same = [](const std::uint8_t* c, Rgb want) { return c[0] == want.r && c[1] == want.g && c[2] == want.b; };
    auto clear = [](const std::uint8_t* c) { return c[0] == 253 && c[1] == 253 && c[2] == 253; };
    for (int row = 0; row < 128; ++row) {
      const int y = 2 * row + 1;
      for (int x = 0; x < 512; ++x) {
        const std::uint8_t* c = p.pixel(64 + x, y);
        if (same(c, colour(banner_iif, x, row))) ++r.banner_seen;
        else if (!(c[0] == 255 && c[1] == 0 && c[2] == 0)) ++r.banner_foreign;
      }
      r.edges_clear = r.edges_clear && clear(p.pixel(63, y)) && clear(p.pixel(576, y));
    }
    for (int x = 0; x < 64; ++x) r.edges_clear = r.edges_clear && clear(p.pixel(x, 2 * 128 + 1));
    // The flash: 320 x 240 texels over 640 x rows_ pixels.
    for (int row = 0; row < rows_; ++row)
      for (int x = 0; x < 640; ++x) {
        const bool ok = same(p.pixel(x, 2 * row + 1), colour(flash_iif, x * 320 / 640, row * 240 / rows_));
        ++(ok ? r.flash_seen : r.flash_wrong);
      }
    results[frame] = r;
  }

  std::map<std::uint64_t, Result> results;

 private:
  struct Rgb {
    std::uint8_t r, g, b;
  };
  // Pixel (x, y) of an embedded type 3 image.
  static Rgb colour(const unsigned char* iif, int x, int y) {
    IifHeader h;
    std::memcpy(&h, iif, sizeof h);
    const unsigned char* palette = iif + sizeof h;
    const unsigned index = palette[iif_palette_bytes(h.type) + static_cast<unsigned>(y) * h.width + x];
    const unsigned char* e = palette + 4 * iif_csm1_position(index);
    return {e[0], e[1], e[2]};
  }
  int rows_;
};

TEST_P(DemoRun, ShowsTheBannerEveryFrameAndTheFlashPictureOnFrames89To91) {
  const RegionCase c = GetParam();
  machine::Machine m({.region = c.region, .frame_limit = 93});
  PictureCheck check(c.tv_height / 2);
  m.add_sink(&check);
  ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
  ASSERT_EQ(check.results.size(), 93u);
  for (const auto& [frame, r] : check.results) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    if (flash_frame(frame)) {
      EXPECT_EQ(r.flash_wrong, 0) << "the flash picture covers the whole screen";
      continue;
    }
    EXPECT_LT(r.flash_seen, 640 * 20) << "no flash picture";
    EXPECT_EQ(r.banner_foreign, 0) << "the banner's own colours, with red lines over it";
    EXPECT_GT(r.banner_seen, 512 * 128 * 3 / 4) << "the wireframe hides only part of it";
    EXPECT_TRUE(r.edges_clear) << "the banner spans x 64..575 and y 0..127";
  }
}

INSTANTIATE_TEST_SUITE_P(Regions, DemoRun,
                         ::testing::Values(RegionCase{machine::Region::pal, 512, 23, 233},
                                           RegionCase{machine::Region::ntsc, 448, 20, 204}),
                         [](const auto& p) { return p.param.region == machine::Region::pal ? "Pal" : "Ntsc"; });

}  // namespace
