// The allocator of the texture area: first fit over the caller-owned list
// of Texture and Clut records, with narrow textures of one pixel mode
// sharing the spare columns of a block.
#include <cstring>

#include "gs/gs_display.h"
#include "kernel/hardware.h"
#include "texture/texture.h"

EE_BSS VramBlock* vram_blocks;

namespace {

bool is_clut(const VramBlock* b) { return b->psm & VRAM_CLUT_FLAG; }
Texture* as_texture(VramBlock* b) { return reinterpret_cast<Texture*>(b); }
Clut* as_clut(VramBlock* b) { return reinterpret_cast<Clut*>(b); }
VramBlock* as_block(Texture* t) { return reinterpret_cast<VramBlock*>(t); }
VramBlock* as_block(Clut* c) { return reinterpret_cast<VramBlock*>(c); }

u32 start_of(const VramBlock* b) { return u32{static_cast<u16>(b->block & VRAM_BLOCK_MASK)} * 256; }

u32 size_of(VramBlock* b) {
  if (is_clut(b)) return vram_clut_bytes(as_clut(b)->texture_psm, static_cast<u16>(b->psm & ~VRAM_CLUT_FLAG));
  Texture* t = as_texture(b);
  return vram_block_bytes(t->buffer_width, t->buffer_height, t->psm);
}

u32 end_of(VramBlock* b) { return start_of(b) + size_of(b); }

// Links record between prev and next (either may be null) at byte start.
void insert(VramBlock* record, VramBlock* prev, VramBlock* next, u32 start) {
  record->block = static_cast<u16>(start / 256);
  record->prev = prev;
  record->next = next;
  if (prev) prev->next = record;
  else vram_blocks = record;
  if (next) next->prev = record;
}

void clear_full_flag(VramBlock* b) {
  if (b && !is_clut(b)) b->block &= VRAM_BLOCK_MASK;
}

// Marks a record that could not be placed as holding no block.
s32 fail(VramBlock* record) {
  if (is_clut(record)) as_clut(record)->texture_psm = 0;
  else as_texture(record)->width = as_texture(record)->height = 0;
  return -1;
}

}  // namespace

u16 vram_align_width(u16 width, u16 psm) {
  const u32 unit = psm < 3 ? 64 : 128;
  return static_cast<u16>((u32{width} + unit - 1) / unit * unit);
}

u16 vram_align_height(u16 width, u16 height, u16 psm) {
  // Rows are added until width x rows is a whole number of 256-byte units.
  // A result beyond 16 bits reads as 0, which vram_alloc refuses.
  const u64 bytes = gs_bytes_per_pixel(psm);
  const u64 units_per_row = psm == GS_PSMT4 ? width : width * bytes;  // half bytes for PSMT4
  const u64 modulus = psm == GS_PSMT4 ? 512 : 256;
  if (psm != GS_PSMT4 && bytes == 0) return height;
  u64 h = height;
  while (units_per_row * h % modulus != 0) ++h;
  // The GS keeps a 32- or 16-bit buffer 64 pixels wide page by page (8 KiB:
  // 64 x 32 or 64 x 64 pixels), each row's pixels spread over blocks across
  // the page: a texture in such a buffer takes whole pages.
  if ((psm == GS_PSMCT32 || psm == GS_PSMCT16) && width <= 64) {
    const u64 page_rows = psm == GS_PSMCT32 ? 32 : 64;
    h = (h + page_rows - 1) / page_rows * page_rows;
  }
  return static_cast<u16>(h);
}

u16 vram_log2_ceil(u16 n) {
  u16 k = 0;
  while ((u32{1} << k) < n) ++k;
  return k;
}

u32 vram_block_bytes(u16 buffer_width, u16 buffer_height, u16 psm) {
  if (psm == GS_PSMT4) return u32{buffer_width} * buffer_height / 2;
  return u32{buffer_width} * buffer_height * gs_bytes_per_pixel(psm);
}

u32 vram_clut_bytes(u16 texture_psm, u16 clut_psm) {
  if (texture_psm != GS_PSMT8) return 256;
  if (clut_psm == GS_PSMCT16) return 512;
  if (clut_psm == GS_PSMCT32) return 1024;
  return 0;
}

u32 vram_request_bytes(u16 psm, u16 width, u16 height, u16 texture_psm) {
  if (texture_psm != 0) return vram_clut_bytes(texture_psm, psm);
  if (width == 0 || height == 0) return 0;
  const u16 buffer_width = vram_align_width(width, psm);
  const u16 buffer_height = vram_align_height(width, height, psm);
  // Rounding the width or the height up past 16 bits cannot be recorded.
  if (buffer_width < width || buffer_height < height) return 0;
  return vram_block_bytes(buffer_width, buffer_height, psm);
}

