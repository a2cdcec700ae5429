// Display set-up: memory layout, read circuits, the first drawing
// environment, vertical-blank counting and the display setters.
#include <cstring>
#include <string>
#include <vector>

#include "tests/program/gs/gs_fixture.h"

namespace gs_test {
namespace {

struct DemoDisplayCase {
  const char* name;
  Screen screen;
  u32 fb1, free_start, offset_y, display_h;
  u64 display1, display2, frame1, scissor, clear_corner;
};

class DemoDisplay : public GsTest, public ::testing::WithParamInterface<DemoDisplayCase> {};

TEST_P(DemoDisplay, LaysOutMemoryAndProgramsTheGs) {
  const DemoDisplayCase& c = GetParam();
  watch(GS_PMODE, GS_CSR + 8);
  run([&] {
    init_display(c.screen);
    EXPECT_FALSE(m.dmac().busy()) << "gs_init returns with the set-up complete";
  });

  const GsDisplay& d = gs_display;
  EXPECT_EQ(d.fb_address[0], 0u);
  EXPECT_EQ(d.fb_address[1], c.fb1);
  EXPECT_EQ(gs_get_vram_free_start(), c.free_start);
  EXPECT_EQ(gs_get_vram_free_bytes(), GS_VRAM_BYTES - c.free_start);
  EXPECT_EQ(d.offset_x, 0x6c00u);
  EXPECT_EQ(d.offset_y, c.offset_y);
  EXPECT_EQ(gs_xy_offset, 0x6c00u | c.offset_y << 16);
  EXPECT_EQ(gs_magh, 3u);
  EXPECT_EQ(d.display_x, 620u);
  EXPECT_EQ(d.display_y, 70u);
  EXPECT_EQ(d.display_w, 2559u);
  EXPECT_EQ(d.display_h, c.display_h);
  EXPECT_EQ(gs_vblanks_per_frame, 1u);
  EXPECT_EQ(gs_prim_attributes, 0u);
  EXPECT_EQ(m.clock().pal(), c.screen.video_mode == 3) << "SetGsCrt's video mode";

  // Reset, then both read circuits on frame buffer 0, circuit 2 a line lower.
  EXPECT_EQ(stores(), (std::vector<Store>{w64(GS_CSR, 0x200), w64(GS_PMODE, 0xff25), w64(GS_DISPFB1, 0x1400),
                                          w64(GS_DISPLAY1, c.display1), w64(GS_DISPFB2, 0x1400),
                                          w64(GS_DISPLAY2, c.display2)}));
  // Frame buffer 0 is cleared, then drawing moves to frame buffer 1.
  EXPECT_EQ(gs_log(), (std::vector<Reg>{{0x4c, 0xa0000},
                                        {0x18, u64{c.offset_y} << 32 | 0x6c00},
                                        {0x40, c.scissor},
                                        {0x1a, 1},
                                        {0x00, 6},
                                        {0x01, 0},
                                        {0x05, 0x6c00u | c.offset_y << 16},
                                        {0x05, c.clear_corner},
                                        {0x4c, c.frame1}}));
  EXPECT_EQ(gs_immediate_area[0].lo, 0x1000000000008009u);
  EXPECT_EQ(gs_frame_shadow, 0xa0000u);
}

INSTANTIATE_TEST_SUITE_P(
    Gs, DemoDisplay,
    ::testing::Values(DemoDisplayCase{"Pal", kPal, 0xa0000, 0x140000, 0x7800, 511, 0x1ff9ff0184626c,
                                      0x1ff9ff0184726c, 0xa0050, 0xff0000027f0000, 0x88009400},
                      DemoDisplayCase{"Ntsc", kNtsc, 0x8c000, 0x118000, 0x7900, 447, 0x1bf9ff0184626c,
                                      0x1bf9ff0184726c, 0xa0046, 0xdf0000027f0000, 0x87009400}),
    case_name);

// Other sizes and modes: magnification, the 640 fallback, the rounding of
// frame buffer 1 to 8192 bytes, and field mode.
struct ModeCase {
  const char* name;
  u32 width, height, psm, field_mode;
  u32 fb1, free_start, magh, display_w, display_h, scissor_x1, vblanks_per_frame;
  u64 dispfb, frame0;
};

class DisplayModes : public GsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DisplayModes, FollowTheSizeAndMode) {
  const ModeCase& c = GetParam();
  watch(GS_DISPFB1, GS_DISPFB1 + 8);
  run([&] {
    gs_set_init_clear(1, 0);
    gs_init(c.width, c.height, c.psm, 3, c.field_mode, 1, 0x9b, 0x46);
  });
  EXPECT_EQ(gs_display.fb_address[1], c.fb1);
  EXPECT_EQ(vram_free_start, c.free_start);
  EXPECT_EQ(gs_magh, c.magh);
  EXPECT_EQ(gs_display.display_w, c.display_w);
  EXPECT_EQ(gs_display.display_h, c.display_h);
  EXPECT_EQ(gs_display.width, c.width);
  EXPECT_EQ(gs_display.scissor_x1, c.scissor_x1);
  EXPECT_EQ(gs_vblanks_per_frame, c.vblanks_per_frame);
  EXPECT_EQ(stores(), std::vector<Store>{w64(GS_DISPFB1, c.dispfb)});
  EXPECT_EQ(gs_frame_shadow, c.frame0);
}

INSTANTIATE_TEST_SUITE_P(
    Gs, DisplayModes,
    ::testing::Values(
        // 600 / 64 = 9 has no magnification: shown as 640 wide (FBW 10), the
        // scissor keeps the width passed in.
        ModeCase{"Width600", 600, 256, 0, 1, 0x96000, 0x12c000, 3, 2559, 511, 599, 1, 0x1400, 0xa0000},
        ModeCase{"Width320", 320, 256, 0, 1, 0x50000, 0xa0000, 7, 2559, 511, 319, 1, 0xa00, 0x50000},
        // 640 x 200 x 3 = 384000 bytes: frame buffer 1 at the next 8192.
        ModeCase{"Psmct24", 640, 200, 1, 1, 385024, 769024, 3, 2559, 399, 639, 1, 0x9400, 0x10a0000},
        // 320 x 241 x 3 = 231360 bytes: frame buffer 1 at 237568 ends at
        // 468928, and the free area starts at the next multiple of 256.
        ModeCase{"Psmct24Height241", 320, 241, 1, 1, 237568, 468992, 7, 2559, 481, 319, 1, 0x8a00, 0x1050000},
        ModeCase{"FieldMode", 640, 256, 0, 0, 0xa0000, 0x140000, 3, 2559, 255, 639, 2, 0x1400, 0xa0000}),
    case_name);

class InitClear : public GsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InitClear, ClearsFrameBufferZeroOnlyWhenAsked) {
  const bool clear = GetParam();
  constexpr u32 kColour = 0x80402010;
  watch_dma();
  run([&] {
    gs_set_init_clear(clear, kColour);
    gs_init(640, 256, 0, 3, 1, 1, 0x9b, 0x46);
  });
  auto pixel = [&](u32 address, u32 x, u32 y) {
    u32 v;
    std::memcpy(&v, m.gs().local_memory() + address + (y * 640 + x) * 4, 4);
    return v;
  };
  const u32 painted = clear ? kColour : 0;
  EXPECT_EQ(pixel(0, 0, 0), painted);
  EXPECT_EQ(pixel(0, 639, 255), painted);
  EXPECT_EQ(pixel(0xa0000, 0, 0), 0u) << "frame buffer 1 is never cleared";

