// The demo as a whole, observed through the machine: the DMA controller
// reset's register accesses and the pictures the frame loop produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/machine/run_to_end.h"
#include "machine/asset_slots/asset_slots.h"
#include "assets/assets.h"
#include "demo/demo.h"
#include "demo/dma_reset.h"
#include "demo/startup.h"
#include "assets/assets.h"
#include "gs/gs_display.h"
#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/ee/dmac.h"
#include "machine/gs/gs.h"
#include "machine/iop/iop.h"
#include "machine/iop/services.h"
#include "machine/machine.h"
#include "sif/sif_cmd.h"
#include "tests/program/demo/scene_bytes.h"
#include "texture/iif_format.h"

namespace {

using machine::BusAccess;

TEST(DmaReset, WritesTheGlobalRegistersInOrderAndKeepsTheMasks) {
  machine::Machine m;
  run_to_end(m, [&] {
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
    const long box_area = long{b.x1 - b.x0 + 1} * (b.y1 - b.y0 + 1);
    EXPECT_LT(b.drawn * 4, box_area) << "lines, not a red fill: less than a quarter of the box they span";
    // Each buffer line fills two raster lines; circuit 2 adds one below.
    EXPECT_GE(b.x0, 240) << "in the middle of the screen";
    EXPECT_LE(b.x1, 400);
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
    long title_covered = 0;   // red line pixels over the banner's title and credit line (rows 0 to 57)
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
        else if (row < 58) ++r.title_covered;
      }
      // The scene keeps to the middle of the screen, x 240 to 400.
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
    EXPECT_EQ(r.title_covered, 0) << "the scene stays below the credit line";
  }
}

// The banner's credit line, "by Orrin Vastel, dec. 2003" in cells two
// pixels wide and one row tall from banner x 101 and row 48: around its
// letters, 4 pixels and 4 rows out, the TV shows only the letters' colour
// and the night sky behind them, no star to read as part of a letter.
TEST(DemoFrames, CreditLineHasNoStarOnOrBesideItsLetters) {
  machine::Machine m({.frame_limit = 1});
  Recorder rec({1});
  m.add_sink(&rec);
  ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
  const machine::TvPicture& p = rec.frames.at(1);
  long letters = 0, sky = 0, other = 0;
  for (int row = 44; row < 59; ++row)
    for (int x = 97; x < 415; ++x) {
      const std::uint8_t* c = p.pixel(64 + x, 2 * row + 1);
      if (c[0] == 184 && c[1] == 204 && c[2] == 255) ++letters;
      else if (c[0] < 40 && c[1] < 24 && c[2] < 70) ++sky;
      else ++other;
    }
  EXPECT_GT(letters, 500) << "the credit line is there";
  EXPECT_GT(sky, 3000);
  EXPECT_EQ(other, 0) << "stars on or beside the credit's letters";
}

INSTANTIATE_TEST_SUITE_P(Regions, DemoRun,
                         ::testing::Values(RegionCase{machine::Region::pal, 512, 66, 189},
                                           RegionCase{machine::Region::ntsc, 448, 58, 165}),
                         [](const auto& p) { return p.param.region == machine::Region::pal ? "Pal" : "Ntsc"; });

// --- The order of initialisation --------------------------------------------

// What the machine sees the program do, as text: kernel calls with their
// arguments, register writes by register name, and the read of the boot
// ROM's region byte. Other reads (polls of a busy bit) are left out, and so
// are addresses in EE memory, which depend on the build, and the calls of
// interrupt handlers, which follow events rather than the program's order.
std::vector<std::string> program_events(const std::vector<BusAccess>& trace) {
  const std::map<u32, const char*> names = {
      {D_CTRL, "D_CTRL"},       {D_STAT, "D_STAT"},     {D_PCR, "D_PCR"},         {D_SQWC, "D_SQWC"},
      {D_RBSR, "D_RBSR"},       {D_RBOR, "D_RBOR"},     {D2_CHCR, "D2_CHCR"},     {D2_MADR, "D2_MADR"},
      {D2_QWC, "D2_QWC"},       {D2_TADR, "D2_TADR"},   {D5_CHCR, "D5_CHCR"},     {GS_PMODE, "PMODE"},
      {GS_DISPFB1, "DISPFB1"},  {GS_DISPFB2, "DISPFB2"}, {GS_DISPLAY1, "DISPLAY1"}, {GS_DISPLAY2, "DISPLAY2"},
      {GS_EXTWRITE, "EXTWRITE"}, {GS_CSR, "CSR"},        {BOOT_ROM_REGION, "BOOT_ROM_REGION"},
  };
  std::vector<std::string> out;
  for (const BusAccess& a : trace) {
    if (a.width == 0) {
      if (!a.call.starts_with("in handler: ")) out.push_back(a.call);
      continue;
    }
    auto name = names.find(a.addr);
    const std::string reg = name != names.end() ? name->second : machine::hex(a.addr);
    if (!a.write) {
      if (a.addr == BOOT_ROM_REGION) out.push_back("read " + reg);
    } else if (a.addr == D2_MADR || a.addr == D2_TADR) {
      out.push_back(reg);
    } else {
      out.push_back(reg + " = " + machine::hex(a.value));
    }
  }
  return out;
}

// GS general registers as the GIF delivered them, by name.
std::vector<std::string> gs_events(const std::vector<machine::GsRegWrite>& log) {
  const std::map<int, const char*> names = {
      {0x00, "PRIM"},       {0x01, "RGBAQ"},      {0x05, "XYZ2"},     {0x06, "TEX0_1"},
      {0x18, "XYOFFSET_1"}, {0x1a, "PRMODECONT"}, {0x3f, "TEXFLUSH"}, {0x40, "SCISSOR_1"},
      {0x42, "ALPHA_1"},    {0x47, "TEST_1"},     {0x4c, "FRAME_1"},  {0x4e, "ZBUF_1"},
      {0x50, "BITBLTBUF"},  {0x51, "TRXPOS"},     {0x52, "TRXREG"},   {0x53, "TRXDIR"},
  };
  std::vector<std::string> out;
  for (const machine::GsRegWrite& w : log) {
    auto name = names.find(w.reg);
    out.push_back((name != names.end() ? name->second : machine::hex(w.reg)) + std::string(" = ") +
                  machine::hex(w.value));
  }
  return out;
}

// One step of the start-up and initialisation: what the program does on
// the bus and through the kernel, and the GS registers it sends.
struct InitStep {
  const char* name;
  std::vector<std::string> program;
  std::vector<std::string> gs;
};

// Checks that `seen` begins with the steps' events in order, naming the
// first step that differs.
void expect_steps(const std::vector<InitStep>& steps, std::vector<std::string> InitStep::*events,
                  const std::vector<std::string>& seen) {
  std::size_t i = 0;
  for (const InitStep& step : steps)
    for (const std::string& expected : step.*events) {
      if (i >= seen.size()) {
        ADD_FAILURE() << "step " << step.name << ": expected " << expected << ", the trace has ended";
        return;
      }
      if (seen[i] != expected) {
        ADD_FAILURE() << "step " << step.name << ": expected " << expected << " as event " << i << ", saw " << seen[i];
        return;
      }
      ++i;
    }
}

// What the kernel sees of the program's exchanges with the IOP: each RPC
// request in wait mode takes a semaphore (the kernel's lowest free entry,
// number 2 since the loader's is number 1 and each request deletes its
// own), submits the request's data (if any) and its 64-byte packet to the
// IOP's receive area, waits and deletes the semaphore.
class IopTraffic {
 public:
  explicit IopTraffic(machine::Machine& m) : m_(m) {}
  std::vector<std::string> bind() { return exchange("{0x1000, 0x40, 0x44}"); }
  std::vector<std::string> call(u32 service, u32 size) {
    std::string records = "{";
    records += machine::hex(m_.iop().server_buffer(service));
    records += ", " + machine::hex(size) + ", 0x0}, {0x1000, 0x40, 0x44}";
    return exchange(records);
  }

