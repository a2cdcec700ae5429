// The machine's GS: GIF parsing, drawing into local memory, the display
// read-out and PNG frames. Packets go straight into gif_transfer.
#include "machine/gs/gs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "kernel/gs_registers.h"
#include "kernel/registers.h"
#include "machine/gs/display_rows.h"
#include "machine/machine.h"
#include "tests/machine/gif_stream.h"

namespace {

using namespace gs_machine_test;

TEST_F(GsTest, SpritesCoverLeftAndTopEdgesButNotRightAndBottom) {
  struct Case {
    int x0, y0, x1, y1;      // 12.4 corners
    int px0, py0, px1, py1;  // covered pixels, inclusive
  } cases[] = {
      {32, 48, 96, 80, 2, 3, 5, 4},   // whole pixels
      {96, 80, 32, 48, 2, 3, 5, 4},   // corners swapped
      {40, 48, 104, 56, 3, 3, 6, 3},  // fractional: centres at 3..6, 3
  };
  for (const Case& c : cases) {
    std::memset(gs.local_memory(), 0, 64 * 64 * 4);
    send(Stream().reglist({{GS_PRIM, 6}, {GS_RGBAQ, kRed}, {GS_XYZ2, xyz(c.x0, c.y0)}, {GS_XYZ2, xyz(c.x1, c.y1)}}));
    std::set<std::pair<int, int>> want;
    for (int y = c.py0; y <= c.py1; ++y)
      for (int x = c.px0; x <= c.px1; ++x) want.insert({x, y});
    EXPECT_EQ(lit(), want) << "sprite " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    EXPECT_EQ(pixel(c.px0, c.py0), kRed);
  }
}

TEST_F(GsTest, LinesDrawTheFirstEndButNotTheLast) {
  using P = std::set<std::pair<int, int>>;
  struct Case {
    int x0, y0, x1, y1;  // 12.4
    P want;
  } cases[] = {
      {16, 16, 80, 16, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {80, 16, 16, 16, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
      {0, 0, 48, 48, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 0, 16, 64, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},   // y-major, halves round toward +x
      {16, 0, 0, 64, {{1, 0}, {1, 1}, {1, 2}, {0, 3}}},   // y-major toward -x
      {0, 32, 64, 16, {{0, 2}, {1, 2}, {2, 2}, {3, 1}}},  // x-major toward -y, halves round toward +y
      {64, 48, 0, 0, {{4, 3}, {3, 2}, {2, 2}, {1, 1}}},   // backward both ways
      {8, 0, 56, 0, {{1, 0}, {2, 0}, {3, 0}}},            // fractional ends
      {-48, 32, 48, 32, {{0, 2}, {1, 2}, {2, 2}}},        // clipped by the scissor
      {32, 32, 32, 32, {}},                               // zero length
  };
  for (const Case& c : cases) {
    std::memset(gs.local_memory(), 0, 64 * 64 * 4);
    send(Stream().reglist(
        {{GS_PRIM, 1}, {GS_RGBAQ, kRed}, {GS_XYZ2, xyz(c.x0, c.y0)}, {GS_RGBAQ, kRed}, {GS_XYZ2, xyz(c.x1, c.y1)}}));
    EXPECT_EQ(lit(), c.want) << "line " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
  }
}

TEST_F(GsTest, LinesDrawTheSameOnTheFastAndTheGeneralPaths) {
  // Random lines, fractional and reaching past the scissor, drawn three
  // ways: as whole line packets, register by register (logging turns the
  // whole-packet path off), and through the pixel stage (blending that
  // keeps the source colour).
  Stream lines;
  std::uint32_t seed = 7;
  auto next = [&seed](int n) { return int((seed = seed * 1664525 + 1013904223) >> 8) % n; };
  for (int i = 0; i < 300; ++i) {
    std::uint64_t colour = 0x80000000 | (i + 1);
    lines.reglist({{GS_PRIM, 1},
                   {GS_RGBAQ, colour},
                   {GS_XYZ2, xyz(next(1280) - 256, next(1280) - 256)},
                   {GS_RGBAQ, colour},
                   {GS_XYZ2, xyz(next(1280) - 256, next(1280) - 256)}});
  }
  // And long ones inside the scissor, odd and even in length, which are
  // walked from both ends; half of them between pixel centres, where the
  // exact line passes halfway between two pixels.
  for (int i = 0; i < 400; ++i) {
    std::uint64_t colour = 0x80000000 | (i + 1000);
    auto end = [&] { return i % 2 ? xyz(next(1008), next(1008)) : xy_px(next(63), next(63)); };
    lines.reglist({{GS_PRIM, 1}, {GS_RGBAQ, colour}, {GS_XYZ2, end()}, {GS_RGBAQ, colour}, {GS_XYZ2, end()}});
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<machine::Gs::TransferWork> work;  // and the pixels each way counted
  for (int way = 0; way < 3; ++way) {
    std::memset(gs.local_memory(), 0, 64 * 64 * 4);
    gs.log_registers(way == 1);
    Stream s;
    if (way == 2) {
      s.ad({{GS_ALPHA_1, 0xa8 | 0x80ull << 32}});  // Cs * 1.0 + 0
      for (std::size_t i = 2; i < lines.w.size(); i += 8) lines.w[i] |= GS_PRIM_ABE;
    }
    gs.take_work();
    send(s.append(lines));
    gs.gif_transfer_end(7);
    work.push_back(gs.take_work().at(0));
    pictures.emplace_back(gs.local_memory(), gs.local_memory() + 64 * 64 * 4);
  }
  EXPECT_EQ(work[0].primitives, 700u);
  EXPECT_GT(work[0].pixels, 4000u);
  EXPECT_EQ(work[1], work[0]) << "register by register";
  EXPECT_EQ(work[2], work[0]) << "through the pixel stage";
  EXPECT_GT(std::count_if(pictures[0].begin(), pictures[0].end(), [](std::uint8_t b) { return b; }), 500);
  EXPECT_TRUE(pictures[0] == pictures[1]) << "register by register";
  EXPECT_TRUE(pictures[0] == pictures[2]) << "through the pixel stage";
}

TEST_F(GsTest, ShortLinesBetweenPixelCentresDrawAsTheGeneralPathDoes) {
  // Every extent up to 12 pixels each way, from the middle and from pixels
  // where the line leaves the scissor, each line alone: once as a line
  // packet and once through the pixel stage. A scissor with its corners
  // swapped holds nothing; an offset of half a pixel moves the ends off the
  // pixel centres; a frame twice as wide moves the rows apart.
  constexpr std::uint64_t kWhole = 63ull << 16 | 63ull << 48;
  constexpr int kBytes = 128 * 64 * 4;
  struct Start {
    int x, y;
    std::uint64_t scissor;
    int offset_x16 = 0;  // added to the offset, 12.4
    std::uint64_t fbw = 1;
  } starts[] = {{32, 32, kWhole},
                {1, 62, kWhole},
                {62, 1, kWhole},
                {10, 10, 20 | 5ull << 16 | 20ull << 32 | 5ull << 48},
                {32, 32, kWhole, 8},
                {32, 32, kWhole, 0, 2}};
  int lit_pixels = 0;
  for (const Start& st : starts)
    for (int dy = -12; dy <= 12; ++dy)
      for (int dx = -12; dx <= 12; ++dx) {
        std::vector<std::uint8_t> pictures[2];
        for (int way = 0; way < 2; ++way) {
          std::memset(gs.local_memory(), 0, kBytes);
          Stream s;
          s.ad({{GS_FRAME_1, st.fbw << 16},
                {GS_SCISSOR_1, st.scissor},
                {GS_XYOFFSET_1, std::uint64_t(kOfx * 16 + st.offset_x16) | std::uint64_t(kOfy * 16) << 32},
                {GS_ALPHA_1, 0xa8 | 0x80ull << 32}});  // Cs * 1.0 + 0
          s.reglist({{GS_PRIM, way ? 1 | GS_PRIM_ABE : 1},
                     {GS_RGBAQ, kRed},
                     {GS_XYZ2, xy_px(st.x, st.y)},
                     {GS_RGBAQ, kRed},
                     {GS_XYZ2, xy_px(st.x + dx, st.y + dy)}});
          gs.take_work();
          send(s);
          gs.gif_transfer_end(1);
          pictures[way].assign(gs.local_memory(), gs.local_memory() + kBytes);
          // The GS counts the pixels it lit: each once, red.
          ASSERT_EQ(gs.take_work().at(0).pixels, std::count(pictures[way].begin(), pictures[way].end(), 0xff))
              << "way " << way << " from " << st.x << "," << st.y << " by " << dx << "," << dy;
        }
        lit_pixels += static_cast<int>(std::count(pictures[0].begin(), pictures[0].end(), 0xff));
        ASSERT_TRUE(pictures[0] == pictures[1]) << "from " << st.x << "," << st.y << " by " << dx << "," << dy;
      }
  EXPECT_GT(lit_pixels, 2 * 5200) << "the lines from the middle light 5200 pixels each time";
}

TEST_F(GsTest, TrianglesFillTopLeftAndShareEdgesWithoutOverlap) {
  std::set<std::pair<int, int>> want;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x + y < 4; ++x) want.insert({x, y});
  for (auto [bx, by, cx, cy] : {std::array{4, 0, 0, 4}, std::array{0, 4, 4, 0}}) {  // both windings
    std::memset(gs.local_memory(), 0, 64 * 64 * 4);
    send(Stream().reglist(
        {{GS_PRIM, 3}, {GS_RGBAQ, kRed}, {GS_XYZ2, xy_px(0, 0)}, {GS_XYZ2, xy_px(bx, by)}, {GS_XYZ2, xy_px(cx, cy)}}));
    EXPECT_EQ(lit(), want);
  }

  // Two halves of a 4 x 4 square drawn additively: every pixel exactly once.
  std::memset(gs.local_memory(), 0, 64 * 64 * 4);
  Stream s;
  s.ad({{GS_ALPHA_1, 0x68 | 0x80ull << 32}});  // Cs * FIX(1.0) + Cd
  s.reglist({{GS_PRIM, 3 | GS_PRIM_ABE},
             {GS_RGBAQ, 0x10},
             {GS_XYZ2, xy_px(0, 0)},
             {GS_XYZ2, xy_px(4, 0)},
             {GS_XYZ2, xy_px(4, 4)}});
  s.reglist({{GS_PRIM, 3 | GS_PRIM_ABE},
             {GS_RGBAQ, 0x10},
             {GS_XYZ2, xy_px(0, 0)},
             {GS_XYZ2, xy_px(4, 4)},
             {GS_XYZ2, xy_px(0, 4)}});
  send(s);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel(x, y), x < 4 && y < 4 ? 0x10u : 0u) << x << "," << y;

  // Gouraud: halfway along an edge the colour is halfway between its ends.
  send(Stream().reglist({{GS_PRIM, 3 | GS_PRIM_IIP},
                         {GS_RGBAQ, 0},
                         {GS_XYZ2, xy_px(0, 8)},
                         {GS_RGBAQ, 160},
                         {GS_XYZ2, xy_px(8, 8)},
                         {GS_RGBAQ, 0},
                         {GS_XYZ2, xy_px(0, 16)}}));
  EXPECT_EQ(pixel(4, 8), 80u);
}

TEST_F(GsTest, OffsetAndScissorPlacePixelsOfEachContext) {
  // Context 2: a buffer at 8192, another offset and a small scissor.
  Stream s;
  s.ad({{GS_FRAME_2, 1 | 1ull << 16},
        {GS_XYOFFSET_2, 16ull * 16 | 32ull * 16 << 32},
        {GS_SCISSOR_2, 2 | 5ull << 16 | 1ull << 32 | 3ull << 48}});
  // Window pixel (x, y) of context 2 is XYZ (x + 16, y + 32).
  s.reglist({{GS_PRIM, 6 | GS_PRIM_CTXT},
             {GS_RGBAQ, kRed},
             {GS_XYZ2, 16 * 16 | (32 * 16) << 16},
             {GS_XYZ2, 26 * 16 | (42 * 16) << 16}});
  send(s);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(pixel(x, y, 8192), x >= 2 && x <= 5 && y >= 1 && y <= 3 ? kRed : 0u);
  EXPECT_EQ(pixel(2, 1), 0u) << "context 1's buffer untouched";

  // PRMODECONT 0: attributes (here the context) come from PRMODE.
  send(Stream()
           .ad({{GS_PRMODECONT, 0}, {GS_PRMODE, 0}})
           .reglist({{GS_PRIM, 6 | GS_PRIM_CTXT}, {GS_RGBAQ, kRed}, {GS_XYZ2, xy_px(0, 0)}, {GS_XYZ2, xy_px(1, 1)}}));
  EXPECT_EQ(pixel(0, 0), kRed);
}

TEST_F(GsTest, BlendingMixesPerChannelAndClamps) {
  struct Case {
    std::uint64_t alpha;
    std::uint32_t src, dst, want;
  } cases[] = {
      {0x4000000044, 0x80ff0000, 0x00000040, 0x80ff0000},          // source over destination, alpha 1.0
      {0x4000000044, 0x40ff0000, 0x00000040, 0x407f0020},          // alpha 0.5
      {0x68 | 0xffull << 32, 0x800000c8, 0x00000040, 0x800000ff},  // Cs * FIX + Cd clamps at 255
      {0x62 | 0x80ull << 32, 0x800000c8, 0x00000040, 0x80000000},  // Cd - Cs clamps at 0
      {0x98, 0x800000c8, 0x40000040, 0x80000064},                  // Cs * Ad
  };
  for (const Case& c : cases) {
    send(sprite(c.dst, 0, 0, 1, 1));
    send(Stream().ad({{GS_ALPHA_1, c.alpha}}).append(sprite(c.src, 0, 0, 1, 1, GS_PRIM_ABE)));
    EXPECT_EQ(pixel(0, 0), c.want) << std::hex << "ALPHA " << c.alpha << " src " << c.src << " dst " << c.dst;
  }
}

TEST_F(GsTest, DepthTestComparesAndWritesUnlessMasked) {
  constexpr std::uint32_t kZ = 16384;  // depth buffer after the 64 x 64 frame
  struct Case {
    int zpsm, ztst;
    bool zmsk;
    std::uint32_t old_z, z;
    bool drawn;
    std::uint32_t z_after;
  } cases[] = {
      {0, 0, false, 100, 200, false, 100},  // never
      {0, 1, false, 100, 50, true, 50},     // always
      {0, 2, false, 100, 100, true, 100},   // greater or equal
      {0, 2, false, 100, 99, false, 100},
      {0, 3, false, 100, 100, false, 100},  // greater
      {0, 3, false, 100, 101, true, 101},
      {0, 3, true, 100, 101, true, 100},            // ZMSK: tested, not written
      {2, 3, false, 0x100, 0x12345, true, 0xffff},  // Z16 clamps to its range
  };
  for (const Case& c : cases) {
    std::memset(gs.local_memory(), 0, 64 * 64 * 8);
    std::memcpy(gs.local_memory() + kZ, &c.old_z, c.zpsm == 2 ? 2 : 4);
    Stream s;
    s.ad({{GS_ZBUF_1, kZ / 8192 | std::uint64_t(c.zpsm) << 24 | std::uint64_t(c.zmsk) << 32},
          {GS_TEST_1, 1ull << 16 | std::uint64_t(c.ztst) << 17}});
    s.append(sprite(kRed, 0, 0, 1, 1, 0, c.z));
    send(s);
    std::uint32_t z = 0;
    std::memcpy(&z, gs.local_memory() + kZ, c.zpsm == 2 ? 2 : 4);
    EXPECT_EQ(pixel(0, 0), c.drawn ? kRed : 0u) << "ztst " << c.ztst << " old " << c.old_z << " new " << c.z;
    EXPECT_EQ(z, c.z_after) << "ztst " << c.ztst << " old " << c.old_z << " new " << c.z;
  }
}

// A triangle far larger than the frame has weights near 2^32, so depth
// times weight needs more than 64 bits; the interpolated depth must still
// come out exact, textured or not.
TEST_F(GsTest, HugeTrianglesInterpolateDepthExactly) {
  constexpr std::uint32_t kZ = 16384;  // depth buffer after the 64 x 64 frame
  constexpr std::uint64_t kTex0 = 0x100 | 1ull << 14 | 3ull << 26 | 3ull << 30 | 1ull << 35;  // 8 x 8 at 64 KiB
  for (std::uint64_t attr : {std::uint64_t{0}, std::uint64_t{GS_PRIM_TME | 1u << 8}})
    for (std::uint32_t z : {0xffffffffu, 0x80000001u, 0xfffe0001u, 1u}) {
      std::memset(gs.local_memory(), 0, 64 * 64 * 8);
      send(Stream()
               .ad({{GS_ZBUF_1, kZ / 8192}, {GS_TEST_1, 1ull << 16 | 1ull << 17}, {GS_TEX0_1, kTex0}})
               .reglist({{GS_PRIM, 3 | attr},
                         {GS_RGBAQ, kRed},
                         {GS_XYZ2, xy_px(-1000, -1000, z)},
                         {GS_XYZ2, xy_px(3000, -1000, z)},
                         {GS_XYZ2, xy_px(-1000, 2000, z)}}));
      for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{17, 40}, std::pair{63, 63}}) {
        EXPECT_EQ(pixel(x, y, kZ), z) << std::hex << "z " << z << " attr " << attr << " at " << std::dec << x << "," << y;
      }
    }
}