  if (clear) return;
  EXPECT_EQ(gs_immediate_area[0].lo, 0x1000000000008004u);
  EXPECT_EQ(gs_log(), (std::vector<Reg>{{0x4c, 0xa0050}, {0x18, 0x780000006c00}, {0x40, 0xff0000027f0000}, {0x1a, 1}}));
  EXPECT_EQ(gs_frame_shadow, 0xa0050u);
  ASSERT_FALSE(stores().empty());
  EXPECT_EQ(stores()[0], w32(D2_QWC, 5));
}

INSTANTIATE_TEST_SUITE_P(Gs, InitClear, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Clear" : "NoClear"; });

// The video mode reaches the kernel as SetGsCrt(interlace, mode, field or
// frame), each as its low byte, after every GS interrupt source is masked;
// the display is twice the height only for an interlaced frame-mode picture.
struct CrtCase {
  const char* name;
  u32 field_mode, interlace;
  const char* set_gs_crt;
  u32 display_h, vblanks_per_frame;
};

void PrintTo(const CrtCase& c, std::ostream* os) { *os << c.name; }

class CrtModes : public GsTest, public ::testing::WithParamInterface<CrtCase> {};

TEST_P(CrtModes, ReachTheKernelAndSizeTheDisplay) {
  const CrtCase& c = GetParam();
  run([&] {
    m.bus().trace(0, 0, true);  // kernel calls only
    gs_init(640, 256, 0, 3, c.field_mode, c.interlace, 0x9b, 0x46);
  });
  std::vector<std::string> calls;
  for (const machine::BusAccess& a : m.bus().traced()) calls.push_back(a.call);
  EXPECT_EQ(calls, (std::vector<std::string>{"iGsPutIMR(0xff00)", c.set_gs_crt, "iFlushCache(0)", "AddIntcHandler(2)",
                                             "_EnableIntc(2)"}));
  EXPECT_EQ(m.gs().imr(), 0xff00u);
  EXPECT_EQ(gs_display.display_h, c.display_h);
  EXPECT_EQ(gs_vblanks_per_frame, c.vblanks_per_frame);
}

INSTANTIATE_TEST_SUITE_P(Gs, CrtModes,
                         ::testing::Values(CrtCase{"InterlacedFrame", 1, 1, "SetGsCrt(1, 3, 1)", 511, 1},
                                           CrtCase{"ProgressiveFrame", 1, 0, "SetGsCrt(0, 3, 1)", 255, 1},
                                           CrtCase{"InterlacedField", 0, 1, "SetGsCrt(1, 3, 0)", 255, 2},
                                           CrtCase{"ProgressiveField", 0, 0, "SetGsCrt(0, 3, 0)", 255, 2},
                                           // Only the low byte reaches the kernel; the height test
                                           // sees the whole value.
                                           CrtCase{"InterlaceWiderThanAByte", 1, 0x101, "SetGsCrt(1, 3, 1)", 255, 1}),
                         case_name);

// gs_init rewrites the immediate area only once a transfer that may still
// read it has ended: what was sent before arrives unchanged.
TEST_F(GsTest, InitWaitsForATransferInFlight) {
  run([&] {
    gs_send_immediate({{0x44, 0x42}});  // left in flight
    ASSERT_TRUE(m.dmac().busy());
    m.gs().log_registers(true);
    init_display(kPal);
  });
  const std::vector<Reg> log = gs_log();
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log[0], (Reg{0x42, 0x44}));
  EXPECT_EQ(log[1], (Reg{0x4c, 0xa0000}));
}

