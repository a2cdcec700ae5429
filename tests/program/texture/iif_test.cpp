// The IIF1 loader: the records it fills, what it sends, and the checks a
// host tool applies to a file.
#include "texture/iif.h"

#include "assets/assets.h"
#include "kernel/gs_registers.h"
#include "tests/program/texture/texture_fixture.h"

namespace texture_test {
namespace {

// An IIF1 image of the type with pixel bytes 0, 1, 2, ... and palette
// bytes 0x80, 0x81, ... (16-byte aligned, 32-bit address).
DmaBytes image(u32 width, u32 height, u32 type, u32 magic = IIF_MAGIC) {
  // The buffer holds a 16-byte header, then iif_palette_bytes(type) palette bytes, then the pixel
  // data; DmaBytes rounds that total up to whole quadwords and adds one more.
  const u32 palette = iif_palette_bytes(type);
  const u64 pixels = iif_pixel_data_bytes(width, height, type);
  DmaBytes d(static_cast<std::size_t>(16 + palette + pixels));
  const IifHeader h{magic, width, height, type};
  std::memcpy(d.data(), &h, sizeof h);
  // Palette byte i is 0x80 + i truncated to 8 bits, so from entry byte 128 on the values wrap and
  // start again at 0x00.
  for (u32 i = 0; i < palette; ++i) d.data()[16 + i] = static_cast<u8>(0x80 + i);
  // Pixel byte i is i mod 256, which lets a comparison against the texture area find any shifted
  // or missing byte.
  for (u64 i = 0; i < pixels; ++i) d.data()[16 + palette + i] = static_cast<u8>(i);
  return d;
}

// Loads the two embedded images one after the other into the demo's freshly reset area, then
// checks every field the loader fills against the allocator's placement.
TEST_F(TextureTest, TheEmbeddedImagesLoadAtTheDemosPlaces) {
  static Texture banner, flash;
  static Clut banner_clut, flash_clut;
  run_on_demo_display([&] {
    EXPECT_EQ(iif_load(banner_iif, &banner, &banner_clut), 0);
    EXPECT_EQ(iif_load(flash_iif, &flash, &flash_clut), 0);
  });
  // The fields are references, so the checks read the records as the load left them.
  struct Want {
    const Texture& t;
    u16 block, buffer_width, buffer_height, log2_width, log2_height, width, height;
    const Clut& clut;
    u16 clut_block;
  } wants[] = {
      {banner, 0x8000, 512, 128, 9, 7, 512, 128, banner_clut, 256},
      {flash, 260, 384, 240, 9, 8, 320, 240, flash_clut, 620},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.width);
    EXPECT_EQ(w.t.block, w.block);
    EXPECT_EQ(w.t.psm, GS_PSMT8);
    EXPECT_EQ(w.t.buffer_width, w.buffer_width);
    EXPECT_EQ(w.t.buffer_height, w.buffer_height);
    EXPECT_EQ(w.t.log2_width, w.log2_width);
    EXPECT_EQ(w.t.log2_height, w.log2_height);
    EXPECT_EQ(w.t.width, w.width);
    EXPECT_EQ(w.t.height, w.height);
    EXPECT_EQ(w.t.x_offset, 0);
    EXPECT_EQ(w.t.clut, &w.clut);
    EXPECT_EQ(w.clut.block, w.clut_block);
    EXPECT_EQ(w.clut.psm, 0x8000);
    EXPECT_EQ(w.clut.texture_psm, GS_PSMT8);
  }
  // 620 units of 256 bytes plus the flash palette's 1024 bytes is 159744: the banner (256 units),
  // its palette (4), the 384 x 240 flash buffer (360) and its palette, end to end.
  EXPECT_EQ(flash_clut.block * 256 + 1024, 159744) << "the four blocks";
  // The banner sits at block 0, so its pixels, which follow the 16-byte header and the 1024-byte
  // palette in the file, start the texture area.
  EXPECT_EQ(std::memcmp(texture_area(), banner_iif + 16 + 1024, 65536), 0) << "the banner's pixels arrived";
}

TEST(EmbeddedImages, AreType3On128ByteBoundariesWithZerosToTheNext) {
  struct Image {
    const unsigned char* data;
    unsigned size;
    u32 width, height;
  } images[] = {{banner_iif, banner_iif_size, 512, 128}, {flash_iif, flash_iif_size, 320, 240}};
  for (const Image& i : images) {
    IifHeader h;
    ASSERT_EQ(iif_check(i.data, i.size, &h), IifProblem::none);
    EXPECT_EQ(h.width, i.width);
    EXPECT_EQ(h.height, i.height);
    EXPECT_EQ(h.type, 3u);
    // A header, a 1024-byte palette and one byte per pixel: nothing follows the pixel data inside
    // the stated size.
    EXPECT_EQ(i.size, 16 + 1024 + i.width * i.height);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(i.data) % 128, 0u);
    // Reads the padding past the stated size, up to the next multiple of 128, and expects it to be
    // zero.
    for (unsigned b = i.size; b % 128; ++b) EXPECT_EQ(i.data[b], 0) << "byte " << b;
    // The fourth byte of each 4-byte palette entry, counted from the end of the 16-byte header.
    for (int e = 0; e < 256; ++e) EXPECT_EQ(i.data[16 + 4 * e + 3], 0) << "A byte of entry " << e;
  }
}

