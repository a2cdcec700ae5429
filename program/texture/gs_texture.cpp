#include "texture/gs_texture.h"

#include "gs/gs_display.h"
#include "gs/gs_draw.h"
#include "gs/gs_packet.h"
#include "kernel/gs_registers.h"
#include "kernel/hardware.h"

EE_BSS u64 gs_tex0_shadow;

namespace {

constexpr u64 kChunkBytes = 262144;  // what one IMAGE GIFtag carries: 16384 quadwords
constexpr u32 kChunksPerChain = 2;   // the tag list holds three pairs: two chunks and the close
constexpr u32 kTagQwords = 6;        // the tag list's room at the start of the immediate area
constexpr u32 kPacketQwords = 6;     // register packet of one chunk
constexpr u64 kTagRef = 0x30000000;
constexpr u64 kTagEnd = 0x70000000;
constexpr u64 kTex0ClutHalf = ~u64{0} << GS_TEX0_TCC.lo;  // TCC, TFX and the palette fields
constexpr u64 kTfxDecal = gs_field_put(GS_TEX0_TFX, 1);

Quadword ref(const void* data, u64 qwords) { return {kTagRef | qwords | u64{ee_addr(data)} << 32, 0}; }

u32 gs_block(u32 address) { return (vram_free_start + address) / 256; }
u32 block_bytes(u16 block) { return u32{static_cast<u16>(block & VRAM_BLOCK_MASK)} * 256; }

u64 tex0_register() { return GS_TEX0_1 + static_cast<u64>(gs_context); }

}  // namespace

u64 gs_image_bytes(u16 width, u16 height, u8 psm) {
  if (psm == GS_PSMT4) return u64{width} * height / 2;
  return u64{width} * height * gs_bytes_per_pixel(psm);
}

u32 gs_clut_bytes(u8 clut_psm, u8 texture_psm) {
  if (texture_psm == GS_PSMT4) return 16 * gs_bytes_per_pixel(clut_psm);
  if (texture_psm == GS_PSMT8) return 256 * gs_bytes_per_pixel(clut_psm);
  return 0;
}

// The image goes in chunks of 256 KiB, each an IMAGE GIFtag followed by
// the chunk's pixels; the first chunk's register packet sets up the
// transfer, and the later chunks carry on with it, so that each pixel lands
// at its row and column whatever the buffer width. The last chain closes
// with TEXFLUSH. One chain describes at most two chunks, so a larger image
// is sent as several chains one after the other.
void gs_upload_image(const void* source, u32 address, u32 buffer_width, u8 psm, u16 x, u16 y, u16 width,
                     u16 height) {
  // A 4-bit image of an odd number of texels ends in half a byte, sent too.
  const u64 total = gs_image_bytes(width, height, psm) + (psm == GS_PSMT4 ? u64{width} * height % 2 : 0);
  const u64 chunks = (total + kChunkBytes - 1) / kChunkBytes;
  const auto* bytes = static_cast<const u8*>(source);
  gs_packet_save();
  gs_packet_redirect(gs_immediate_area);
  u64 first = 0;
  do {
    const u64 count = chunks - first < kChunksPerChain ? chunks - first : kChunksPerChain;
    const bool last = first + count == chunks;
    gs_dma_wait();  // the previous chain may still read the area
    Quadword* tags = gs_immediate_area;
    Quadword* packets = gs_immediate_area + kTagQwords;
    u32 t = 0;
    for (u64 i = 0; i < count; ++i) {
      const u64 k = first + i;
      const u64 size = total - k * kChunkBytes < kChunkBytes ? total - k * kChunkBytes : kChunkBytes;
      // A last part of a quadword goes too: the source is 16-byte aligned, so
      // the rest of that quadword is at hand, and the GS drops what lies past
      // the image's rectangle.
      const u64 qwords = (size + 15) / 16;
      Quadword* p = packets + i * kPacketQwords;
      p[5] = {gif_tag(qwords, GIF_FLG_IMAGE, 1), 0};
      if (k == 0) {
        p[0] = {gif_tag(4, GIF_FLG_PACKED, 1), GIF_REG_AD};
        p[1] = {gs_field_put(GS_BITBLTBUF_DBP, gs_block(address)) | gs_field_put(GS_BITBLTBUF_DBW, buffer_width / 64) |
                    gs_field_put(GS_BITBLTBUF_DPSM, psm),
                GS_BITBLTBUF};
        p[2] = {gs_field_put(GS_TRXPOS_DSAX, x) | gs_field_put(GS_TRXPOS_DSAY, y), GS_TRXPOS};
        p[3] = {gs_field_put(GS_TRXREG_RRW, width) | gs_field_put(GS_TRXREG_RRH, height), GS_TRXREG};
        p[4] = {0, GS_TRXDIR};
        tags[t++] = ref(p, kPacketQwords);
      } else {
        tags[t++] = ref(p + 5, 1);  // the transfer goes on where the last chunk ended
      }
      tags[t++] = ref(bytes + k * kChunkBytes, qwords);
    }
    if (last) {
      Quadword* p = packets + count * kPacketQwords;
      p[0] = {gif_tag(1, GIF_FLG_PACKED, 1), GIF_REG_AD};
      p[1] = {1, GS_TEXFLUSH};
      tags[t++] = ref(p, 2);
    }
    tags[t] = {kTagEnd, 0};
    gs_dma_send_chain(tags);
    first += count;
  } while (first < chunks);
  gs_packet_restore();
}

