// Image transfer and texture binding: the DMA chains that carry images to
// the GS, what arrives in GS memory, and the TEX0 words of a bind.
#include "texture/gs_texture.h"

#include "kernel/gs_registers.h"
#include "tests/program/texture/texture_fixture.h"
#include "texture/iif_format.h"

namespace texture_test {
namespace {

TEST(ImageBytes, ByModeAndSize) {
  struct Case {
    u16 w, h;
    u8 psm;
    u64 bytes;
  } cases[] = {
      {512, 128, GS_PSMT8, 65536}, {320, 240, GS_PSMT8, 76800}, {16, 16, GS_PSMCT32, 1024},
      {8, 2, GS_PSMCT16, 32},      {3, 3, GS_PSMT4, 4},         {100, 100, 0x1b, 0},
      {65535, 65535, GS_PSMCT32, 65535ull * 65535 * 4},
  };
  for (const Case& c : cases) EXPECT_EQ(gs_image_bytes(c.w, c.h, c.psm), c.bytes) << c.w << " x " << c.h;
}

u64 ref(u64 qwc, const void* p) { return 0x30000000 | qwc | u64{ee_addr(p)} << 32; }
constexpr u64 kEnd = 0x70000000;

// The tag list left in the immediate area: REF to the register packet (the
// later chunks: to their IMAGE GIFtag alone) and to the chunk's pixels, REF
// to the closing TEXFLUSH packet, END.
TEST_F(TextureTest, TagListsDescribeChunksOf256KiB) {
  struct Case {
    u16 w, h;
    std::vector<u64> (*tags)(const u8* src);
    u32 bitbltbufs;
  } cases[] = {
      {512, 128,
       [](const u8* src) {
         return std::vector<u64>{ref(6, gs_immediate_area + 6), ref(4096, src), ref(2, gs_immediate_area + 12), kEnd};
       },
       1},
      {512, 512,
       [](const u8* src) {
         return std::vector<u64>{ref(6, gs_immediate_area + 6), ref(16384, src), ref(2, gs_immediate_area + 12), kEnd};
       },
       1},
      {1024, 512,
       [](const u8* src) {
         return std::vector<u64>{ref(6, gs_immediate_area + 6), ref(16384, src), ref(1, gs_immediate_area + 17),
                                 ref(16384, src + 262144), ref(2, gs_immediate_area + 18), kEnd};
       },
       1},
      {0, 512, [](const u8*) { return std::vector<u64>{ref(2, gs_immediate_area + 6), kEnd}; }, 0},
      // 60 bytes: the last quadword, of which only 12 bytes are the image's,
      // is sent too (an aligned source has the rest of it at hand).
      {20, 3,
       [](const u8* src) {
         return std::vector<u64>{ref(6, gs_immediate_area + 6), ref(4, src), ref(2, gs_immediate_area + 12), kEnd};
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const u32 buffer_width = c.w < 128 ? 128 : c.w;
    DmaBytes src(u32{c.w} * c.h);
    for (u32 i = 0; i < u32{c.w} * c.h; ++i) src.data()[i] = static_cast<u8>(i * 7 + i / 4096);
    run_on_demo_display([&] {
      watch(0, 0);
      gs_upload_image(src.data(), 0, buffer_width, GS_PSMT8, 0, 0, c.w, c.h);
    });
    const std::vector<u64> want = c.tags(src.data());
    std::vector<u64> tags;
    for (std::size_t i = 0; i < want.size(); ++i) tags.push_back(gs_immediate_area[i].lo);
    EXPECT_EQ(tags, want);
    EXPECT_EQ(writes_of(GS_BITBLTBUF).size(), c.bitbltbufs);
    EXPECT_EQ(writes_of(GS_TEXFLUSH), std::vector<u64>{1});
    for (u32 y = 0; y < c.h; ++y)
      EXPECT_EQ(std::memcmp(texture_area() + y * buffer_width, src.data() + y * c.w, c.w), 0) << "row " << y;
  }
}

// A 4-bit image of 65 x 65 texels: 2112 whole bytes and a half, the last
// texel alone in the half byte after 132 whole quadwords.
TEST_F(TextureTest, TheLastTexelOfAnOdd4BitImageArrives) {
  DmaBytes src(65 * 65 / 2 + 1);
  for (u32 i = 0; i < 65 * 65 / 2 + 1; ++i) src.data()[i] = static_cast<u8>(i % 15 + 1) * 0x11;
  run_on_demo_display([&] {
    gs_upload_image(src.data(), 0, 128, GS_PSMT4, 0, 0, 65, 65);
    gs_dma_wait();
  });
  // Texel (64, 64) is texel 4224 of the image, the low half of its byte 2112.
  const u8 want = src.data()[2112] & 0xf;
  EXPECT_EQ(texture_area()[(64 * 128 + 64) / 2] & 0xf, want);
}

// One transfer of the image's rectangle carries all its chunks.
TEST_F(TextureTest, OneTransferCarriesEveryChunk) {
  DmaBytes src(1024 * 512);
  run_on_demo_display([&] {
    watch(0, 0);
    gs_upload_image(src.data(), 0x400, 1024, GS_PSMT8, 0, 0, 1024, 512);
  });
  const u64 dbp = (0x1e0000 + 0x400) / 256;
  EXPECT_EQ(writes_of(GS_BITBLTBUF), (std::vector<u64>{dbp << 32 | 16ull << 48 | 0x13ull << 56}));
  EXPECT_EQ(writes_of(GS_TRXREG), (std::vector<u64>{1024 | 512ull << 32}));
  EXPECT_EQ(writes_of(GS_TRXDIR), (std::vector<u64>{0}));
}

// 320 x 241 at 3 bytes per pixel: frame buffer 1 ends 0xc0 bytes into a
// 256-byte unit. An image sent to the start of the texture area, which the
// GS addresses in 256-byte units, lands past that unit and leaves the
// picture in frame buffer 1 whole.
TEST_F(TextureTest, AnImageAtTheStartOfTheFreeAreaLeavesTheFrameBuffersWhole) {
  constexpr u32 kWidth = 320, kHeight = 241, kFrameBytes = kWidth * kHeight * 3, kBuffer1 = 0x3a000;
  DmaBytes src(64 * 4 * 4);
  std::memset(src.data(), 0xee, 64 * 4 * 4);
  run([&] {
    gs_reset();
    gs_set_init_clear(1, 0);
    gs_init(kWidth, kHeight, GS_PSMCT24, 3, 1, 1, 0x9b, 0x46);
    gs_packet_init(0);
    gs_clear_both_buffers(0x80336699);
    ASSERT_EQ(vram_reset(), 0);
    static Texture t;
    ASSERT_EQ(vram_alloc_texture(&t, GS_PSMCT32, 64, 4), 0);
    gs_upload_texture(&t, src.data());
  });
  ASSERT_EQ(gs_display.fb_address[1], kBuffer1);
  const u8* vram = m.gs().local_memory();
  int changed = 0;
  for (u32 a = kBuffer1; a < kBuffer1 + kFrameBytes; a += 3)
    changed += vram[a] != 0x99 || vram[a + 1] != 0x66 || vram[a + 2] != 0x33;
  EXPECT_EQ(changed, 0) << "pixels of frame buffer 1 not in the clear colour";
  EXPECT_EQ(vram[vram_free_start], 0xee) << "the image starts the texture area";
}

// More than two chunks do not fit one tag list: the image goes as several
// chains, and all of it arrives.
TEST_F(TextureTest, ImagesBeyond512KiBGoInSeveralChains) {
  const u32 bytes = 1024 * 1000;  // three full chunks and a part
  DmaBytes src(bytes);
  for (u32 i = 0; i < bytes; ++i) src.data()[i] = static_cast<u8>(i ^ i >> 9);
  run_on_demo_display([&] {
    watch(0, 0);
    gs_upload_image(src.data(), 0, 1024, GS_PSMT8, 0, 0, 1024, 1000);
  });
  EXPECT_EQ(writes_of(GS_BITBLTBUF).size(), 1u);
  EXPECT_EQ(writes_of(GS_TEXFLUSH), std::vector<u64>{1}) << "one TEXFLUSH, at the end";
  EXPECT_EQ(std::memcmp(texture_area(), src.data(), bytes), 0);
}

// An image narrower than its buffer, of several chunks: every pixel lands
// at its own row and column, across the chunk boundaries.
TEST_F(TextureTest, ChunksOfAnImageNarrowerThanItsBufferLandInPlace) {
  constexpr u32 w = 600, h = 300, buffer = 640;  // 720000 bytes: two full chunks and a part
  DmaBytes src(w * h * 4);
  u32* pixels = reinterpret_cast<u32*>(src.data());
  for (u32 i = 0; i < w * h; ++i) pixels[i] = i;
  run_on_demo_display([&] {
    gs_upload_image(src.data(), 0, buffer, GS_PSMCT32, 0, 0, w, h);
    gs_dma_wait();
  });
  u32 wrong = 0, first_wrong = 0;
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      u32 v;
      std::memcpy(&v, texture_area() + (y * buffer + x) * 4, 4);
      if (v != y * w + x && wrong++ == 0) first_wrong = y * w + x;
    }
  EXPECT_EQ(wrong, 0u) << "first wrong pixel: " << first_wrong % w << ", " << first_wrong / w;
}

TEST_F(TextureTest, PalettesGoAs16x16Or8x2ImagesIntoABufferOneUnitWide) {
  struct Case {
    u16 texture_psm, clut_psm;
    u64 trxreg, nloop;
  } cases[] = {
      {GS_PSMT8, GS_PSMCT32, 16 | 16ull << 32, 64},
      {GS_PSMT4, GS_PSMCT32, 8 | 2ull << 32, 4},
      {GS_PSMT4, GS_PSMCT16, 8 | 2ull << 32, 2},
  };
  for (const Case& c : cases) {
    DmaBytes palette(1024);
    run_on_demo_display([&] {
      Clut clut{};
      ASSERT_EQ(vram_alloc_clut(&clut, c.clut_psm, c.texture_psm), 0);
      watch(D2_CHCR, D2_TADR + 4);
      gs_upload_clut(&clut, palette.data());
    });
    EXPECT_EQ(writes_of(GS_BITBLTBUF), std::vector<u64>{(0x1e0000 / 256ull) << 32 | 1ull << 48 | u64{c.clut_psm} << 56});
    EXPECT_EQ(writes_of(GS_TRXREG), std::vector<u64>{c.trxreg});
    EXPECT_EQ(gs_immediate_area[1].lo, ref(c.nloop, palette.data())) << "pixels of the palette";
  }
}

// The demo's banner at block 0 with its palette at block 256.
TEST_F(TextureTest, BindingSendsTheTextureHalfThenTheWholeTex0) {
  run_on_demo_display([&] {
    static Texture banner;
    static Clut clut;
    ASSERT_EQ(vram_alloc_texture(&banner, GS_PSMT8, 512, 128), 0);
    ASSERT_EQ(vram_alloc_clut(&clut, GS_PSMCT32, GS_PSMT8), 0);
    banner.clut = &clut;
    gs_tex0_shadow = 0;  // as at program start
    gs_tex_u_offset = 99;
    watch(0, 0);
    gs_bind_texture(&banner);
    EXPECT_EQ(gs_tex_u_offset, 0u);
    gs_bind_texture(&banner);
  });
  EXPECT_EQ(writes_of(GS_TEX0_1), (std::vector<u64>{0x00000009E5321E00, 0x2003E009E5321E00, 0x2003E009E5321E00,
                                                    0x2003E009E5321E00}));
}

// A texture that is not indexed reads no palette: its bind sends the
// texture half alone, with or without a Clut record (the IIF1 loader gives
// RGB pictures of types 1 and 2 one, in the picture's own mode, and mode 1
// is no palette mode).
TEST_F(TextureTest, BindingWithoutAPaletteKeepsTheClutHalf) {
  for (auto [type, with_clut] : {std::pair{0u, false}, {1u, false}, {1u, true}, {2u, true}}) {
    const u16 psm = static_cast<u16>(iif_texture_psm(type));
    run_on_demo_display([&] {
      static Texture direct;
      static Clut clut;
      ASSERT_EQ(vram_alloc_texture(&direct, psm, 64, 64), 0);
      if (with_clut) {
        ASSERT_EQ(vram_alloc_clut(&clut, static_cast<u16>(iif_clut_psm(type)), psm), 0);
      }
      direct.clut = with_clut ? &clut : nullptr;
      gs_tex0_shadow = 0x2003E00000000000;
      watch(0, 0);
      gs_bind_texture(&direct);
    });
    EXPECT_EQ(writes_of(GS_TEX0_1), std::vector<u64>{0x2003E00000000000 | 0x1e00 | 1 << 14 | u64{psm} << 20 |
                                                     6ull << 26 | 6ull << 30 | 1ull << 35})
        << "IIF1 type " << type << (with_clut ? " with" : " without") << " a Clut";
  }
}

// A PSMCT32 palette in which colour index i is green i (CSM1 order).
DmaBytes green_palette() {
  DmaBytes palette(1024);
  u32* entries = reinterpret_cast<u32*>(palette.data());
  for (u32 pos = 0; pos < 256; ++pos) entries[pos] = 0x80000000 | iif_csm1_position(pos) << 8;
  return palette;
}

// Sends two placed 8-bit textures and a new palette for them, and binds
// `second` with that palette.
void send_and_bind_second(Texture* first, const u8* first_pixels, Texture* second, const u8* second_pixels,
                          Clut* clut, const u8* palette) {
  ASSERT_EQ(vram_alloc_clut(clut, GS_PSMCT32, GS_PSMT8), 0);
  gs_upload_texture(first, first_pixels);
  gs_upload_texture(second, second_pixels);
  gs_upload_clut(clut, palette);
  second->clut = clut;
  gs_bind_texture(second);
}

// Two 64 x 64 textures side by side in one 128-wide block: drawing the
// right one with U from 0 shows its own first column.
TEST_F(TextureTest, ASharedTextureIsDrawnFromItsOwnLeftEdge) {
  DmaBytes left(64 * 64), right(64 * 64), palette = green_palette();
  std::memset(left.data(), 1, 64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) right.data()[y * 64 + x] = static_cast<u8>(2 + x);
  run_on_demo_display([&] {
    static Texture a, b;
    static Clut clut;
    ASSERT_EQ(vram_alloc_texture(&a, GS_PSMT8, 64, 64), 0);
    ASSERT_EQ(vram_alloc_texture(&b, GS_PSMT8, 64, 64), 0);
    ASSERT_EQ(b.x_offset, 64);
    send_and_bind_second(&a, left.data(), &b, right.data(), &clut, palette.data());
    EXPECT_EQ(gs_tex_u_offset, 1024u);
    gs_draw_textured_sprite(0xff808080, 0, 0, 0, 0, 6 * 16, 16, 6 * 16, 16, 0);
    gs_flush();
  });
  for (int x = 0; x < 6; ++x) EXPECT_EQ(drawn_pixel(x, 0), 0xff000000 | u32(2 + x) << 8) << "column " << x << ": the vertex alpha (TCC 0)";
}

// A 64 x 8 picture in 32-bit colour, then a second texture placed after
// it: drawn 1:1, the first still shows its own texels in every column.
TEST_F(TextureTest, ATextureAfterANarrow32BitOneLeavesItWhole) {
  DmaBytes first(64 * 8 * 4), second(64 * 64 * 4);
  u32* texels = reinterpret_cast<u32*>(first.data());
  for (u32 i = 0; i < 64 * 8; ++i) texels[i] = 0x80000000 | i;
  std::memset(second.data(), 0xee, 64 * 64 * 4);
  run_on_demo_display([&] {
    static Texture a, b;
    ASSERT_EQ(vram_alloc_texture(&a, GS_PSMCT32, 64, 8), 0);
    ASSERT_EQ(vram_alloc_texture(&b, GS_PSMCT32, 64, 64), 0);
    gs_upload_texture(&a, first.data());
    gs_upload_texture(&b, second.data());
    gs_bind_texture(&a);
    gs_draw_textured_sprite(0xff808080, 0, 0, 0, 0, 64 * 16, 8 * 16, 64 * 16, 8 * 16, 0);
    gs_flush();
  });
  int wrong = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) wrong += drawn_pixel(x, y) != (0xff000000u | u32(y * 64 + x));
  EXPECT_EQ(wrong, 0);
}

// A 64 x 32 texture beside an 8 x 8 one, in a block whose rows were
// rounded up to 32: drawn at its own size, every row shows its own texels.
TEST_F(TextureTest, ATextureTallerThanItsBlockOwnerShowsAllItsRows) {
  DmaBytes small(8 * 8), tall(64 * 32), palette = green_palette();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) tall.data()[y * 64 + x] = static_cast<u8>(y);  // row y: index y
  run_on_demo_display([&] {
    static Texture a, b;
    static Clut clut;
    ASSERT_EQ(vram_alloc_texture(&a, GS_PSMT8, 8, 8), 0);
    ASSERT_EQ(a.buffer_height, 32);
    ASSERT_EQ(vram_alloc_texture(&b, GS_PSMT8, 64, 32), 0);
    ASSERT_EQ(b.x_offset, 8) << "beside the small one";
    send_and_bind_second(&a, small.data(), &b, tall.data(), &clut, palette.data());
    gs_draw_textured_sprite(0xff808080, 0, 0, 0, 0, 64 * 16, 32 * 16, 64 * 16, 32 * 16, 0);
    gs_flush();
  });
  for (int y = 0; y < 32; ++y) EXPECT_EQ(drawn_pixel(10, y), 0xff000000 | u32(y) << 8) << "row " << y;
}

}  // namespace
}  // namespace texture_test
