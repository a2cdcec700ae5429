/*
 * Builds GS primitives in the packet buffer and sends drawing-state registers at once. Each
 * primitive has three steps: begin_primitive writes a REGLIST GIFtag, the caller fills the data
 * quadwords in the order of its register list, and end_primitive counts them and may flush.
 * Coordinates go through xyz2, which adds gs_xy_offset, and PRIM words go through prim, which ORs
 * in gs_prim_attributes. State setters reach the register of the context gs_context selects
 * through gs_send_immediate, so primitives still waiting in the buffer are drawn after them.
 */
#include "gs/gs_draw.h"

#include <bit>
#include <initializer_list>

#include "gs/gs_display.h"
#include "gs/gs_packet.h"
#include "kernel/gs_registers.h"
#include "kernel/hardware.h"

EE_BSS u32 gs_tex_u_offset;

namespace {

// A REGLIST register list: descriptors from the lowest 4 bits up. Lists
// have even length (odd ones end in NOP), so the data fill whole quadwords.
struct RegList {
  u64 regs;
  u64 nreg;
};
// Packs descriptor k into bits 4k to 4k+3 and counts the descriptors. For kPoint, nreg becomes 4
// and regs becomes PRIM | RGBAQ<<4 | XYZ2<<8 | NOP<<12; the four 64-bit values fill two data
// quadwords.
constexpr RegList reg_list(std::initializer_list<u64> descriptors) {
  RegList list{0, 0};
  for (u64 d : descriptors) list.regs |= d << (4 * list.nreg++);
  return list;
}

constexpr RegList kPoint = reg_list({GS_PRIM, GS_RGBAQ, GS_XYZ2, GIF_REG_NOP});
constexpr RegList kLine = reg_list({GS_PRIM, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GIF_REG_NOP});
constexpr RegList kFlatTriangle = reg_list({GS_PRIM, GS_RGBAQ, GS_XYZ2, GS_XYZ2, GS_XYZ2, GIF_REG_NOP});
constexpr RegList kGouraudTriangle =
    reg_list({GS_PRIM, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GIF_REG_NOP});
constexpr RegList kFlatTexturedTriangle =
    reg_list({GS_PRIM, GS_UV, GS_RGBAQ, GS_XYZ2, GS_UV, GS_XYZ2, GS_UV, GS_XYZ2});
// Ten registers make five data quadwords plus the tag: the 6-quadword largest primitive that the
// flush threshold is sized against.
constexpr RegList kGouraudTexturedTriangle = reg_list(
    {GS_PRIM, GS_UV, GS_RGBAQ, GS_XYZ2, GS_UV, GS_RGBAQ, GS_XYZ2, GS_UV, GS_RGBAQ, GS_XYZ2});
constexpr RegList kSprite = reg_list({GS_PRIM, GS_RGBAQ, GS_XYZ2, GS_XYZ2});
constexpr RegList kTexturedSprite = reg_list({GS_PRIM, GS_RGBAQ, GS_UV, GS_XYZ2, GS_UV, GS_XYZ2});
constexpr RegList kStSprite = reg_list({GS_PRIM, GS_RGBAQ, GS_ST, GS_XYZ2, GS_ST, GS_XYZ2});

// TME turns texturing on, and FST makes the GS read UV texel coordinates rather than S, T, Q.
constexpr u64 kTexturedUv = GS_PRIM_TME | GS_PRIM_FST;

// Writes the GIFtag of a primitive at cur; the data quadwords follow it.
inline Quadword* begin_primitive(RegList list) {
  Quadword* q = gs_packet.cur;
  // NLOOP 1 sends the list once. Within each data quadword, lo carries the earlier descriptor and
  // hi the next.
  q[0] = {gif_tag(1, GIF_FLG_REGLIST, list.nreg), list.regs};
  return q;
}
// The tag plus nreg/2 data quadwords: kLine, with 6 registers, advances 4, and kSprite, with 4,
// advances 3.
inline void end_primitive(RegList list) { gs_packet_advance(static_cast<u32>(list.nreg / 2 + 1)); }

inline u64 prim(u64 bits) { return gs_prim_attributes | bits; }
// Moves the caller's coordinates into the GS primitive space; XYOFFSET maps
// them back to window pixels.
inline u64 xyz2(u32 x, u32 y, u32 z) {
  // X and Y are the low two 16-bit fields, so adding offset_x | offset_y << 16 shifts both at
  // once; with offset_x 0x6C00, an x of 0x00A0 gives an X field of 0x6CA0.
  return (gs_field_put(GS_XYZ_X, x) | gs_field_put(GS_XYZ_Y, y) | gs_field_put(GS_XYZ_Z, z)) + gs_xy_offset;
}
inline u64 uv(u32 u, u32 v) { return gs_field_put(GS_UV_U, u) | gs_field_put(GS_UV_V, v); }
inline u64 st(float s, float t) { return u64{std::bit_cast<u32>(s)} | u64{std::bit_cast<u32>(t)} << 32; }

// Context 2 registers are numbered one above their context 1 counterparts, so gs_context 0 or 1
// picks ZBUF_1 or ZBUF_2, TEST_1 or TEST_2, ALPHA_1 or ALPHA_2.
u64 context_reg(u64 reg) { return reg + static_cast<u64>(gs_context); }

}  // namespace