s32 vram_alloc(VramBlock* record, u16 psm, u16 width, u16 height, u16 texture_psm) {
  const bool palette = texture_psm != 0;
  const u32 size = vram_request_bytes(psm, width, height, texture_psm);
  if (palette) {
    Clut* c = as_clut(record);
    std::memset(c, 0, sizeof *c);
    c->psm = static_cast<u16>(psm | VRAM_CLUT_FLAG);
    c->texture_psm = texture_psm;
    if (size == 0) return -3;
  } else {
    if (width == 0 || height == 0) return -3;
    Texture* t = as_texture(record);
    std::memset(t, 0, sizeof *t);
    t->psm = psm;
    t->width = width;
    t->height = height;
    t->buffer_width = vram_align_width(width, psm);
    t->buffer_height = vram_align_height(width, height, psm);
    t->log2_width = vram_log2_ceil(width);
    t->log2_height = vram_log2_ceil(height);
    // A buffer width or height that wrapped past 16 bits would reserve a
    // block smaller than the pixels sent into it.
    if (t->buffer_width < width || t->buffer_height < height) {
      std::memset(t, 0, sizeof *t);
      return -3;
    }
  }

  if (!vram_blocks) {
    if (size > vram_free_bytes) return fail(record);
    insert(record, nullptr, nullptr, 0);
  } else if (size <= start_of(vram_blocks)) {
    insert(record, nullptr, vram_blocks, 0);
  } else {
    for (VramBlock* m = vram_blocks;; m = m->next) {
      if (!palette && !is_clut(m)) {
        Texture* owner = as_texture(m);
        if (!(owner->block & VRAM_FULL) && owner->psm == psm && owner->buffer_width >= width &&
            owner->buffer_height >= height && vram_share_block(owner, as_texture(record)) == 1)
          return 0;
      }
      const u32 end = end_of(m);
      if (m->next) {
        if (start_of(m->next) - end >= size) {
          insert(record, m, m->next, end);
          break;
        }
        continue;
      }
      if (u64{end} + size > vram_free_bytes) return fail(record);
      insert(record, m, nullptr, end);
      break;
    }
  }
  if (!palette) {
    Texture* t = as_texture(record);
    if (t->buffer_width == t->width) t->block |= VRAM_FULL;
  }
  return 0;
}

s32 vram_alloc_texture(Texture* texture, u16 psm, u16 width, u16 height) {
  return vram_alloc(as_block(texture), psm, width, height, 0);
}

s32 vram_alloc_clut(Clut* clut, u16 clut_psm, u16 texture_psm) {
  return vram_alloc(as_block(clut), clut_psm, 0, 0, texture_psm);
}

s32 vram_share_block(Texture* member, Texture* texture) {
  Texture* source = nullptr;
  if (member->x_offset >= texture->width) {
    // Room left of the block's first texture: the new one takes its place
    // in the list and the member moves into the block's share chain.
    texture->prev = member->prev;
    texture->next = member->next;
    if (member->prev) member->prev->next = as_block(texture);
    if (member->next) member->next->prev = as_block(texture);
    if (vram_blocks == as_block(member)) vram_blocks = as_block(texture);
    member->next = member->prev = nullptr;
    texture->share_next = member;
    texture->share_prev = nullptr;
    member->share_prev = texture;
    texture->x_offset = 0;
    source = member;
  } else {
    for (Texture* m = member; m; m = m->share_next) {
      const u16 right = m->share_next ? m->share_next->x_offset : m->buffer_width;
      const u16 free = static_cast<u16>(right - (m->x_offset + m->width));
      if (free < texture->width) continue;
      texture->x_offset = static_cast<u16>(m->x_offset + m->width);
      texture->share_prev = m;
      texture->share_next = m->share_next;
      if (m->share_next) m->share_next->share_prev = texture;
      m->share_next = texture;
      source = m;
      break;
    }
    if (!source) return 0;
  }
  texture->block = source->block;
  texture->buffer_width = source->buffer_width;
  texture->buffer_height = source->buffer_height;
  texture->log2_width = source->log2_width;
  texture->log2_height = source->log2_height;
  return 1;
}

s32 vram_alloc_pair(Texture* texture, u16 psm, u16 width, u16 height, Clut* clut, u16 clut_psm) {
  if (width != 0 && height != 0 && vram_alloc_texture(texture, psm, width, height) < 0) return -1;
  // The palette follows the texture's mode; its own mode may be PSMCT32 (0).
  if (clut && (psm == GS_PSMT8 || psm == GS_PSMT4) && vram_alloc_clut(clut, clut_psm, psm) < 0) return -2;
  return 0;
}

s32 vram_free_texture(Texture* texture) {
  if (!texture || texture->width == 0 || texture->height == 0) return -1;
  texture->width = texture->height = 0;
  VramBlock* p = texture->prev;
  VramBlock* n = texture->next;
  Texture* s = texture->share_next;
  // Only the block's first texture is a list member; for the others P and
  // N are null and only the share chain changes.
  const bool member = vram_blocks == as_block(texture) || p || n;
  if (member) {
    if (s) {
      s->prev = p;
      s->next = n;
      if (p) p->next = as_block(s);
      if (n) n->prev = as_block(s);
    } else {
      if (p) p->next = n;
      if (n) n->prev = p;
    }
    // Neighbours may now have free columns beside them.
    if (p) clear_full_flag(p->next);
    if (n) clear_full_flag(n->prev);
    if (vram_blocks == as_block(texture)) vram_blocks = s ? as_block(s) : n;
  }
  if (texture->share_prev) texture->share_prev->share_next = s;
  if (s) s->share_prev = texture->share_prev;
  return 0;
}

s32 vram_free_clut(Clut* clut) {
  if (!clut || clut->texture_psm == 0) return -1;
  clut->texture_psm = 0;
  if (clut->prev) clut->prev->next = clut->next;
  if (clut->next) clut->next->prev = clut->prev;
  if (vram_blocks == as_block(clut)) vram_blocks = clut->next;
  return 0;
}

s32 vram_free_pair(Texture* texture, Clut* clut) {
  if (vram_free_texture(texture) < 0) return -1;
  if (vram_free_clut(clut) < 0) return -2;
  return 0;
}

s32 vram_attach_clut(Texture* texture, Clut* clut) {
  if (!texture || !clut) return -1;
  if (texture->width == 0 || texture->height == 0) return -2;
  if (clut->texture_psm == 0) return -3;
  texture->clut = clut;
  return 0;
}

s32 vram_reset() {
  vram_blocks = nullptr;
  return 0;
}