TEST_F(TextureTest, WithoutAClutOnlyTheTextureIsPlaced) {
  DmaBytes img = image(16, 16, 3);
  static Texture t;
  // A non-null pointer left in the record shows that the loader clears the field itself when no
  // Clut is given.
  t.clut = reinterpret_cast<Clut*>(&t);  // stale
  run_on_demo_display([&] { EXPECT_EQ(iif_load(img.data(), &t, nullptr), 0); });
  EXPECT_EQ(t.clut, nullptr);
  // The texture's record is the only block: no palette was reserved.
  EXPECT_EQ(vram_blocks, reinterpret_cast<VramBlock*>(&t));
  EXPECT_EQ(t.next, nullptr);
}

// Types 0 to 2 carry no palette bytes in the file; type 0 loads its texture but returns -2, while
// types 1 and 2 also send an 8 x 2 palette.
TEST_F(TextureTest, DirectColourTypesAndPalettes) {
  struct Case {
    u32 type;
    s32 result;
    bool has_clut;
    u64 clut_trxreg;
  } cases[] = {
      {0, -2, false, 0},               // no palette block for PSMCT32 textures
      {1, 0, true, 8 | 2ull << 32},    // an 8 x 2 palette out of the pixel data
      {2, 0, true, 8 | 2ull << 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DmaBytes img = image(128, 2, c.type);
    static Texture t;
    static Clut clut;
    run_on_demo_display([&] {
      watch(0, 0);
      EXPECT_EQ(iif_load(img.data(), &t, &clut), c.result);
    });
    EXPECT_EQ(t.width, 128) << "the texture is loaded";
    // Because these types have no palette bytes, the pixel data starts right after the 16-byte
    // header.
    EXPECT_EQ(std::memcmp(texture_area(), img.data() + 16, static_cast<std::size_t>(iif_pixel_data_bytes(128, 2, c.type))), 0);
    EXPECT_EQ(t.clut != nullptr, c.has_clut);
    const std::vector<u64> trxregs = writes_of(GS_TRXREG);
    // One TRXREG write is the texture's transfer; a second one appears only when a palette is
    // sent.
    ASSERT_EQ(trxregs.size(), c.has_clut ? 2u : 1u);
    if (c.has_clut) {
      EXPECT_EQ(trxregs[1], c.clut_trxreg);
    }
  }
}

// What iif_gs_bytes says the loader reserves is where the next block lands
// after loading the image into an empty area, for every type, with a Clut
// and without, at sizes that round in each way.
TEST_F(TextureTest, GsBytesIsWhatTheLoaderReserves) {
  struct Size {
    u32 width, height;
  } sizes[] = {{64, 64}, {128, 31}, {65, 3}, {1, 1}, {300, 17}};
  std::vector<DmaBytes> images;
  // Images are ordered by type and then by size, so index 2 * std::size(sizes) is type 2 at 64 x
  // 64.
  for (u32 type = 0; type < IIF_TYPES; ++type)
    for (const Size& s : sizes) images.push_back(image(s.width, s.height, type));
  static Texture t, probe;
  static Clut clut;
  std::vector<u32> probe_at[2];
  run_on_demo_display([&] {
    for (bool with_clut : {false, true})
      for (DmaBytes& img : images) {
        // Each load starts from an empty area, so the probe's place measures that one image alone.
        vram_reset();
        iif_load(img.data(), &t, with_clut ? &clut : nullptr);
        // A 64 x 32 PSMCT32 request is 8192 bytes, a full page, so it goes to the first free unit
        // after whatever the loader reserved.
        vram_alloc_texture(&probe, GS_PSMCT32, 64, 32);  // one page, first fit after the image's blocks
        // The block number is masked to drop the full-block flag, then multiplied by 256 to give a
        // byte offset.
        probe_at[with_clut].push_back(u32{static_cast<u16>(probe.block & VRAM_BLOCK_MASK)} * 256);
      }
  });
  for (bool with_clut : {false, true})
    for (std::size_t i = 0; i < images.size(); ++i) {
      const IifHeader h = iif_read_header(images[i].data());
      EXPECT_EQ(iif_gs_bytes(images[i].data(), with_clut), probe_at[with_clut][i])
          << "type " << h.type << " " << h.width << "x" << h.height << (with_clut ? " with" : " without")
          << " a Clut";
    }
  const std::uint32_t type2_64x64 = 64 * 64 * 2;
  // Type 2 at 64 x 64 is 64 * 64 * 2 = 8192 bytes of texture, followed by one 256-byte unit for
  // its palette.
  EXPECT_EQ(iif_gs_bytes(images[2 * std::size(sizes)].data(), true), type2_64x64 + 256) << "the palette block";
  EXPECT_EQ(iif_gs_bytes(image(8, 8, 7).data(), true), 0u) << "not an image the loader takes";
}

// Sent to an explicit place: a palette goes as the 16 x 16 or 8 x 2 image
// the GS reads it from, at the place given; an image without one sends
// nothing.
TEST_F(TextureTest, PaletteSentToAnExplicitPlace) {
  struct Case {
    u32 type;
    std::vector<u64> bitbltbuf, trxpos, trxreg;
  } cases[] = {
      // GS block (0x1e0000 + 0x2000) / 256, two buffer units, the entry mode
      {3, {0x1e20ull << 32 | 2ull << 48 | u64{GS_PSMCT32} << 56}, {8ull << 32 | 4ull << 48}, {16 | 16ull << 32}},
      {6, {0x1e20ull << 32 | 2ull << 48 | u64{GS_PSMCT16} << 56}, {8ull << 32 | 4ull << 48}, {8 | 2ull << 32}},
      {0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DmaBytes img = image(16, 16, c.type);
    run_on_demo_display([&] {
      watch(0, 0);
      // Offset 0x2000 into the texture area, a buffer 128 texels wide (two 64-texel units in
      // BITBLTBUF), and destination x 8, y 4.
      iif_upload_palette_at(img.data(), 0x2000, 128, 8, 4);
    });
    EXPECT_EQ(writes_of(GS_BITBLTBUF), c.bitbltbuf);
    EXPECT_EQ(writes_of(GS_TRXPOS), c.trxpos);
    EXPECT_EQ(writes_of(GS_TRXREG), c.trxreg);
  }
}

TEST_F(TextureTest, ImagesThatCannotBePlacedSendNothing) {
  struct Case {
    const char* name;
    DmaBytes img;
    u32 area;
    s32 result;
  } cases[] = {
      {"zero width", image(0, 16, 3), 0x100000, -1},
      {"zero height", image(16, 0, 3), 0x100000, -1},
      {"area too small", image(512, 128, 3), 65535, -1},
      {"wrong magic", image(16, 16, 3, 0x31464948), 0x100000, -3},
      {"type 7", image(16, 16, 7), 0x100000, -3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    static Texture t;
    static Clut clut;
    // The record is cleared and given a non-zero size, so the last check can see whether a refused
    // load empties it.
    t = {};
    t.width = t.height = 5;
    run_on_demo_display([&] {
      // Set inside the run, after the fixture's set-up, so the reduced area applies to this load.
      vram_free_bytes = c.area;
      watch(0, 0);
      EXPECT_EQ(iif_load(c.img.data(), &t, &clut), c.result);
    });
    EXPECT_TRUE(gs_log().empty()) << "nothing sent";
    EXPECT_EQ(vram_blocks, nullptr);
    // Only the too-small area case reaches placement; that refusal also zeroes the record's size.
    if (c.area < 0x100000) {
      EXPECT_EQ(t.width | t.height, 0) << "the texture reads as empty";
    }
  }
}

TEST(IifFormat, TypeTableAndItsLastRow) {
  struct Case {
    u32 type, texture_psm, clut_psm, palette_bytes;
  } cases[] = {
      {0, 0x00, 0x00, 0}, {1, 0x01, 0x01, 0}, {2, 0x02, 0x02, 0},     {3, 0x13, 0x00, 1024},
      {4, 0x13, 0x02, 512}, {5, 0x14, 0x00, 64}, {6, 0x14, 0x02, 32}, {0x2a, 0x2a, 0x2a, 0},
      {0x105, 0x14, 0x00, 64},  // the low 8 bits count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iif_texture_psm(c.type), c.texture_psm) << c.type;
    EXPECT_EQ(iif_clut_psm(c.type), c.clut_psm) << c.type;
    EXPECT_EQ(iif_palette_bytes(c.type), c.palette_bytes) << c.type;
  }
}

TEST(IifFormat, CheckFindsWhatMakesAFileUnusable) {
  // Fifteen 4-bit texels take 8 bytes, rounded up from 7.5, after a 64-byte palette of 16
  // four-byte entries.
  DmaBytes good = image(5, 3, 5);  // 16 + 64 + 8 bytes
  const std::size_t size = 16 + 64 + 8;
  DmaBytes bad_magic = image(5, 3, 5, 0x46494931);
  DmaBytes bad_type = image(5, 3, 9);
  DmaBytes empty = image(0, 3, 5);
  struct Case {
    const char* name;
    const void* data;
    std::size_t size;
    IifProblem problem;
  } cases[] = {
      {"whole", good.data(), size, IifProblem::none},
      {"header cut", good.data(), 15, IifProblem::too_short},
      {"last pixel byte missing", good.data(), size - 1, IifProblem::truncated},
      {"magic", bad_magic.data(), size, IifProblem::bad_magic},
      {"type", bad_type.data(), size, IifProblem::bad_type},
      {"zero width", empty.data(), size, IifProblem::empty},
  };
  for (const Case& c : cases) EXPECT_EQ(iif_check(c.data, c.size), c.problem) << c.name;
}

TEST(IifFormat, Csm1ExchangesIndices8To15With16To23) {
  EXPECT_EQ(iif_csm1_position(7), 7u);
  EXPECT_EQ(iif_csm1_position(8), 16u);
  EXPECT_EQ(iif_csm1_position(23), 15u);
  EXPECT_EQ(iif_csm1_position(24), 24u);
  EXPECT_EQ(iif_csm1_position(32 + 9), 32u + 17);
  // Applying the exchange twice gives back every index, so the same function both reorders a
  // palette and restores it.
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(iif_csm1_position(iif_csm1_position(i)), i);
}

}  // namespace
}  // namespace texture_test