 private:
  std::vector<std::string> exchange(const std::string& records) {
    return {"CreateSema()", "SifSetDma(" + records + ")", "WaitSema(2)", "DeleteSema(2)"};
  }
  machine::Machine& m_;
};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The start-up and the initialisation happen in their fixed order, up to
// the first frame (PAL). A step that moves or goes missing changes what
// the machine sees. Steps that the machine cannot see (loading the scene,
// building the projection) have no events; the pictures test them.
TEST(DemoInit, StepsHappenInOrder) {
  machine::Machine m({.frame_limit = 1});
  m.bus().trace(0, 0xffffffff, true);
  m.gs().log_registers(true);
  machine::RunResult r = m.boot(crt0_start);
  ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;

  IopTraffic iop(m);
  const std::string send[] = {"iFlushCache(0)", "D2_QWC = 0x2", "D2_MADR", "D2_CHCR = 0x101"};
  // Two transfers from the immediate area as DMA chains.
  const std::vector<std::string> two_chains = {"iFlushCache(0)", "D2_QWC = 0x0", "D2_TADR", "D2_CHCR = 0x105",
                                               "iFlushCache(0)", "D2_QWC = 0x0", "D2_TADR", "D2_CHCR = 0x105"};
  const std::vector<InitStep> steps = {
      {"start-up", {"SetupThread(0x80000)", "SetupHeap()", "FlushCache(0)"}, {}},
      // The command layer's start-up handshake, then the RPC layer's.
      {"rpc_init",
       {"FlushCache(0)", "SifSetDChain()", "AddDmacHandler(5)", "_EnableDmac(5)", "SifSetReg(0x80000000, 0x1000)",
        "SifSetReg(0x80000001, " + machine::hex(ee_addr(sif_cmd_state())) + ")", "SifSetDma({0x1000, 0x14, 0x44})",
        "SifSetDma({0x1000, 0x10, 0x44})", "SifSetReg(0x80000002, 0x1)"},
       {}},
      {"host_init", iop.bind(), {}},
      {"dma_reset",
       {"D_STAT = 0xff1f", "D_STAT = 0x0", "D_CTRL = 0x0", "D_PCR = 0x0", "D_SQWC = 0x0", "D_RBSR = 0x0",
        "D_RBOR = 0x0", "D_CTRL = 0x1", "FlushCache(0)"},
       {}},
      {"load_3ds_scene", {}, {}},
      {"sound modules",
       joined({iop.bind(), iop.call(IOP_LOADER_SERVER, 512), iop.call(IOP_LOADER_SERVER, 512)}), {}},
      {"mod_init", joined({iop.bind(), iop.call(MOD_PLAYER_SERVER, 16)}), {}},
      {"mod_load",
       joined({iop.bind(), iop.call(IOP_HEAP_SERVER, 4),
               {"SifSetDma({" + machine::hex(machine::Iop::kHeapBase) + ", " + machine::hex(demo_mod_size) + ", 0x0})",
                "SifDmaStat: done"},
               iop.call(MOD_PLAYER_SERVER, 4)}),
       {}},
      {"mod_play", iop.call(MOD_PLAYER_SERVER, 4), {}},
      {"greeting", iop.call(HOST_PRINT_SERVER, 512), {}},
      {"region", {"read BOOT_ROM_REGION"}, {}},
      {"gs_reset", {"CSR = 0x200"}, {}},
      {"gs_init",
       {"iGsPutIMR(0xff00)", "SetGsCrt(1, 3, 1)", "PMODE = 0xff25", "DISPFB1 = 0x1400", "DISPLAY1 = 0x1ff9ff0184626c",
        "DISPFB2 = 0x1400", "DISPLAY2 = 0x1ff9ff0184726c", "iFlushCache(0)", "D2_QWC = 0xa", "D2_MADR",
        "D2_CHCR = 0x101", "AddIntcHandler(2)", "_EnableIntc(2)"},
       {"FRAME_1 = 0xa0000", "XYOFFSET_1 = 0x780000006c00", "SCISSOR_1 = 0xff0000027f0000", "PRMODECONT = 0x1",
        "PRIM = 0x6", "RGBAQ = 0x0", "XYZ2 = 0x78006c00", "XYZ2 = 0x88009400", "FRAME_1 = 0xa0050"}},
      {"gs_init_zbuffer", {send, send + 4}, {"ZBUF_1 = 0xa0"}},
      {"gs_set_display_blend", {"PMODE = 0x7f27", "EXTWRITE = 0x0"}, {}},
      {"gs_packet_init", {}, {}},
      // Each image and palette goes as one chain from the immediate area.
      {"iif_load banner", two_chains,
       {"BITBLTBUF = 0x13081e0000000000", "TRXPOS = 0x0", "TRXREG = 0x8000000200", "TRXDIR = 0x0", "TEXFLUSH = 0x1",
        "BITBLTBUF = 0x11f0000000000", "TRXPOS = 0x0", "TRXREG = 0x1000000010", "TRXDIR = 0x0", "TEXFLUSH = 0x1"}},
      {"iif_load flash", two_chains,
       {"BITBLTBUF = 0x13061f0400000000", "TRXPOS = 0x0", "TRXREG = 0xf000000140", "TRXDIR = 0x0", "TEXFLUSH = 0x1",
        "BITBLTBUF = 0x1206c00000000", "TRXPOS = 0x0", "TRXREG = 0x1000000010", "TRXDIR = 0x0", "TEXFLUSH = 0x1"}},
      {"mat_vu0_reset", {"vu0_write_fbrst(0x2)"}, {}},
      {"projection", {}, {}},
      {"gs_set_alpha", {send, send + 4}, {"ALPHA_1 = 0x4000000044"}},
      // The first frame: the clear and the wireframe fill the first buffer.
      // The first frame: the banner's texture is bound at once (texture,
      // then palette), ahead of the clear and the wireframe that fill the
      // first buffer.
      {"first frame",
       {send[0], send[1], send[2], send[3], send[0], send[1], send[2], send[3], "iFlushCache(0)", "D2_QWC = 0x3fef"},
       {"TEX0_1 = 0x9e5321e00", "TEX0_1 = 0x2003e009e5321e00", "PRIM = 0x6"}},
  };
  expect_steps(steps, &InitStep::program, program_events(m.bus().traced()));
  expect_steps(steps, &InitStep::gs, gs_events(m.gs().register_log()));
}

// --- The first frame of a hand-made scene ------------------------------------

using scene_bytes::Bytes;
using scene_bytes::Point;

// Boots the demo with `scene` in place of the embedded scene and returns
// the TV picture of frame 1, the first frame the loop draws.
machine::TvPicture first_frame(const Bytes& scene, machine::Region region = machine::Region::pal) {
  asset_replace(*asset_slot("scene"), scene);
  machine::Machine m({.region = region, .frame_limit = 1});
  Recorder rec({1});
  m.add_sink(&rec);
  machine::RunResult r = m.boot(crt0_start);
  asset_restore_all();
  EXPECT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
  return rec.frames.count(1) ? rec.frames.at(1) : machine::TvPicture{};
}

// Pixels (in frame-buffer coordinates) where `a` and `b` differ. A TV line
// shows buffer row y / 2 from read circuit 1 and row (y - 1) / 2 from
// circuit 2, so a changed TV pixel names both rows.
struct Changed {
  int x, row_a, row_b;
};
std::vector<Changed> changed_pixels(const machine::TvPicture& a, const machine::TvPicture& b) {
  std::vector<Changed> out;
  if (a.rgb.size() != b.rgb.size()) return out;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0) out.push_back({x, y / 2, std::max(0, y - 1) / 2});
  return out;
}