TEST_F(GsTest, PixelFormatsAndWriteMaskStoreTheirBytes) {
  struct Case {
    std::uint64_t psm, fbmsk;
    std::vector<std::uint8_t> want;  // bytes of pixels 0..2 after drawing pixel 1
  } cases[] = {
      {0x00, 0, {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x80, 0, 0, 0, 0}},
      {0x00, 0xff00ff00, {0, 0, 0, 0, 0x11, 0, 0x33, 0, 0, 0, 0, 0}},
      {0x01, 0, {0, 0, 0, 0x11, 0x22, 0x33, 0, 0, 0}},
      {0x02, 0, {0, 0, 0x82, 0x98, 0, 0}},  // R 0x11>>3 | G 0x22>>3 << 5 | B 0x33>>3 << 10 | A bit 15
  };
  for (const Case& c : cases) {
    std::memset(gs.local_memory(), 0, 64);
    send(Stream().ad({{GS_FRAME_1, 1ull << 16 | c.psm << 24 | c.fbmsk << 32}}).append(sprite(0x80332211, 1, 0, 2, 1)));
    std::vector<std::uint8_t> got(gs.local_memory(), gs.local_memory() + c.want.size());
    EXPECT_EQ(got, c.want) << "psm " << c.psm << " fbmsk " << c.fbmsk;
  }
}

