// Textures and palettes in GS memory: the records that describe them and
// the allocator of the texture area (the GS memory above the frame and
// depth buffers, from vram_free_start on).
//
// The caller's Texture and Clut records are themselves the nodes of the
// allocator's one list of blocks, kept in ascending address order. Block
// addresses count 256-byte units from the start of the texture area.
#pragma once
#include "kernel/gs_registers.h"
#include "kernel/types.h"

struct Clut;

// The list header shared by Texture and Clut.
struct VramBlock {
  u16 block;  // bits 0-14: start in 256-byte units; bit 15 (Texture only): full flag
  u16 psm;    // pixel mode; bit 15 set marks a Clut
  VramBlock* next;
  VramBlock* prev;
};

// An image placed in GS memory. Textures that share a block (narrow ones
// side by side in one buffer) hang off the block's first texture through
// share_next / share_prev and carry its block, buffer and log2 fields.
struct Texture {
  u16 block;
  u16 psm;
  VramBlock* next;
  VramBlock* prev;
  Texture* share_next;
  Texture* share_prev;
  u16 buffer_width;   // pixels: width rounded up to 64 (colour modes) or 128
  u16 buffer_height;  // rows: height rounded so the block is whole 256-byte units
                      // (whole GS pages for 32- and 16-bit buffers 64 wide)
  u16 log2_width;     // TW
  u16 log2_height;    // TH
  u16 width;          // 0 while the record holds no block
  u16 height;
  u16 x_offset;       // column of the buffer where this texture starts
  Clut* clut;
};

// A palette placed in GS memory.
struct Clut {
  u16 block;
  u16 psm;          // entry mode (PSMCT32 or PSMCT16) with bit 15 set
  VramBlock* next;
  VramBlock* prev;
  u16 texture_psm;  // PSMT8 or PSMT4; 0 while the record holds no block
};

constexpr u16 VRAM_FULL = 0x8000;       // Texture block: no spare columns to share
constexpr u16 VRAM_BLOCK_MASK = 0x7fff;
constexpr u16 VRAM_CLUT_FLAG = 0x8000;  // Clut psm

// The first block of the list, or null.
extern VramBlock* vram_blocks;

// Size rules.
u16 vram_align_width(u16 width, u16 psm);
u16 vram_align_height(u16 width, u16 height, u16 psm);
u16 vram_log2_ceil(u16 n);
u32 vram_block_bytes(u16 buffer_width, u16 buffer_height, u16 psm);
u32 vram_clut_bytes(u16 texture_psm, u16 clut_psm);

// GS memory vram_alloc reserves for a request (the same arguments), or 0
// for a request it refuses; a Texture that shares a block takes none.
u32 vram_request_bytes(u16 psm, u16 width, u16 height, u16 texture_psm);

// Reservation: 0 placed, -1 no room, -3 request refused. A palette request
// has a nonzero texture_psm.
s32 vram_alloc(VramBlock* record, u16 psm, u16 width, u16 height, u16 texture_psm);
s32 vram_alloc_texture(Texture* texture, u16 psm, u16 width, u16 height);
s32 vram_alloc_clut(Clut* clut, u16 clut_psm, u16 texture_psm);
// Places an already prepared texture beside the textures of member's
// block: 1 placed, 0 no room there.
s32 vram_share_block(Texture* member, Texture* texture);
// Reserves a texture and, when a Clut is given and clut_psm is nonzero, a
// palette in entry mode clut_psm for the texture's mode: 0 done, -1 the
// texture failed, -2 the palette failed.
s32 vram_alloc_pair(Texture* texture, u16 psm, u16 width, u16 height, Clut* clut, u16 clut_psm);

// Release: 0 released, -1 null or holding no block.
s32 vram_free_texture(Texture* texture);
s32 vram_free_clut(Clut* clut);
// 0 both released; -1 texture not released (clut untouched); -2 texture
// released, clut null or holding no block.
s32 vram_free_pair(Texture* texture, Clut* clut);
// 0 attached; -1 either null; -2 texture holds no block; -3 clut holds none.
s32 vram_attach_clut(Texture* texture, Clut* clut);
// Empties the list; the records that were in it are not touched.
s32 vram_reset();