struct Pixel {
  double x, y;
};

double distance_to_segment(Pixel p, Pixel a, Pixel b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The first frame's transform worked out by hand (PAL). At spin -3.14 the
// two rotations about X cancel (sincos(3.14): s = 0.0016194, c = -0.9999987)
// and Ry(-3.14) maps (x, y, z) to (c x - s z, y, s x + c z); the scene
// moves 10 away, so w = 10 - (s x + c z). The perspective has f = 5.02772
// and f / aspect = 2.51386 with the integer aspect 2, and the viewport
// scales by 320 and 128 about (320, 128):
//   screen x = 320 + 804.435 x' / w,  screen y = 128 + 643.548 y / w.
constexpr double kSin = -0.0016194, kCos = -0.9999987;
constexpr double kScaleX = 320 * 2.51386, kScaleY = 128 * 5.02772;

// The scene point (in file units, 110 to the scene's unit) that the first
// frame shows at screen position `s`, at depth w = 10.
Point scene_point_at(Pixel s) {
  const double x = (s.x - 320) * 10 / kScaleX, y = (s.y - 128) * 10 / kScaleY;
  // Undo Ry: x' = c x - s z with s x + c z = 0.
  const double norm = kCos * kCos + kSin * kSin;
  return {static_cast<float>(110 * kCos * x / norm), static_cast<float>(110 * y),
          static_cast<float>(110 * -kSin * x / norm)};
}

// Hand-computed corners (by the formula above): the aspect shows in x, the
// tilt and the spin of the first frame (-3.14, before the step) in y and in
// the corner with depth. With aspect 2.5, A would be at x 255.6; with the
// spin already stepped, B would be at y 81.3 and C at (473.7, 210.8).
TEST(DemoFirstFrame, ProjectsTheSceneWithTheIntegerAspectAndTheStartingSpin) {
  struct Case {
    machine::Region region;
    int x0, x1, y0, y1;  // the triangle's extent in buffer pixels
  } cases[] = {
      // A (110, 55, 0) -> (239.5, 160.2), B (0, -110, 550) -> (319.6, 85.1),
      // C (-165, 110, -220) -> (471.1, 208.4).
      {machine::Region::pal, 239, 471, 85, 208},
      // NTSC: y scales by 112 about 112: A y 140.2, B y 74.5, C y 182.4.
      {machine::Region::ntsc, 239, 471, 74, 182},
  };
  const Bytes scene = scene_bytes::one_triangle({110, 55, 0}, {0, -110, 550}, {-165, 110, -220});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region == machine::Region::pal ? "PAL" : "NTSC");
    const machine::TvPicture empty = first_frame(scene_bytes::chunk(0x4D4D, {}), c.region);
    const std::vector<Changed> drawn = changed_pixels(empty, first_frame(scene, c.region));
    ASSERT_FALSE(drawn.empty());
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    for (const Changed& p : drawn) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.row_b), y1 = std::max(y1, p.row_a);
    }
    EXPECT_NEAR(x0, c.x0, 1);
    EXPECT_NEAR(x1, c.x1, 1);
    EXPECT_NEAR(y0, c.y0, 1);
    EXPECT_NEAR(y1, c.y1, 1);
  }
}

