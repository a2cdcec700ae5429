/*
 * Loads IIF1 images into GS memory: each entry point copies the 16-byte header out, finds the
 * palette right after it and the pixels after the palette, and hands them to the VRAM allocator
 * and the GS upload routines. Nothing is copied; the transfers read straight from the image
 * buffer. iif_load checks the header before reserving anything, then reserves and sends the
 * texture, then the palette.
 */
#include "texture/iif.h"

#include "texture/gs_texture.h"

namespace {

const u8* palette_of(const void* data) { return static_cast<const u8*>(data) + sizeof(IifHeader); }
// The palette size comes from the type, so a type 3 image has its pixels at 16 + 1024 = 1040 and
// types 0 to 2 at 16.
const u8* pixels_of(const void* data, const IifHeader& h) { return palette_of(data) + iif_palette_bytes(h.type); }

u16 width_of(const IifHeader& h) { return static_cast<u16>(h.width); }
u16 height_of(const IifHeader& h) { return static_cast<u16>(h.height); }
u16 texture_psm_of(const IifHeader& h) { return static_cast<u16>(iif_texture_psm(h.type)); }
u16 clut_psm_of(const IifHeader& h) { return static_cast<u16>(iif_clut_psm(h.type)); }

}  // namespace

IifHeader iif_read_header(const void* data) {
  IifHeader h;
  // memcpy reads the header whatever the alignment of data.
  std::memcpy(&h, data, sizeof h);
  return h;
}

s32 iif_load(const void* data, Texture* texture, Clut* clut) {
  const IifHeader h = iif_read_header(data);
  // The check comes before any reservation, so -3 leaves the allocator untouched.
  if (h.magic != IIF_MAGIC || (h.type & 0xff) >= IIF_TYPES) return -3;
  if (vram_alloc_texture(texture, texture_psm_of(h), width_of(h), height_of(h)) < 0) return -1;
  gs_upload_texture(texture, pixels_of(data, h));
  if (!clut) {
    texture->clut = nullptr;
    return 0;
  }
  if (vram_alloc_clut(clut, clut_psm_of(h), texture_psm_of(h)) < 0) return -2;
  gs_upload_clut(clut, palette_of(data));
  texture->clut = clut;
  return 0;
}

u32 iif_gs_bytes(const void* data, bool with_clut) {
  const IifHeader h = iif_read_header(data);
  if (h.magic != IIF_MAGIC || (h.type & 0xff) >= IIF_TYPES) return 0;
  // With texture_psm 0 this is a texture request; 0 means a zero or unrecordable size.
  const u32 texture = vram_request_bytes(texture_psm_of(h), width_of(h), height_of(h), 0);
  // Given a Clut, types 1 and 2 get a 256-byte palette block too.
  if (texture == 0 || !with_clut) return texture;
  return texture + vram_request_bytes(clut_psm_of(h), 0, 0, texture_psm_of(h));
}

s32 iif_load_clut(const void* data, Clut* clut) {
  const IifHeader h = iif_read_header(data);
  if (vram_alloc_clut(clut, clut_psm_of(h), texture_psm_of(h)) < 0) return -2;
  gs_upload_clut(clut, palette_of(data));
  return 0;
}

s32 iif_free(Texture* texture) {
  // The release result is dropped, so a record holding no block also gives 0.
  vram_free_texture(texture);
  return 0;
}

void iif_upload_pixels_at(const void* data, u32 address, u32 buffer_width, u16 x, u16 y) {
  const IifHeader h = iif_read_header(data);
  gs_upload_image(pixels_of(data, h), address, buffer_width, static_cast<u8>(iif_texture_psm(h.type)), x, y,
                  width_of(h), height_of(h));
}

void iif_upload_palette_at(const void* data, u32 address, u32 buffer_width, u16 x, u16 y) {
  const IifHeader h = iif_read_header(data);
  const auto psm = static_cast<u16>(iif_texture_psm(h.type));
  if (psm != GS_PSMT8 && psm != GS_PSMT4) return;
  gs_upload_palette(palette_of(data), address, buffer_width, static_cast<u8>(iif_clut_psm(h.type)), psm, x, y);
}

u64 iif_pixel_bytes(const void* data) {
  const IifHeader h = iif_read_header(data);
  // Rounds down for PSMT4: a 3 x 3 image gives 4 bytes, without the trailing half byte.
  return gs_image_bytes(width_of(h), height_of(h), static_cast<u8>(iif_texture_psm(h.type)));
}