u32 gs_psm_bytes(u32 mode) {
  switch (mode) {
    case 0: return 4;  // PSMZ32
    case 1: return 3;  // PSMZ24
    case 2:            // PSMZ16
    case 6: return 2;  // PSMZ16S
    default: return 0;
  }
}

void gs_init_zbuffer(int, u32 zpsm) {
  // ZBP counts 8192-byte blocks, so the buffer starts where the free area does only when
  // vram_free_start is a multiple of 8192.
  const u64 zbuf = gs_field_put(GS_ZBUF_ZBP, vram_free_start >> 13) | gs_field_put(GS_ZBUF_PSM, zpsm);
  gs_send_immediate({{zbuf, context_reg(GS_ZBUF_1)}});
  // For 640 x 448 in mode 0, this adds 1,146,880 bytes; an unknown mode adds 0 and leaves the free
  // area as it was.
  vram_free_start += gs_display.width * gs_display.height * gs_psm_bytes(zpsm);
  vram_free_bytes = GS_VRAM_BYTES - vram_free_start;
}

void gs_set_depth_test(u32 enable, u32 method) {
  // Only ZTE and ZTST are set; every other TEST field is written as 0.
  const u64 test = gs_field_put(GS_TEST_ZTE, enable) | gs_field_put(GS_TEST_ZTST, method);
  gs_send_immediate({{test, context_reg(GS_TEST_1)}});
}

void gs_set_alpha(u32 a, u32 b, u32 c, u32 d, u32 fix) {
  const u64 value = gs_field_put(GS_ALPHA_A, a) | gs_field_put(GS_ALPHA_B, b) | gs_field_put(GS_ALPHA_C, c) |
                    gs_field_put(GS_ALPHA_D, d) | gs_field_put(GS_ALPHA_FIX, fix);
  gs_send_immediate({{value, context_reg(GS_ALPHA_1)}});
}

void gs_set_prim_attr(u32 bits) { gs_prim_attributes = bits; }

void gs_draw_point(u64 rgbaq, u32 x, u32 y, u32 z) {
  Quadword* q = begin_primitive(kPoint);
  q[1] = {prim(GS_PRIM_POINT), rgbaq};
  q[2].lo = xyz2(x, y, z);
  end_primitive(kPoint);
}

void gs_draw_line(u64 rgbaq0, u32 x0, u32 y0, u32 z0, u64 rgbaq1, u32 x1, u32 y1, u32 z1) {
  Quadword* q = begin_primitive(kLine);
  q[1] = {prim(GS_PRIM_LINE), rgbaq0};
  q[2] = {xyz2(x0, y0, z0), rgbaq1};
  q[3].lo = xyz2(x1, y1, z1);
  end_primitive(kLine);
}