// A triangle with one corner off an edge of the screen, near or far (past
// the range of the GS's 16-bit coordinates): every pixel it changes lies on
// one of its edges, and the part of each edge that is on screen is drawn.
TEST(DemoFirstFrame, TriangleWithACornerOffScreenDrawsOnlyItsOwnEdges) {
  struct Case {
    const char* name;
    Pixel off;  // replaces corner 0 of (200, 100), (400, 120), (300, 200)
  } cases[] = {
      {"one pixel left", {-1, 100}}, {"far left", {-3000, 150}}, {"one pixel above", {250, -1}},
      {"far above", {250, -2500}},   {"right", {700, 150}},      {"far right", {3000, 150}},
      {"below", {300, 300}},         {"far below", {300, 3000}}, {"far off two edges", {-4000, -4000}},
  };
  const machine::TvPicture empty = first_frame(scene_bytes::chunk(0x4D4D, {}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pixel corners[3] = {c.off, {400, 120}, {300, 200}};
    Point points[3];
    for (int k = 0; k < 3; ++k) points[k] = scene_point_at(corners[k]);
    const std::vector<Changed> drawn =
        changed_pixels(empty, first_frame(scene_bytes::one_triangle(points[0], points[1], points[2])));
    EXPECT_FALSE(drawn.empty());

    auto near_an_edge = [&](Pixel p, double within) {
      for (int k = 0; k < 3; ++k)
        if (distance_to_segment(p, corners[k], corners[(k + 1) % 3]) <= within) return true;
      return false;
    };
    int stray = 0;
    for (const Changed& p : drawn)
      if (!near_an_edge({double(p.x), double(p.row_a)}, 2) && !near_an_edge({double(p.x), double(p.row_b)}, 2))
        ++stray;
    EXPECT_EQ(stray, 0) << "pixels away from the triangle's edges";

    // Every 4 pixels along each edge, away from the screen's border, some
    // pixel within 2 of it has changed.
    int missing = 0;
    for (int k = 0; k < 3; ++k) {
      const Pixel a = corners[k], b = corners[(k + 1) % 3];
      const int steps = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 4);
      for (int i = 0; i <= steps; ++i) {
        const Pixel p{a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps};
        if (p.x < 3 || p.x > 636 || p.y < 3 || p.y > 252) continue;
        bool found = false;
        for (const Changed& d : drawn)
          if (std::abs(d.x - p.x) <= 2 && std::abs(d.row_a - p.y) <= 2) found = true;
        missing += !found;
      }
    }
    EXPECT_EQ(missing, 0) << "points of the visible edges not drawn";
  }
}

// A corner behind the viewer has no place on the screen: the triangle is
// left out.
TEST(DemoFirstFrame, TriangleWithACornerBehindTheViewerIsLeftOut) {
  const machine::TvPicture empty = first_frame(scene_bytes::chunk(0x4D4D, {}));
  const Point behind = {0, 0, -1320};  // 12 units towards the viewer: w = -2
  const Bytes scene = scene_bytes::one_triangle(behind, scene_point_at({400, 120}), scene_point_at({300, 200}));
  EXPECT_TRUE(changed_pixels(empty, first_frame(scene)).empty());
}

}  // namespace
