// The GS memory allocator: where textures and palettes land in the texture
// area, how narrow textures share a block, and release.
#include <gtest/gtest.h>

#include "gs/gs_display.h"
#include "texture/texture.h"

namespace {

// The allocator's list links the records themselves, so a list pointer is compared with the
// record's own address seen as a VramBlock.
VramBlock* block(Texture* t) { return reinterpret_cast<VramBlock*>(t); }
VramBlock* block(Clut* c) { return reinterpret_cast<VramBlock*>(c); }

class Vram : public ::testing::Test {
 protected:
  // The area runs from 0x1e0000 to the 4 MiB end of GS memory, 0x220000 bytes, whatever the reset
  // leaves there.
  void SetUp() override {
    vram_reset();
    vram_free_start = 0x1e0000;
    vram_free_bytes = 0x400000 - vram_free_start;
  }
};

TEST_F(Vram, TheDemosRequestsLandAtBlocks0_256_260_620) {
  Texture banner{}, flash{};
  Clut banner_clut{}, flash_clut{};
  ASSERT_EQ(vram_alloc_texture(&banner, GS_PSMT8, 512, 128), 0);
  ASSERT_EQ(vram_alloc_clut(&banner_clut, GS_PSMCT32, GS_PSMT8), 0);
  ASSERT_EQ(vram_alloc_texture(&flash, GS_PSMT8, 320, 240), 0);
  ASSERT_EQ(vram_alloc_clut(&flash_clut, GS_PSMCT32, GS_PSMT8), 0);
  // 0x8000 marks a full block: a 512-wide 8-bit texture leaves no spare columns.
  EXPECT_EQ(banner.block, 0x8000) << "block 0, full";
  EXPECT_EQ(banner_clut.block, 256);
  EXPECT_EQ(banner_clut.psm, 0x8000);
  // Flash's width of 320 is rounded up to a 384-wide buffer; it starts 4 units after block 256,
  // just past the 1024-byte palette.
  EXPECT_EQ(flash.block, 260) << "not shared with the full banner, not full itself";
  EXPECT_EQ(flash.buffer_width, 384);
  EXPECT_EQ(flash.buffer_height, 240);
  // 384 * 240 bytes is 360 units, and 260 + 360 = 620.
  EXPECT_EQ(flash_clut.block, 620);
  // The list runs in address order both ways.
  EXPECT_EQ(vram_blocks, block(&banner));
  EXPECT_EQ(banner.next, block(&banner_clut));
  EXPECT_EQ(banner_clut.next, block(&flash));
  EXPECT_EQ(flash.next, block(&flash_clut));
  EXPECT_EQ(flash_clut.next, nullptr);
  EXPECT_EQ(flash_clut.prev, block(&flash));
  EXPECT_EQ(flash.prev, block(&banner_clut));
  EXPECT_EQ(banner_clut.prev, block(&banner));
}

TEST_F(Vram, NarrowTexturesShareABlockAndKeepItWhenTheFirstIsReleased) {
  Texture a{}, b{}, c{}, d{};
  ASSERT_EQ(vram_alloc_texture(&a, GS_PSMT8, 64, 64), 0);
  // An 8-bit buffer is at least 128 wide, so a 64-wide texture leaves columns 64 to 127 free for
  // another.
  EXPECT_EQ(a.block, 0) << "64 of 128 columns used: not full";
  EXPECT_EQ(a.buffer_width, 128);
  ASSERT_EQ(vram_alloc_texture(&b, GS_PSMT8, 64, 64), 0);
  EXPECT_EQ(b.block, 0);
  EXPECT_EQ(b.x_offset, 64);
  // Sharing textures are chained through share_next and share_prev; the address list holds only
  // the block's owner.
  EXPECT_EQ(b.next, nullptr) << "only the block's first texture is in the list";
  EXPECT_EQ(a.share_next, &b);
  ASSERT_EQ(vram_alloc_texture(&c, GS_PSMT8, 64, 64), 0);
  // The 128 x 64 buffer is 8192 bytes, 32 units, so the next block starts at unit 32.
  EXPECT_EQ(c.block, 32) << "a's block (8192 bytes) has no free columns left";

  // Releasing the owner hands the block and its list links to the next sharer, which keeps its
  // columns.
  ASSERT_EQ(vram_free_texture(&a), 0);
  EXPECT_EQ(vram_blocks, block(&b)) << "b keeps the block";
  EXPECT_EQ(b.x_offset, 64);
  EXPECT_EQ(b.next, block(&c));
  EXPECT_EQ(c.prev, block(&b));

  // Columns 0 to 63 are free again, so d takes them and becomes the block's owner in the list,
  // with b after it in the share chain.
  ASSERT_EQ(vram_alloc_texture(&d, GS_PSMT8, 32, 32), 0);
  EXPECT_EQ(d.block, 0);
  EXPECT_EQ(d.x_offset, 0) << "in front of b, in the same block";
  EXPECT_EQ(vram_blocks, block(&d));
  EXPECT_EQ(d.share_next, &b);
  EXPECT_EQ(b.share_prev, &d);
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(d.next, block(&c));
  EXPECT_EQ(c.prev, block(&d));
}

TEST_F(Vram, SizeRules) {
  Texture t{}, u{};
  Clut c16{}, c32{};
  ASSERT_EQ(vram_alloc_texture(&t, GS_PSMT4, 128, 128), 0);
  EXPECT_EQ(t.buffer_width, 128);
  EXPECT_EQ(t.buffer_height, 128);
  // A 4-bit palette takes one 256-byte unit in either entry mode.
  ASSERT_EQ(vram_alloc_clut(&c16, GS_PSMCT16, GS_PSMT4), 0);
  EXPECT_EQ(c16.block, 32) << "after the 8192-byte texture";
  ASSERT_EQ(vram_alloc_clut(&c32, GS_PSMCT32, GS_PSMT4), 0);
  EXPECT_EQ(c32.block, 33);
  // Rows are added until the image's own width fills whole units: 3 x h x 4
  // bytes is a multiple of 256 from h = 64 on.
  ASSERT_EQ(vram_alloc_texture(&u, GS_PSMCT32, 3, 5), 0);
  EXPECT_EQ(u.buffer_width, 64);
  EXPECT_EQ(u.buffer_height, 64);
  // The log2 fields round the texture's own size up: 3 needs 4 = 2^2 and 5 needs 8 = 2^3.
  EXPECT_EQ(u.log2_width, 2);
  EXPECT_EQ(u.log2_height, 3);
}

TEST_F(Vram, ABlockMayEndExactlyAtTheEndOfTheArea) {
  vram_free_bytes = 65536 + 1024;
  Texture banner{}, other{};
  Clut clut{}, more{};
  ASSERT_EQ(vram_alloc_texture(&banner, GS_PSMT8, 512, 128), 0);
  ASSERT_EQ(vram_alloc_clut(&clut, GS_PSMCT32, GS_PSMT8), 0) << "ends exactly at the end";
  // A refused request returns -1 and leaves the palette record marked empty with texture_psm 0.
  EXPECT_EQ(vram_alloc_clut(&more, GS_PSMCT32, GS_PSMT4), -1);
  EXPECT_EQ(more.texture_psm, 0) << "marked empty";
  other.width = other.height = 7;
  // Even a 64 x 1 texture does not fit once the area is full; the refused record has its size
  // zeroed.
  EXPECT_EQ(vram_alloc_texture(&other, GS_PSMCT32, 64, 1), -1);
  EXPECT_EQ(other.width, 0);
  EXPECT_EQ(other.height, 0);
  EXPECT_EQ(clut.next, nullptr) << "the list is unchanged";

  vram_reset();
  vram_free_bytes = 1000;
  // An 8-bit texture's palette needs 1024 bytes, more than the whole 1000-byte area.
  EXPECT_EQ(vram_alloc_clut(&more, GS_PSMCT32, GS_PSMT8), -1) << "too large for an empty area";
  EXPECT_EQ(vram_blocks, nullptr);
}

TEST_F(Vram, ReleasedSpaceIsReusedFirstFitFromTheLowestAddress) {
  Texture t[4]{};
  for (Texture& x : t) ASSERT_EQ(vram_alloc_texture(&x, GS_PSMCT32, 64, 32), 0);  // 8192 bytes each, full
  // Four full pages sit at units 0, 32, 64 and 96, each carrying the full-block flag.
  EXPECT_EQ(t[3].block, 0x8000 | 96);
  ASSERT_EQ(vram_free_texture(&t[2]), 0);
  ASSERT_EQ(vram_free_texture(&t[1]), 0);
  Texture small{}, front{};
  ASSERT_EQ(vram_alloc_texture(&small, GS_PSMCT32, 64, 16), 0);
  // The gap left at units 32 to 95 is the first place large enough, so the half page goes to unit
  // 32.
  EXPECT_EQ(small.block & VRAM_BLOCK_MASK, 32) << "at the end of t[0], in the first gap";
  ASSERT_EQ(vram_free_texture(&t[0]), 0);
  ASSERT_EQ(vram_alloc_texture(&front, GS_PSMCT32, 64, 32), 0);
  // The space freed at units 0 to 31 lies before the list's head, and the new page takes it and
  // becomes the head.
  EXPECT_EQ(front.block & VRAM_BLOCK_MASK, 0) << "fits in front of the head";
  EXPECT_EQ(vram_blocks, block(&front));
  EXPECT_EQ(front.next, block(&small));
  EXPECT_EQ(small.prev, block(&front));
}

TEST_F(Vram, RefusedRequests) {
  Texture t{};
  t.block = 77;
  EXPECT_EQ(vram_alloc_texture(&t, GS_PSMCT32, 0, 16), -3);
  // Refused with -3, and the record keeps its old block number.
  EXPECT_EQ(t.block, 77) << "a zero size leaves the record untouched";
  Clut c{};
  EXPECT_EQ(vram_alloc_clut(&c, GS_PSMCT24, GS_PSMT8), -3) << "no 24-bit palettes for 8-bit textures";
  EXPECT_EQ(vram_blocks, nullptr);
  // Rounding 65535 rows, or a width past 65472 (65408 for 8- and 4-bit
  // modes), up to a whole unit needs more than 16 bits; refused, nothing is
  // reserved and the size rule agrees.
  struct Wrap {
    u16 psm, width, height;
  } wraps[] = {{GS_PSMCT32, 1, 65535}, {GS_PSMCT32, 65473, 1}, {GS_PSMCT16, 65535, 2}, {GS_PSMT8, 65409, 4},
               {GS_PSMT4, 65535, 2}};
  for (const Wrap& w : wraps) {
    EXPECT_EQ(vram_alloc_texture(&t, w.psm, w.width, w.height), -3) << w.width << "x" << w.height;
    // The size rule reports 0 bytes for these, matching the refusal.
    EXPECT_EQ(vram_request_bytes(w.psm, w.width, w.height, 0), 0u) << w.width << "x" << w.height;
    EXPECT_EQ(t.width, 0) << "the refused record holds no block";
    EXPECT_EQ(vram_blocks, nullptr);
  }
  // The widest that still fits 16 bits is taken.
  EXPECT_EQ(vram_request_bytes(GS_PSMT8, 65408, 1, 0), 65408u * 2) << "two rows make a whole unit";
}

TEST_F(Vram, ModesWithoutBytesPerPixelTakeNoMemory) {
  Texture a{}, zero{};
  ASSERT_EQ(vram_alloc_texture(&a, GS_PSMCT32, 64, 32), 0);
  ASSERT_EQ(vram_free_texture(&a), 0);
  ASSERT_EQ(vram_alloc_texture(&a, GS_PSMCT32, 64, 32), 0);
  // Mode 0x1b has no bytes per pixel, so its zero-sized block sits at unit 0, in front of a, which
  // also starts there.
  ASSERT_EQ(vram_alloc_texture(&zero, 0x1b, 64, 64), 0);
  EXPECT_EQ(zero.block, 0);
  EXPECT_EQ(vram_blocks, block(&zero)) << "placed in front of the head";
  EXPECT_EQ(zero.next, block(&a));
}

TEST_F(Vram, ReleaseResults) {
  Texture t{}, none{};
  Clut c{}, spare{};
  ASSERT_EQ(vram_alloc_texture(&t, GS_PSMT8, 64, 64), 0);
  ASSERT_EQ(vram_alloc_clut(&c, GS_PSMCT32, GS_PSMT8), 0);
  // -1 for a null Clut, -2 for a texture that holds no block, -3 for a Clut that holds none.
  EXPECT_EQ(vram_attach_clut(&t, nullptr), -1);
  EXPECT_EQ(vram_attach_clut(&none, &c), -2);
  EXPECT_EQ(vram_attach_clut(&t, &spare), -3);
  EXPECT_EQ(vram_attach_clut(&t, &c), 0);
  EXPECT_EQ(t.clut, &c);

  // A texture without a block fails with -1 before the Clut is touched.
  EXPECT_EQ(vram_free_pair(&none, &c), -1);
  EXPECT_EQ(c.texture_psm, GS_PSMT8) << "the Clut is not touched";
  // The texture is released before the spare Clut is refused with -2, which is why a second
  // release of t fails.
  EXPECT_EQ(vram_free_pair(&t, &spare), -2);
  EXPECT_EQ(vram_free_texture(&t), -1) << "released twice";
  EXPECT_EQ(vram_free_clut(&c), 0);
  EXPECT_EQ(vram_free_clut(&c), -1) << "released twice";
  EXPECT_EQ(vram_free_texture(nullptr), -1);
  EXPECT_EQ(vram_free_clut(nullptr), -1);
  EXPECT_EQ(vram_blocks, nullptr);
}

TEST_F(Vram, PairsTakeTheEntryModeFromTheLastArgument) {
  Texture t{};
  Clut c{};
  ASSERT_EQ(vram_alloc_pair(&t, GS_PSMT8, 16, 16, &c, GS_PSMCT32), 0);
  // The full-block flag is set on a PSMCT32 palette even though PSMCT32's mode value is 0.
  EXPECT_EQ(c.psm, 0x8000) << "a PSMCT32 palette, although its mode is 0";
  EXPECT_EQ(c.texture_psm, GS_PSMT8);
  Texture direct{};
  Clut unused{};
  ASSERT_EQ(vram_alloc_pair(&direct, GS_PSMCT32, 16, 16, &unused, GS_PSMCT32), 0);
  // A texture without indices gets no palette: the Clut record stays empty.
  EXPECT_EQ(unused.texture_psm, 0) << "no palette for a texture without indices";
  vram_reset();
  vram_free_bytes = 1536;
  Texture big{};
  // 64 * 64 * 4 bytes is far more than the 1536-byte area, so the texture itself is refused with
  // -1.
  EXPECT_EQ(vram_alloc_pair(&big, GS_PSMCT32, 64, 64, &unused, GS_PSMCT32), -1);
  Texture fits{};
  Clut late{};
  // The 1024-byte texture fits, but the 1024-byte palette does not fit in the 512 bytes left, so
  // the result is -2.
  EXPECT_EQ(vram_alloc_pair(&fits, GS_PSMT8, 128, 8, &late, GS_PSMCT32), -2) << "room for the texture only";
  EXPECT_EQ(vram_reset(), 0);
  EXPECT_EQ(vram_blocks, nullptr);
}

}  // namespace
