// The demo as a whole, observed through the machine: the DMA controller
// reset's register accesses and the pictures the frame loop produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <map>
#include <ostream>

#include "demo/demo.h"
#include "demo/dma_reset.h"
#include "demo/startup.h"
#include "gs/gs_display.h"
#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/ee/dmac.h"
#include "machine/machine.h"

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

// Keeps chosen TV frames and the bounding box of everything that is not
// the clear colour in every frame.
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
  const std::uint64_t frames = 362;
  machine::Machine m({.region = c.region, .frame_limit = frames});
  Recorder rec({1, 2, 3, 361, 362});
  m.add_sink(&rec);
  machine::RunResult r = m.boot(crt0_start);
  ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
  ASSERT_EQ(rec.boxes.size(), frames);

  for (const auto& [frame, b] : rec.boxes) {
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
  EXPECT_EQ(rec.frames.at(1).rgb, rec.frames.at(361).rgb);
  EXPECT_EQ(rec.frames.at(2).rgb, rec.frames.at(362).rgb);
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

INSTANTIATE_TEST_SUITE_P(Regions, DemoRun,
                         ::testing::Values(RegionCase{machine::Region::pal, 512, 23, 233},
                                           RegionCase{machine::Region::ntsc, 448, 20, 204}),
                         [](const auto& p) { return p.param.region == machine::Region::pal ? "Pal" : "Ntsc"; });

}  // namespace
