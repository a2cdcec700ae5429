// Frame pacing on the vertical-blank counter and the double-buffer flip.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gs/gs_draw.h"
#include "machine/hex.h"
#include "tests/program/gs/gs_fixture.h"

namespace gs_test {
namespace {

TEST_F(GsTest, FirstTwoFlipsSwapBuffersOnBothCircuits) {
  run_on_pal([&] {
    watch_privileged();
    gs_flip(1);
    gs_dma_wait();  // the FRAME packet reaches the GS
    EXPECT_EQ(gs_get_displayed_buffer(), 1);
    EXPECT_EQ(stores(), (std::vector<Store>{w64(GS_DISPFB1, 0x1450), w64(GS_DISPFB2, 0x1450), w64(GS_EXTWRITE, 0)}));
    EXPECT_EQ(gs_log(), (std::vector<Reg>{{0x4c, 0xa0000}})) << "drawing moves to frame buffer 0";

    watch_privileged();
    gs_flip(1);
    gs_dma_wait();
    EXPECT_EQ(gs_get_displayed_buffer(), 0);
    EXPECT_EQ(stores(), (std::vector<Store>{w64(GS_DISPFB1, 0x1400), w64(GS_DISPFB2, 0x1400), w64(GS_EXTWRITE, 0)}));
    EXPECT_EQ(gs_log(), (std::vector<Reg>{{0x4c, 0xa0050}}));
    EXPECT_EQ(gs_frame_shadow, 0xa0050u);
  });
}

// The FRAME change of a flip reaches the GS after every primitive that
// gs_flush has sent.
TEST_F(GsTest, FlipFollowsTheFlushedFrame) {
  run_on_pal([&] {
    watch_dma();
    gs_draw_sprite(0xff, 0, 0, 16, 16, 0);
    gs_flush();
    gs_flip(1);
  });
  const std::vector<Reg> log = gs_log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log.front(), (Reg{0x00, 6}));
  EXPECT_EQ(log.back(), (Reg{0x4c, 0xa0000}));
}

// What the program sends, in its order: the display registers it writes
// and, where it starts a channel-2 transfer, the GS registers that transfer
// carries. (The machine hands a transfer's data to the GS when the transfer
// completes, so the GS's own log shows the FRAME write after the display
// registers whatever the order; the start of its transfer shows when it was
// sent.) Expects exactly one transfer, so that every GS write is its.
std::vector<std::string> sent_in_order(const std::vector<machine::BusAccess>& trace, const std::vector<Reg>& gs) {
  const std::map<u32, const char*> display = {
      {GS_DISPFB1, "DISPFB1"}, {GS_DISPFB2, "DISPFB2"}, {GS_EXTWRITE, "EXTWRITE"}};
  const std::map<u64, const char*> general = {{0x4c, "FRAME_1"}, {0x4d, "FRAME_2"}};
  std::vector<std::string> out;
  int transfers = 0;
  for (const machine::BusAccess& a : trace) {
    if (!a.write) continue;
    if (a.addr == D2_CHCR && (a.value & CHCR_STR)) {
      ++transfers;
      for (const Reg& r : gs) {
        auto name = general.find(r.reg);
        out.push_back((name != general.end() ? name->second : machine::hex(r.reg)) + (" = " + machine::hex(r.value)));
      }
    } else if (auto name = display.find(a.addr); name != display.end()) {
      out.push_back(name->second + (" = " + machine::hex(a.value)));
    }
  }
  EXPECT_EQ(transfers, 1);
  return out;
}

// Drawing leaves the buffer about to be shown before the display switches
// to it: the FRAME packet is sent ahead of DISPFB and EXTWRITE.
TEST_F(GsTest, FlipSendsTheFramePacketBeforeSwitchingTheDisplay) {
  run_on_pal([&] {
    gs_dma_wait();  // the set-up has reached the GS
    watch(D2_CHCR, GS_CSR + 8);
    gs_flip(1);
  });
  EXPECT_EQ(sent_in_order(m.bus().traced(), gs_log()),
            (std::vector<std::string>{"FRAME_1 = 0xa0000", "DISPFB1 = 0x1450", "DISPFB2 = 0x1450", "EXTWRITE = 0x0"}));
}

struct SingleCircuitCase {
  const char* name;
  int context;
  u32 dispfb;
  u64 frame_reg;
};

class SingleCircuitFlip : public GsTest, public ::testing::WithParamInterface<SingleCircuitCase> {};

TEST_P(SingleCircuitFlip, RewritesOnlyTheContextsCircuit) {
  const SingleCircuitCase& c = GetParam();
  run_on({.context = c.context}, [&] {
    watch_privileged();
    gs_flip(0);
  });
  EXPECT_EQ(stores(), (std::vector<Store>{w64(c.dispfb, 0x1450), w64(GS_EXTWRITE, 0)}));
  EXPECT_EQ(gs_log(), (std::vector<Reg>{{c.frame_reg, 0xa0000}}));
}

INSTANTIATE_TEST_SUITE_P(Gs, SingleCircuitFlip,
                         ::testing::Values(SingleCircuitCase{"Context1", 0, GS_DISPFB1, 0x4c},
                                           SingleCircuitCase{"Context2", 1, GS_DISPFB2, 0x4d}),
                         case_name);

// How long a flip waits: vertical blanks counted before it, and the mode's
// vertical blanks per frame.
struct PacingCase {
  const char* name;
  u32 field_mode;
  int vblanks_before;
  u64 waited;
};

class FlipPacing : public GsTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(FlipPacing, WaitsOnlyForTheMissingVblanks) {
  const PacingCase& c = GetParam();
  run_on({.field_mode = c.field_mode}, [&] {
    gs_reset_vblank_count();
    m.advance_vblanks(c.vblanks_before);
    const u64 before = m.clock().vblanks();
    gs_flip(1);
    EXPECT_EQ(m.clock().vblanks() - before, c.waited);
    EXPECT_EQ(gs_get_vblank_count(), 0u);
  });
}

INSTANTIATE_TEST_SUITE_P(Gs, FlipPacing,
                         ::testing::Values(PacingCase{"Late", 1, 3, 0}, PacingCase{"RightAfterReset", 1, 0, 1},
                                           PacingCase{"FieldModeAfterReset", 0, 0, 2},
                                           PacingCase{"FieldModeHalfway", 0, 1, 1}),
                         case_name);

TEST_F(GsTest, WaitVblanksWaitsOneMoreThanAsked) {
  run_on_pal([&] {
    for (int n : {0, 2}) {
      const u32 count = gs_get_vblank_count();
      const u64 before = m.clock().vblanks();
      gs_wait_vblanks(n);
      EXPECT_EQ(m.clock().vblanks() - before, static_cast<u64>(n + 1)) << "n = " << n;
      EXPECT_EQ(gs_get_vblank_count(), count + static_cast<u32>(n + 1)) << "the counter is not reset";
    }
  });
}

TEST_F(GsTest, ClearBothBuffersPaintsBothAndKeepsTheDisplayedOne) {
  run_on_pal([&] {
    gs_clear_both_buffers(0x80336699);
    EXPECT_EQ(gs_get_displayed_buffer(), 0);
  });
  for (u32 base : {0u, 0xa0000u})
    for (u32 offset : {0u, (255u * 640 + 639) * 4}) {
      u32 v;
      std::memcpy(&v, m.gs().local_memory() + base + offset, 4);
      EXPECT_EQ(v, 0x80336699u) << "buffer at " << base << ", byte " << offset;
    }
}

}  // namespace
}  // namespace gs_test