int later_handler_runs;
s32 count_later(s32) {
  ++later_handler_runs;
  return 0;
}

TEST_F(GsTest, VblankHandlerCountsAndPassesTheInterruptOn) {
  later_handler_runs = 0;
  run([&] {
    init_display(kPal);
    EXPECT_EQ(ee_read_status() & EE_STATUS_EIE, EE_STATUS_EIE);
    EXPECT_EQ(gs_get_vblank_count(), 0u);
    AddIntcHandler(INTC_VBLANK_START, count_later, 0);
    m.advance_vblanks(3);
    EXPECT_EQ(gs_get_vblank_count(), 3u);
    EXPECT_EQ(later_handler_runs, 3) << "the handler must return 0 so the next handler runs";
  });
}

// gs_init shows one read circuit; gs_set_display_blend mixes both or
// returns to that one.
struct BlendCase {
  const char* name;
  int circuit, blend, alpha;
  u64 init_pmode, pmode;
};

class DisplayBlend : public GsTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(DisplayBlend, SetsPmodeAndExtwrite) {
  const BlendCase& c = GetParam();
  run([&] {
    gs_set_output_circuit(c.circuit);
    watch(GS_PMODE, GS_PMODE + 8);
    init_display(kPal);
    EXPECT_EQ(stores(), std::vector<Store>{w64(GS_PMODE, c.init_pmode)});
    watch(GS_PMODE, GS_EXTWRITE + 8);
    gs_set_display_blend(c.blend, c.alpha);
  });
  EXPECT_EQ(stores(), (std::vector<Store>{w64(GS_PMODE, c.pmode), w64(GS_EXTWRITE, 0)}));
}

INSTANTIATE_TEST_SUITE_P(Gs, DisplayBlend,
                         ::testing::Values(BlendCase{"Circuit1ThenBlend", 0, 1, 0x7f, 0xff25, 0x7f27},
                                           // low 8 bits of alpha
                                           BlendCase{"Circuit2ThenBlend", 1, 1, 0x17f, 0xff06, 0x7f27},
                                           BlendCase{"Circuit1ThenNoBlend", 0, 0, 0x7f, 0xff25, 0xff25},
                                           BlendCase{"Circuit2ThenNoBlend", 1, 0, 0x7f, 0xff06, 0xff06}),
                         case_name);

TEST_F(GsTest, DisplayBufferUsesTheStoredWidth) {
  run([&] {
    gs_init(600, 256, 0, 3, 1, 1, 0x9b, 0x46);  // shown with FBW 10
    watch(GS_DISPFB1, GS_EXTWRITE + 8);
    gs_set_display_buffer(1, 1);
    gs_set_context(1);
    gs_set_display_buffer(0, 0);
  });
  // 600 / 64 = 9 here; frame buffer 1 at 0x96000.
  EXPECT_EQ(stores(), (std::vector<Store>{w64(GS_DISPFB1, 0x124b), w64(GS_DISPFB2, 0x124b), w64(GS_EXTWRITE, 0),
                                          w64(GS_DISPFB2, 0x1200), w64(GS_EXTWRITE, 0)}));
}

TEST_F(GsTest, WaitVsyncWaitsForAFreshVerticalSync) {
  watch(GS_CSR, GS_CSR + 8);
  run([&] {
    m.advance_vblanks(1);  // a VSINT is already pending
    const u64 before = m.clock().vblanks();
    gs_wait_vsync();
    EXPECT_EQ(m.clock().vblanks() - before, 1u);
  });
  EXPECT_EQ(stores(), std::vector<Store>{w64(GS_CSR, 8)}) << "the pending event is cleared first";
}

TEST(GsBytesPerPixel, ByPixelMode) {
  const std::pair<int, u32> cases[] = {{0x00, 4}, {0x01, 3}, {0x02, 2}, {0x13, 1}, {0x14, 0}, {0x0a, 0}};
  for (auto [psm, bytes] : cases) EXPECT_EQ(gs_bytes_per_pixel(psm), bytes) << "psm " << psm;
}

}  // namespace
}  // namespace gs_test