TEST_F(GsTest, RegisterLogHoldsEveryWriteInOrderButNoNops) {
  gs.log_registers(true);
  send(Stream().ad({{GS_TEXFLUSH, 1}}).reglist({{GS_PRIM, 6}, {GS_RGBAQ, kRed}, {GS_XYZ2, xy_px(0, 0)}}));
  std::vector<machine::GsRegWrite> want = {{GS_TEXFLUSH, 1}, {GS_PRIM, 6}, {GS_RGBAQ, kRed}, {GS_XYZ2, xy_px(0, 0)}};
  EXPECT_EQ(gs.register_log(), want);
}

TEST_F(GsTest, PacketsSplitAcrossTransfersGiveTheSameResult) {
  Stream s;
  s.ad({{GS_RGBAQ, 0x80404040}, {GS_PRIM, 6}, {GS_XYZ2, xy_px(0, 0)}, {GS_XYZ2, xy_px(20, 10)}});
  for (int i = 0; i < 8; ++i)
    s.reglist(
        {{GS_PRIM, 1}, {GS_RGBAQ, kRed + i}, {GS_XYZ2, xy_px(i, 0)}, {GS_RGBAQ, kRed}, {GS_XYZ2, xy_px(i + 9, 9)}});
  s.reglist({{GS_PRIM, 3},
             {GS_RGBAQ, 0x80ff0000},
             {GS_XYZ2, xy_px(10, 0)},
             {GS_XYZ2, xy_px(18, 0)},
             {GS_XYZ2, xy_px(10, 8)}});
  gs.log_registers(true);
  send(s);
  const auto log = gs.register_log();
  const std::vector<std::uint8_t> picture(gs.local_memory(), gs.local_memory() + 64 * 64 * 4);
  for (std::size_t piece : {1, 3, 7}) {
    std::memset(gs.local_memory(), 0, picture.size());
    gs.log_registers(true);
    auto r = m.run([&] {
      for (std::size_t at = 0; at < s.qwords(); at += piece)
        gs.gif_transfer(s.bytes() + at * 16, std::min(piece, s.qwords() - at));
    });
    ASSERT_EQ(r.kind, machine::StopKind::returned) << r.message;
    EXPECT_EQ(gs.register_log(), log) << "pieces of " << piece;
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), gs.local_memory())) << "pieces of " << piece;
  }
}

