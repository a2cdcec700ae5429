// Image transfer into GS memory and texture binding.
//
// gs_upload_image sends an image from main memory by a DMA chain of REF
// tags built in gs_immediate_area: the pixels are fetched where they lie,
// never copied. It returns while the transfer runs; the source must stay
// unchanged until channel 2 is next idle.
//
// Binding writes TEX0 of the current context in two halves, the texture
// half (bits 0-33) and the CLUT half (bits 34-63), keeping the last value
// sent in gs_tex0_shadow so either half can change alone.
#pragma once
#include "kernel/types.h"
#include "texture/texture.h"

extern u64 gs_tex0_shadow;

// Bytes of a width x height image in mode psm (half a byte per texel for
// PSMT4).
u64 gs_image_bytes(u16 width, u16 height, u8 psm);
// Palette bytes for a texture mode: 16 entries for PSMT4, 256 for PSMT8,
// 0 otherwise.
u32 gs_clut_bytes(u8 clut_psm, u8 texture_psm);
// Bytes per pixel by the depth-buffer table: gs_psm_bytes in gs/gs_draw.h.

// address: bytes from the start of the texture area, a multiple of 256;
// buffer_width: pixels, a multiple of 64; source 16-byte aligned.
void gs_upload_image(const void* source, u32 address, u32 buffer_width, u8 psm, u16 x, u16 y, u16 width,
                     u16 height);
void gs_upload_texture(const Texture* texture, const void* pixels);
// Sends a palette for textures of texture_psm as the 16 x 16 (PSMT8) or
// 8 x 2 (PSMT4) image the GS reads it from, in entry mode clut_psm.
void gs_upload_palette(const void* palette, u32 address, u32 buffer_width, u8 clut_psm, u16 texture_psm, u16 x,
                       u16 y);
// The same into the Clut's block, one buffer unit wide.
void gs_upload_clut(const Clut* clut, const void* palette);

void gs_set_texture(u32 address, u32 buffer_width, u32 psm, u32 log2_width, u32 log2_height);
void gs_set_clut(u32 clut_psm, u32 address, u32 entry_offset);
// Makes the texture, and its palette if it is indexed, the one the GS samples;
// gs_tex_u_offset becomes its column within a shared block, x 16.
void gs_bind_texture(const Texture* texture);
void gs_bind_clut(const Clut* clut);