namespace {

// The first two quadwords of every line of an outline: the GIFtag, and PRIM
// with the colour, worked out once a triangle (nothing between its lines
// changes the PRIM bits or the drawing offset) and copied in whole.
constexpr Quadword kLineTag = {gif_tag(1, GIF_FLG_REGLIST, kLine.nreg), kLine.regs};
EE_BSS Quadword outline_head;

// Builds one 4-quadword line packet: the tag, PRIM with the colour, the first XYZ2 with the second
// RGBAQ, then the last XYZ2, whose hi half belongs to the NOP.
void outline_edge(Quadword* q, u64 from, u64 to, u64 rgbaq) {
  ee_copy_quadword(&q[0], &kLineTag);
  ee_copy_quadword(&q[1], &outline_head);
  q[2] = {from, rgbaq};
  q[3].lo = to;
}

[[gnu::noinline]] void outline_by_lines(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 x2, u32 y2, u32 z) {
  gs_draw_line(rgbaq, x0, y0, z, rgbaq, x1, y1, z);
  gs_draw_line(rgbaq, x1, y1, z, rgbaq, x2, y2, z);
  gs_draw_line(rgbaq, x2, y2, z, rgbaq, x0, y0, z);
}

}  // namespace

void gs_draw_triangle_outline(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 x2, u32 y2, u32 z) {
  // Near the end of the buffer, where one of the lines sends it, line by
  // line; elsewhere the three at once, which no flush interrupts.
  if (gs_packet.qwords_left < 12 + GS_PACKET_FLUSH_THRESHOLD) {
    outline_by_lines(rgbaq, x0, y0, x1, y1, x2, y2, z);
    return;
  }
  // This path runs only with 32 or more quadwords left, so at least 20 remain after the 12 written
  // here. No gs_draw_line call would have flushed, and skipping gs_packet_advance changes nothing.
  outline_head = {prim(GS_PRIM_LINE), rgbaq};
  const u64 a = xyz2(x0, y0, z), b = xyz2(x1, y1, z), c = xyz2(x2, y2, z);
  Quadword* q = gs_packet.cur;
  outline_edge(q, a, b, rgbaq);
  outline_edge(q + 4, b, c, rgbaq);
  outline_edge(q + 8, c, a, rgbaq);
  gs_packet.cur = q + 12;
  gs_packet.qwords_left -= 12;
}

void gs_draw_triangle(u64 rgbaq0, u32 x0, u32 y0, u32 z0, u64 rgbaq1, u32 x1, u32 y1, u32 z1, u64 rgbaq2, u32 x2,
                      u32 y2, u32 z2) {
  // IIP chooses Gouraud: three RGBAQ values in 5 quadwords, against 4 for the flat form.
  if (gs_prim_attributes & GS_PRIM_IIP) {
    Quadword* q = begin_primitive(kGouraudTriangle);
    q[1] = {prim(GS_PRIM_TRIANGLE), rgbaq0};
    q[2] = {xyz2(x0, y0, z0), rgbaq1};
    q[3] = {xyz2(x1, y1, z1), rgbaq2};
    q[4].lo = xyz2(x2, y2, z2);
    end_primitive(kGouraudTriangle);
  } else {
    Quadword* q = begin_primitive(kFlatTriangle);
    q[1] = {prim(GS_PRIM_TRIANGLE), rgbaq0};
    // In the flat form the one RGBAQ holds for all three vertices, so rgbaq1 and rgbaq2 are not
    // sent.
    q[2] = {xyz2(x0, y0, z0), xyz2(x1, y1, z1)};
    q[3].lo = xyz2(x2, y2, z2);
    end_primitive(kFlatTriangle);
  }
}

