// Drawing state and the packet words of every primitive.
#include <functional>

#include "gs/gs_draw.h"
#include "tests/program/gs/gs_fixture.h"

namespace gs_test {
namespace {

// What the buffer held before a primitive was written: NOP words keep it.
constexpr u64 kUntouched = 0x5a5a5a5a5a5a5a5a;

// Corners and their XYZ2 words with the PAL drawing offset 0x78006c00.
constexpr u32 kX0 = 0x100, kY0 = 0x200, kX1 = 0x300, kY1 = 0x400, kX2 = 0x500, kY2 = 0x600;
// Each word is z << 32 | (y + 0x7800) << 16 | (x + 0x6c00): kX0 0x100 and kY0 0x200 become 0x6d00
// and 0x7a00, and z 1 lands in bit 32, giving 0x17a006d00.
constexpr u64 kXyz0 = 0x17a006d00, kXyz1 = 0x27c006f00, kXyz2 = 0x37e007100;

// words lists the expected 64-bit words from the packet start, two per quadword, including any
// padding the primitive leaves as kUntouched; u_offset goes to gs_tex_u_offset before drawing.
struct PrimitiveCase {
  const char* name;
  u64 attributes;
  u32 u_offset;
  std::function<void()> draw;
  std::vector<u64> words;
};

class Primitive : public GsTest, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(Primitive, WritesItsPacketAndCountsIt) {
  const PrimitiveCase& c = GetParam();
  run_on_pal([&] {
    // Fills the first 16 quadwords so that a word the primitive skips still reads kUntouched.
    std::fill_n(reinterpret_cast<u64*>(gs_packet.begin), 32, kUntouched);
    gs_set_prim_attr(static_cast<u32>(c.attributes));
    gs_tex_u_offset = c.u_offset;
    c.draw();
  });
  // The cursor must move by exactly the expected quadwords, and the free count must fall by the
  // same number from the 16384 the default buffer holds.
  const auto quadwords = static_cast<long>(c.words.size() / 2);
  EXPECT_EQ(gs_packet.cur - gs_packet.begin, quadwords);
  EXPECT_EQ(gs_packet.qwords_left, 16384 - quadwords);
  const u64* written = reinterpret_cast<const u64*>(gs_packet.begin);
  EXPECT_EQ(std::vector<u64>(written, written + c.words.size()), c.words);
}

// The second word names one register per four bits, lowest first (0 PRIM, 1 RGBAQ, 5 XYZ2, 3 UV, 2
// ST, f NOP), and the top four bits of the first word count them; a trailing NOP pads to whole
// quadwords. In the clear, 640 * 16 = 0x2800 plus 0x6c00 gives x 0x9400, and 256 * 16 plus 0x7800
// gives y 0x8800. Flat shapes send one colour, Gouraud ones one per vertex; textured ones add 0x10
// to the PRIM word, and 0x100 when UV is used.
INSTANTIATE_TEST_SUITE_P(
    Gs, Primitive,
    ::testing::Values(
        PrimitiveCase{"DemoClear",
                      0,
                      0,
                      [] { gs_draw_sprite(0xfffffffffffdfdfd, 0, 0, 640 * 16, 256 * 16, 0); },
                      {0x4400000000008001, 0x5510, 6, 0xfffffffffffdfdfd, 0x78006c00, 0x88009400}},
        PrimitiveCase{"DemoLine",
                      0,
                      0,
                      [] { gs_draw_line(0xffffffffa00000ff, 160, 320, 0, 0xffffffffa00000ff, 480, 640, 0); },
                      {0x6400000000008001, 0xf51510, 1, 0xffffffffa00000ff, 0x79406ca0, 0xffffffffa00000ff,
                       0x7a806de0, kUntouched}},
        PrimitiveCase{"PointWithAttributes",
                      0x40,  // ABE
                      0,
                      [] { gs_draw_point(0x11, kX0, kY0, 1); },
                      {0x4400000000008001, 0xf510, 0x40, 0x11, kXyz0, kUntouched}},
        PrimitiveCase{"FlatTriangle",
                      0,
                      0,
                      [] { gs_draw_triangle(0x11, kX0, kY0, 1, 0x22, kX1, kY1, 2, 0x33, kX2, kY2, 3); },
                      {0x6400000000008001, 0xf55510, 3, 0x11, kXyz0, kXyz1, kXyz2, kUntouched}},
        PrimitiveCase{"GouraudTriangle",
                      0x8,  // IIP
                      0,
                      [] { gs_draw_triangle(0x11, kX0, kY0, 1, 0x22, kX1, kY1, 2, 0x33, kX2, kY2, 3); },
                      {0x8400000000008001, 0xf5151510, 0xb, 0x11, kXyz0, 0x22, kXyz1, 0x33, kXyz2, kUntouched}},
        PrimitiveCase{"FlatTexturedTriangle",
                      0,
                      0,
                      [] {
                        // Each vertex's UV word comes first: U 0x10 and V 0x20 pack as 0x200010,
                        // with V from bit 16.
                        gs_draw_textured_triangle(0x11, kX0, kY0, 1, 0x10, 0x20, 0x22, kX1, kY1, 2, 0x30, 0x40, 0x33,
                                                  kX2, kY2, 3, 0x50, 0x60);
                      },
                      {0x8400000000008001, 0x53535130, 0x113, 0x200010, 0x11, kXyz0, 0x400030, kXyz1, 0x600050,
                       kXyz2}},
        PrimitiveCase{"GouraudTexturedTriangle",
                      0x8,  // IIP
                      0,
                      [] {
                        gs_draw_textured_triangle(0x11, kX0, kY0, 1, 0x10, 0x20, 0x22, kX1, kY1, 2, 0x30, 0x40, 0x33,
                                                  kX2, kY2, 3, 0x50, 0x60);
                      },
                      {0xa400000000008001, 0x5135135130, 0x11b, 0x200010, 0x11, kXyz0, 0x400030, 0x22, kXyz1,
                       0x600050, 0x33, kXyz2}},
        // U values are moved by the bound texture's column offset; V not.
        PrimitiveCase{"TexturedSpriteWithUOffset",
                      0,
                      32,
                      [] { gs_draw_textured_sprite(0x44, kX0, kY0, 0x10, 0x20, kX1, kY1, 0x30, 0x40, 0); },
                      {0x6400000000008001, 0x535310, 0x116, 0x44, 0x200030, 0x7a006d00, 0x400050, 0x7c006f00}},
        // Texturing by S, T, Q: FST is cleared even when the attributes set it.
        PrimitiveCase{"StSprite",
                      0x140,  // FST, ABE
                      0,
                      [] { gs_draw_textured_sprite_st(0x44, kX0, kY0, kX1, kY1, 0, 0.0f, 0.0f, 1.0f, 1.0f); },
                      {0x6400000000008001, 0x525210, 0x56, 0x44, 0, 0x7a006d00, 0x3f8000003f800000, 0x7c006f00}}),
    case_name);

// gs_put_vertex writes the colour in the low word and XYZ2 in the high word of one quadword,
// returns the advanced cursor, and leaves qwords_left as it was.
TEST_F(GsTest, PutVertexAppendsABareVertexUncounted) {
  run_on_pal([&] {
    Quadword* start = gs_packet.cur;
    EXPECT_EQ(gs_put_vertex(0x11, kX0, kY0, 1), start + 1);
    EXPECT_EQ(gs_packet.cur, start + 1);
    EXPECT_EQ(start->lo, 0x11u);
    EXPECT_EQ(start->hi, kXyz0);
    EXPECT_EQ(gs_packet.qwords_left, 16384u);
  });
}

// zbuf is the expected ZBUF write: register 0x4e for context 0 and 0x4f for context 1, with the
// free area's start in 8192-byte pages at the bottom and zpsm from bit 24.
struct ZbufferCase {
  const char* name;
  Screen screen;
  int context;
  u32 zpsm;
  Reg zbuf;
  u32 free_after;
};

class Zbuffer : public GsTest, public ::testing::WithParamInterface<ZbufferCase> {};

TEST_P(Zbuffer, SitsAtTheFreeAreaAndMovesItOn) {
  const ZbufferCase& c = GetParam();
  run_on({.screen = c.screen, .context = c.context}, [&] {
    watch_dma();
    gs_init_zbuffer(0, c.zpsm);
  });
  EXPECT_EQ(gs_log(), (std::vector<Reg>{c.zbuf}));
  EXPECT_EQ(vram_free_start, c.free_after);
  EXPECT_EQ(vram_free_bytes, GS_VRAM_BYTES - c.free_after);
}

// PAL's free area starts at 0x140000, page 0xa0; 640 x 256 x 4 bytes for mode 0 moves it to
// 0x1e0000, 3 bytes for mode 1 to 0x1b8000, and 2 bytes for modes 2 and 6 to 0x190000. NTSC starts
// at 0x118000, page 0x8c.
INSTANTIATE_TEST_SUITE_P(Gs, Zbuffer,
                         ::testing::Values(ZbufferCase{"Pal", kPal, 0, 0, {0x4e, 0xa0}, 0x1e0000},
                                           ZbufferCase{"Ntsc", kNtsc, 0, 0, {0x4e, 0x8c}, 0x1a4000},
                                           ZbufferCase{"Psmz24", kPal, 0, 1, {0x4e, 0x10000a0}, 0x1b8000},
                                           ZbufferCase{"Psmz16Context2", kPal, 1, 2, {0x4f, 0x20000a0}, 0x190000},
                                           ZbufferCase{"Mode6", kPal, 0, 6, {0x4e, 0x60000a0}, 0x190000},
                                           // no depth-sample size for mode 5: nothing reserved
                                           ZbufferCase{"UnknownMode", kPal, 0, 5, {0x4e, 0x50000a0}, 0x140000}),
                         case_name);

// The depth buffer as the GS writes it: a screen-filling sprite drawn
// with the depth test on fills every depth sample, and the free area
// begins right after the last one, for each depth format the GS has.
struct DepthFormatCase {
  const char* name;
  u32 zpsm;
};

class DepthBufferEnd : public GsTest, public ::testing::WithParamInterface<DepthFormatCase> {};

// 0x140000 is the PAL free start before the depth buffer is reserved, so it holds the first
// sample; the 4096 bytes after vram_free_start must stay zero.
TEST_P(DepthBufferEnd, IsWhereTheFreeAreaBegins) {
  const u32 zpsm = GetParam().zpsm;
  run_on_pal([&] {
    gs_init_zbuffer(0, zpsm);
    gs_set_depth_test(1, 1);  // always passes, and writes
    // Corners are in sixteenths of a pixel, and depth 0xffffffff sets every byte of each sample
    // whatever its size.
    gs_draw_sprite(0xff, 0, 0, 640 << 4, 256 << 4, 0xffffffff);
    gs_flush();
  });
  const u8* vram = m.gs().local_memory();
  EXPECT_EQ(vram[0x140000], 0xff) << "the first depth sample";
  EXPECT_EQ(vram[vram_free_start - 1], 0xff) << "the last depth sample ends just before the free area";
  int written_past = 0;
  for (u32 a = vram_free_start; a < vram_free_start + 4096; ++a) written_past += vram[a] != 0;
  EXPECT_EQ(written_past, 0) << "the free area starts past every depth sample";
}

INSTANTIATE_TEST_SUITE_P(Gs, DepthBufferEnd,
                         ::testing::Values(DepthFormatCase{"Psmz32", 0}, DepthFormatCase{"Psmz24", 1},
                                           DepthFormatCase{"Psmz16", 2}),
                         case_name);

TEST_F(GsTest, DrawingStateGoesToTheContextsRegisters) {
  run_on_pal([&] {
    watch_dma();
    gs_set_alpha(0, 1, 0, 1, 0x40);
    gs_set_depth_test(1, 2);
    gs_set_context(1);
    gs_set_alpha(2, 2, 2, 2, 0xff);
    gs_set_depth_test(1, 3);
    gs_set_prim_attr(0x48);  // sends nothing
  });
  // Alpha packs A, B, C and D two bits each from bit 0, with the fixed value from bit 32: 0, 1, 0,
  // 1 gives 0x44 and 2, 2, 2, 2 gives 0xaa. The depth test is 1 << 16 | method << 17, so 2 gives
  // 0x50000 and 3 gives 0x70000. After gs_set_context(1) the same settings go to 0x43 and 0x48
  // instead of 0x42 and 0x47.
  EXPECT_EQ(gs_log(), (std::vector<Reg>{{0x42, 0x4000000044}, {0x47, 0x50000}, {0x43, 0xff000000aa}, {0x48, 0x70000}}));
  EXPECT_EQ(gs_prim_attributes, 0x48u);
}

}  // namespace
}  // namespace gs_test