TEST_F(GsTest, ImageTransfersStoreRowsOfTheRectangle) {
  struct Case {
    std::uint64_t psm, dbw;
    int x, y, w, h;
    std::vector<std::pair<int, std::uint8_t>> want;  // byte address, value
  } cases[] = {
      // 32-bit: pixel (1, 1) of a 128-wide buffer at byte 516; the second row starts at (1, 2).
      {0x00, 2, 1, 1, 2, 2, {{516, 0x10}, {520, 0x14}, {1028, 0x18}, {1032, 0x1c}, {512, 0}}},
      // 4-bit, 3 x 2: nibbles 0 1 1 | 1 2 1, the even pixel low.
      {0x14, 2, 0, 0, 3, 2, {{0, 0x10}, {1, 0x01}, {64, 0x21}, {65, 0x01}}},
      // A 64-wide buffer is stored block by block: the four pixels around
      // (8, 8) lie in blocks 0, 1, 2, 3 (8 x 8 pixels each at 32 bits)...
      {0x00, 1, 7, 7, 2, 2, {{252, 0x10}, {480, 0x14}, {540, 0x18}, {768, 0x1c}}},
      // ... and around (16, 8) in blocks 0, 2, 1, 3 (16 x 8 at 16 bits).
      {0x02, 1, 15, 7, 2, 2, {{254, 0x10}, {736, 0x12}, {286, 0x14}, {768, 0x16}}},
  };
  for (const Case& c : cases) {
    std::memset(gs.local_memory(), 0, 4096);
    Stream s;
    s.ad({{GS_BITBLTBUF, c.dbw << 48 | c.psm << 56},
          {GS_TRXPOS, std::uint64_t(c.x) << 32 | std::uint64_t(c.y) << 48},
          {GS_TRXREG, std::uint64_t(c.w) | std::uint64_t(c.h) << 32},
          {GS_TRXDIR, 0}});
    s.tag(1, 2, 1, 0);
    s.w.insert(s.w.end(), {0x1716151413121110, 0x1f1e1d1c1b1a1918});  // bytes 0x10, 0x11, ...
    send(s);
    for (auto [at, v] : c.want)
      EXPECT_EQ(gs.local_memory()[at], v) << "psm " << c.psm << " width " << 64 * c.dbw << " byte " << at;
  }
}