void gs_draw_textured_triangle(u64 rgbaq0, u32 x0, u32 y0, u32 z0, u32 tu0, u32 tv0, u64 rgbaq1, u32 x1, u32 y1,
                               u32 z1, u32 tu1, u32 tv1, u64 rgbaq2, u32 x2, u32 y2, u32 z2, u32 tu2, u32 tv2) {
  const u64 p = prim(GS_PRIM_TRIANGLE | kTexturedUv);
  if (gs_prim_attributes & GS_PRIM_IIP) {
    Quadword* q = begin_primitive(kGouraudTexturedTriangle);
    q[1] = {p, uv(tu0, tv0)};
    q[2] = {rgbaq0, xyz2(x0, y0, z0)};
    q[3] = {uv(tu1, tv1), rgbaq1};
    q[4] = {xyz2(x1, y1, z1), uv(tu2, tv2)};
    q[5] = {rgbaq2, xyz2(x2, y2, z2)};
    end_primitive(kGouraudTexturedTriangle);
  } else {
    // The flat textured list has eight registers in exactly four data quadwords, so it needs no
    // NOP.
    Quadword* q = begin_primitive(kFlatTexturedTriangle);
    q[1] = {p, uv(tu0, tv0)};
    q[2] = {rgbaq0, xyz2(x0, y0, z0)};
    q[3] = {uv(tu1, tv1), xyz2(x1, y1, z1)};
    q[4] = {uv(tu2, tv2), xyz2(x2, y2, z2)};
    end_primitive(kFlatTexturedTriangle);
  }
}

void gs_draw_sprite(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 z) {
  Quadword* q = begin_primitive(kSprite);
  q[1] = {prim(GS_PRIM_SPRITE), rgbaq};
  q[2] = {xyz2(x0, y0, z), xyz2(x1, y1, z)};
  end_primitive(kSprite);
}

void gs_draw_textured_sprite(u64 rgbaq, u32 x0, u32 y0, u32 tu0, u32 tv0, u32 x1, u32 y1, u32 tu1, u32 tv1, u32 z) {
  Quadword* q = begin_primitive(kTexturedSprite);
  q[1] = {prim(GS_PRIM_SPRITE | kTexturedUv), rgbaq};
  // gs_tex_u_offset is added to U before packing; V passes through as given.
  q[2] = {uv(tu0 + gs_tex_u_offset, tv0), xyz2(x0, y0, z)};
  q[3] = {uv(tu1 + gs_tex_u_offset, tv1), xyz2(x1, y1, z)};
  end_primitive(kTexturedSprite);
}

void gs_draw_textured_sprite_st(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 z, float s0, float t0, float s1,
                                float t1) {
  Quadword* q = begin_primitive(kStSprite);
  // Clearing FST makes the GS use S, T and the Q of rgbaq; TME is set whatever the attribute bits
  // hold.
  q[1] = {(gs_prim_attributes & ~u64{GS_PRIM_FST}) | GS_PRIM_SPRITE | GS_PRIM_TME, rgbaq};
  q[2] = {st(s0, t0), xyz2(x0, y0, z)};
  q[3] = {st(s1, t1), xyz2(x1, y1, z)};
  end_primitive(kStSprite);
}

Quadword* gs_put_vertex(u64 rgbaq, u32 x, u32 y, u32 z) {
  *gs_packet.cur = {rgbaq, xyz2(x, y, z)};
  return ++gs_packet.cur;
}

void gs_clear_both_buffers(u64 rgbaq) {
  for (int i = 0; i < 2; ++i) {
    // The corners are 12.4 values, so 640 x 448 gives 10240, 7168.
    gs_draw_sprite(rgbaq, 0, 0, gs_display.width * 16, gs_display.height * 16, 0);
    // The sprite is sent and waited for before the flip, so the FRAME change follows it. Two flips
    // bring the display back to the buffer it showed at the start.
    gs_flush();
    gs_flip(0);
  }
}

void gs_draw_line_strip() {}
void gs_draw_triangle_strip() {}
void gs_draw_triangle_fan() {}
void gs_draw_textured_triangle_strip() {}
void gs_draw_textured_triangle_fan() {}
void gs_draw_fogged_triangle() {}
void gs_draw_quad() {}
void gs_draw_textured_quad() {}