void gs_upload_texture(const Texture* texture, const void* pixels) {
  gs_upload_image(pixels, block_bytes(texture->block), texture->buffer_width, static_cast<u8>(texture->psm),
                  texture->x_offset, 0, texture->width, texture->height);
}

void gs_upload_palette(const void* palette, u32 address, u32 buffer_width, u8 clut_psm, u16 texture_psm, u16 x,
                       u16 y) {
  const bool full = texture_psm == GS_PSMT8;
  gs_upload_image(palette, address, buffer_width, clut_psm, x, y, full ? 16 : 8, full ? 16 : 2);
}

void gs_upload_clut(const Clut* clut, const void* palette) {
  gs_upload_palette(palette, block_bytes(clut->block), 64, static_cast<u8>(clut->psm & ~VRAM_CLUT_FLAG),
                    clut->texture_psm, 0, 0);
}

void gs_set_texture(u32 address, u32 buffer_width, u32 psm, u32 log2_width, u32 log2_height) {
  gs_tex_u_offset = 0;
  const u64 v = (gs_tex0_shadow & kTex0ClutHalf) | gs_field_put(GS_TEX0_TBP0, gs_block(address)) |
                gs_field_put(GS_TEX0_TBW, buffer_width / 64) | gs_field_put(GS_TEX0_PSM, psm) |
                gs_field_put(GS_TEX0_TW, log2_width) | gs_field_put(GS_TEX0_TH, log2_height) | kTfxDecal;
  gs_tex0_shadow = v;
  gs_send_immediate({{v, tex0_register()}});
}

void gs_set_clut(u32 clut_psm, u32 address, u32 entry_offset) {
  const u64 v = (gs_tex0_shadow & ~kTex0ClutHalf) | kTfxDecal | gs_field_put(GS_TEX0_CBP, gs_block(address)) |
                gs_field_put(GS_TEX0_CPSM, clut_psm) | gs_field_put(GS_TEX0_CSA, entry_offset / 16) |
                gs_field_put(GS_TEX0_CLD, 1);
  gs_tex0_shadow = v;
  gs_send_immediate({{v, tex0_register()}});
}

void gs_bind_texture(const Texture* texture) {
  // The GS wraps U at 2^TW and V at 2^TH. A texture beside others in a
  // shared block is addressed from its column x_offset on, so TW must reach
  // its right edge, beyond the block owner's width; and it may be taller
  // than the owner, so TH must reach its own last row.
  u32 log2_width = texture->log2_width, log2_height = texture->log2_height;
  const u16 reach = vram_log2_ceil(static_cast<u16>(texture->x_offset + texture->width));
  if (reach > log2_width) log2_width = reach;
  const u16 rows = vram_log2_ceil(texture->height);
  if (rows > log2_height) log2_height = rows;
  gs_set_texture(block_bytes(texture->block), texture->buffer_width, texture->psm, log2_width, log2_height);
  gs_tex_u_offset = u32{texture->x_offset} * 16;
  // Only an indexed texture reads a palette. The Clut an RGB picture may
  // carry (its block reserved all the same) names the picture's own mode,
  // which is no palette mode, and TEX0 keeps its palette half for the next
  // indexed texture, whose CLD would load it.
  const bool indexed = texture->psm == GS_PSMT8 || texture->psm == GS_PSMT4;
  if (texture->clut && indexed) gs_bind_clut(texture->clut);
}

void gs_bind_clut(const Clut* clut) { gs_set_clut(clut->psm, block_bytes(clut->block), 0); }