TEST_F(GsTest, ProgramErrorsStopTheMachineWithAMessage) {
  Stream reserved_reg, packed_rgbaq, reglist_ad, image_alone, past_the_end, past_the_end_2, alpha_test, flg3;
  reserved_reg.ad({{0x0b, 0}});
  packed_rgbaq.tag(1, 0, 1, 0x1).w.insert(packed_rgbaq.w.end(), {0, 0});
  reglist_ad.tag(1, 1, 2, 0xe0).w.insert(reglist_ad.w.end(), {0, 0});
  image_alone.tag(1, 2, 1, 0).w.insert(image_alone.w.end(), {0, 0});
  past_the_end.ad({{GS_FRAME_1, 511 | 1ull << 16}}).append(sprite(kRed, 0, 0, 64, 64));
  past_the_end_2
      .ad({{GS_FRAME_2, 510 | 2ull << 16},
           {GS_XYOFFSET_2, std::uint64_t(kOfx * 16) | std::uint64_t(kOfy * 16) << 32},
           {GS_SCISSOR_2, 63ull << 16 | 63ull << 48}})
      .append(sprite(kRed, 0, 0, 64, 64, GS_PRIM_CTXT));
  alpha_test.ad({{GS_TEST_1, 1 | 2 << 1}}).append(sprite(kRed, 0, 0, 1, 1));
  flg3.tag(1, 3, 1, 0);
  struct Case {
    const Stream& s;
    const char* message;
  } cases[] = {
      {reserved_reg, "GS general register 0xb, which does not exist"},
      {packed_rgbaq, "PACKED GIF descriptor 0x1 is not supported"},
      {reglist_ad, "REGLIST GIF packet with an A+D descriptor"},
      {image_alone, "IMAGE data arrived with no host-to-local transfer"},
      {past_the_end, "reaches past the end of GS local memory"},
      {past_the_end_2, "with FRAME 0x201fe reaches past the end"},  // the second context's own FRAME
      {alpha_test, "alpha test"},
      {flg3, "FLG 3"},
  };
  for (const Case& c : cases) {
    auto r = run(c.s);
    EXPECT_EQ(r.kind, machine::StopKind::fault);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    gs.write(GS_CSR, 1 << 9, 8);  // reset the GS for the next case
    SetUp();
  }
}

