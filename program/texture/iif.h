// Loading IIF1 images (texture/iif_format.h) into GS memory: reserve a
// texture and a palette block and send pixels and palette straight from
// the image, which must be 16-byte aligned and stay in place while the
// transfers run.
#pragma once
#include "kernel/types.h"
#include "texture/iif_format.h"
#include "texture/texture.h"

// 0 loaded; -1 no place for the texture (or a zero size); -2 no place for
// the palette (the texture stays loaded, its clut null); -3 not an IIF1
// image (wrong magic or a type above 6): nothing reserved or sent.
s32 iif_load(const void* data, Texture* texture, Clut* clut);
// GS memory iif_load reserves for the image, given a Clut or not; 0 when
// it reserves nothing.
u32 iif_gs_bytes(const void* data, bool with_clut);
// Reserves and sends the image's palette: -2 no place for it, else 0.
s32 iif_load_clut(const void* data, Clut* clut);
// Releases the texture's block; the Clut is kept. Always 0.
s32 iif_free(Texture* texture);
// Send pixels or palette to an explicit place; nothing is reserved.
void iif_upload_pixels_at(const void* data, u32 address, u32 buffer_width, u16 x, u16 y);
void iif_upload_palette_at(const void* data, u32 address, u32 buffer_width, u16 x, u16 y);
u64 iif_pixel_bytes(const void* data);
IifHeader iif_read_header(const void* data);
