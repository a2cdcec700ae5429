// Drawing state (depth buffer, depth test, alpha blending, PRIM attribute
// bits), sent at once, and primitives appended to the packet buffer as one
// REGLIST packet each.
//
// Coordinates x, y are 12.4 fixed point (pixels x 16) from the top-left
// corner of the drawing area; they are not clipped (the scissor clips
// pixels). z is the depth; rgbaq words are passed through as given; texel
// coordinates tu, tv are 10.4 fixed point.
#pragma once
#include "gs/gs_packet.h"
#include "kernel/types.h"

// Added to both U values of gs_draw_textured_sprite: the column at which
// the bound texture starts inside its block, x 16.
extern u32 gs_tex_u_offset;

// Places a depth buffer of the display's size at the start of the free GS
// memory and moves the free area past it. The first argument is unused.
void gs_init_zbuffer(int unused, u32 zpsm);
// Bytes per sample of a depth-buffer mode: 4, 3, 2, 2 for modes 0, 1, 2, 6
// (PSMZ32, PSMZ24, PSMZ16, PSMZ16S), 0 for any other.
u32 gs_psm_bytes(u32 mode);
void gs_set_depth_test(u32 enable, u32 method);
void gs_set_alpha(u32 a, u32 b, u32 c, u32 d, u32 fix);
void gs_set_prim_attr(u32 bits);

void gs_draw_point(u64 rgbaq, u32 x, u32 y, u32 z);
void gs_draw_line(u64 rgbaq0, u32 x0, u32 y0, u32 z0, u64 rgbaq1, u32 x1, u32 y1, u32 z1);
// The edges a-b, b-c and c-a in one colour, written exactly as the three
// gs_draw_line calls would write them, flushes included (the wireframe's
// every triangle).
void gs_draw_triangle_outline(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 x2, u32 y2, u32 z);
// Flat (one colour) or Gouraud, as IIP in gs_prim_attributes says.
void gs_draw_triangle(u64 rgbaq0, u32 x0, u32 y0, u32 z0, u64 rgbaq1, u32 x1, u32 y1, u32 z1, u64 rgbaq2, u32 x2,
                      u32 y2, u32 z2);
void gs_draw_textured_triangle(u64 rgbaq0, u32 x0, u32 y0, u32 z0, u32 tu0, u32 tv0, u64 rgbaq1, u32 x1, u32 y1,
                               u32 z1, u32 tu1, u32 tv1, u64 rgbaq2, u32 x2, u32 y2, u32 z2, u32 tu2, u32 tv2);
void gs_draw_sprite(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 z);
void gs_draw_textured_sprite(u64 rgbaq, u32 x0, u32 y0, u32 tu0, u32 tv0, u32 x1, u32 y1, u32 tu1, u32 tv1, u32 z);
// Textured with S, T and the Q of rgbaq instead of texel coordinates.
void gs_draw_textured_sprite_st(u64 rgbaq, u32 x0, u32 y0, u32 x1, u32 y1, u32 z, float s0, float t0, float s1,
                                float t1);
// Appends one bare vertex quadword (rgbaq, XYZ2) at cur and returns the new
// cur; writes no GIFtag and neither counts nor flushes.
Quadword* gs_put_vertex(u64 rgbaq, u32 x, u32 y, u32 z);
// Fills both frame buffers with one colour; the display ends up showing the
// buffer it showed before.
void gs_clear_both_buffers(u64 rgbaq);

// Reserved entry points of the drawing family: they return at once and
// draw nothing.
void gs_draw_line_strip();
void gs_draw_triangle_strip();
void gs_draw_triangle_fan();
void gs_draw_textured_triangle_strip();
void gs_draw_textured_triangle_fan();
void gs_draw_fogged_triangle();
void gs_draw_quad();
void gs_draw_textured_quad();