TEST_F(GsTest, CsrReportsVsyncFieldAndResets) {
  gs.set_crt(true, 3, true);
  m.advance_vblanks(1);
  std::uint64_t csr = gs.read(GS_CSR, 8);
  EXPECT_TRUE(csr & 8) << "VSINT set";
  gs.write(GS_CSR, 8, 8);
  EXPECT_FALSE(gs.read(GS_CSR, 8) & 8) << "VSINT cleared by writing 1";
  m.advance_vblanks(1);
  EXPECT_NE(gs.read(GS_CSR, 8) & 0x2000, csr & 0x2000) << "FIELD toggles";

  // RESET drops the drawing registers and the half-received packet.
  Stream half;
  half.tag(3, 0, 1, 0xe).w.insert(half.w.end(), {0, GS_FRAME_2});
  send(half);
  gs.write(GS_CSR, 1 << 9, 8);
  EXPECT_EQ(gs.general_register(GS_FRAME_1), 0u);
  send(Stream().ad({{GS_FRAME_1, 5}}));
  EXPECT_EQ(gs.general_register(GS_FRAME_1), 5u) << "the next tag is read as a tag";
}

// The demo's display: PAL interlaced frame mode, both circuits on one
// 640 x 256 buffer, circuit 2 one raster line lower, mixed at ALP 0x7f.
class ReadOutTest : public GsTest {
 protected:
  void SetUp() override {
    gs.set_crt(true, 3, true);
    gs.write(GS_PMODE, 0x7f27, 8);
    gs.write(GS_DISPFB1, 0x1400, 8);
    gs.write(GS_DISPFB2, 0x1400, 8);
    gs.write(GS_DISPLAY1, 0x1ff9ff0184626c, 8);
    gs.write(GS_DISPLAY2, 0x1ff9ff0184726c, 8);
  }
  void fill_line(int y, std::uint32_t colour) {
    for (int x = 0; x < 640; ++x) std::memcpy(gs.local_memory() + (y * 640 + x) * 4, &colour, 4);
  }
  // Count of picture pixels in rows [r0, r1) whose channels differ from v.
  int differing(const machine::TvPicture& p, int r0, int r1, std::uint8_t v) {
    int n = 0;
    for (int i = r0 * p.width * 3; i < r1 * p.width * 3; ++i) n += p.rgb[i] != v;
    return n;
  }
  machine::TvPicture picture;
};

TEST_F(ReadOutTest, UniformBufferShowsEverywhereButTheHalfBrightTopLine) {
  std::memset(gs.local_memory(), 253, 640 * 256 * 4);
  gs.read_out(picture);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 512);
  EXPECT_EQ(differing(picture, 0, 1, 126), 0) << "circuit 2 shows nothing on the first line";
  EXPECT_EQ(differing(picture, 1, 512, 253), 0);
}

TEST_F(ReadOutTest, NeighbouringBufferLinesMixOnEveryOtherRasterLine) {
  fill_line(0, 0xff);  // red line, black line below
  std::uint32_t white = 0xffffffff;
  std::memcpy(gs.local_memory() + (2 * 640 + 639) * 4, &white, 4);
  gs.read_out(picture);
  EXPECT_EQ(picture.pixel(0, 0)[0], 127);  // line 0, nothing
  EXPECT_EQ(picture.pixel(0, 1)[0], 255);  // line 0 twice
  EXPECT_EQ(picture.pixel(0, 2)[0], 128);  // line 1 over line 0
  EXPECT_EQ(picture.pixel(0, 3)[0], 0);    // line 1 twice
  EXPECT_EQ(picture.pixel(639, 5)[1], 255) << "buffer column 639 is the last TV column";
  EXPECT_EQ(picture.pixel(638, 5)[1], 0);
}

TEST_F(ReadOutTest, FixedAlphaMixesAsPixelAlphaOfTheSameWeight) {
  // Random colours with alpha 0x40, which weighs 0x80 when mixing by pixel
  // alpha, as ALP 0x80 does: the two ways of mixing give one picture.
  std::uint32_t seed = 3;
  for (int i = 0; i < 640 * 256; ++i) {
    std::uint32_t c = ((seed = seed * 1664525 + 1013904223) >> 8) | 0x40000000;
    std::memcpy(gs.local_memory() + i * 4, &c, 4);
  }
  machine::TvPicture by_pixel, fixed, alone;
  gs.write(GS_PMODE, 0x8007, 8);
  gs.read_out(by_pixel);
  gs.write(GS_PMODE, 0x8027, 8);
  gs.read_out(fixed);
  gs.write(GS_PMODE, 0x8025, 8);  // circuit 1 alone
  gs.read_out(alone);
  EXPECT_TRUE(fixed.rgb == by_pixel.rgb);
  EXPECT_FALSE(fixed.rgb == alone.rgb) << "the circuits mix";
}

TEST(ReadOutRows, WideAndPlainFormsGiveTheSameBytes) {
  namespace rows = machine::display_rows;
  if (!rows::wide_available()) GTEST_SKIP() << "the host has no AVX2";
  std::uint32_t seed = 11;
  std::vector<std::uint32_t> a(rows::kColumns), b(rows::kColumns);
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = seed = seed * 1664525 + 1013904223;
    b[i] = seed = seed * 1664525 + 1013904223;
  }
  a[0] = 0xffffffff, b[0] = 0;  // the extremes of every channel
  for (std::uint32_t k : {0u, 1u, 127u, 128u, 200u, 255u}) {
    std::vector<std::uint32_t> plain(rows::kColumns), wide(rows::kColumns);
    rows::mix_fixed_plain(a.data(), b.data(), k, plain.data());
    rows::mix_fixed_wide(a.data(), b.data(), k, wide.data());
    EXPECT_EQ(plain, wide) << "alpha " << k;
  }
  // Bytes around the row stay as they were.
  std::vector<std::uint8_t> plain(3 * rows::kColumns + 8, 0x5a), wide(plain);
  rows::store_rgb_plain(a.data(), plain.data() + 4);
  rows::store_rgb_wide(a.data(), wide.data() + 4);
  EXPECT_EQ(plain, wide);
  EXPECT_EQ(plain[3 * rows::kColumns + 4], 0x5a);
}

TEST_F(ReadOutTest, SingleCircuitShows16BitPixelsWidened) {
  gs.set_crt(true, 2, true);                   // NTSC
  gs.write(GS_PMODE, 0xff25, 8);               // circuit 1 alone
  gs.write(GS_DISPFB1, 10 << 9 | 2 << 15, 8);  // PSMCT16
  std::uint16_t px[2] = {0x7fff, 0x0010};
  std::memcpy(gs.local_memory(), px, sizeof px);
  gs.read_out(picture);
  EXPECT_EQ(picture.height, 448);
  EXPECT_EQ(picture.pixel(0, 0)[2], 248);  // 5-bit channels shifted up by three
  EXPECT_EQ(picture.pixel(1, 0)[0], 128);
  EXPECT_EQ(picture.pixel(1, 0)[1], 0);
}

}  // namespace
