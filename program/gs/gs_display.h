// Display set-up (GS reset, video mode, frame-buffer layout, read circuits,
// first drawing environment, vertical-blank counting) and frame pacing with
// the double-buffer flip.
#pragma once
#include "kernel/memory_map.h"
#include "kernel/types.h"

// GS local memory.
constexpr u32 GS_VRAM_BYTES = GS_MEMORY_SIZE;

struct GsDisplay {
  u32 fb_address[2];  // GS byte addresses of frame buffers 0 and 1
  u32 width, height;  // drawing size in pixels
  u32 psm;            // frame-buffer pixel storage mode
  u32 video_mode;     // SetGsCrt: 2 NTSC, 3 PAL
  u32 field_mode;     // SetGsCrt: 0 field, 1 frame
  u32 interlace;      // SetGsCrt: 0 progressive, 1 interlaced
  u32 origin_x, origin_y;  // picture position: pixels from the left, raster lines from the top
  u32 offset_x, offset_y;  // XYOFFSET, 12.4 fixed point
  u32 scissor_x0, scissor_y0, scissor_x1, scissor_y1;
  u32 display_x, display_y, display_w, display_h;  // DISPLAY DX, DY (circuit 1), DW, DH
};

extern GsDisplay gs_display;
extern u32 gs_magh;                 // DISPLAY MAGH
extern u32 gs_magv;                 // DISPLAY MAGV
extern u32 gs_xy_offset;            // offset_x | offset_y << 16, added to every XYZ2
extern int gs_output_circuit;       // unblended display: 0 read circuit 1, else circuit 2
extern int gs_context;              // drawing context 0 or 1
extern int gs_init_clear;           // nonzero: gs_init clears frame buffer 0
extern u64 gs_init_clear_colour;    // RGBAQ of that clear
extern u64 gs_frame_shadow;         // the FRAME value last sent
extern u64 gs_prim_attributes;      // PRIM attribute bits ORed into every primitive
extern u32 gs_vblanks_per_frame;    // vertical blanks a flip waits for
extern volatile u32 gs_vblank_count;  // counted by gs_vblank_handler
extern u32 vram_free_start;         // GS byte address where the free area begins
extern u32 vram_free_bytes;         // bytes from there to the end of GS memory
extern int gs_displayed_buffer;     // frame buffer the read circuits show

void gs_reset();
void gs_set_output_circuit(int n);
void gs_set_context(int n);
void gs_set_init_clear(int clear, u64 colour);
s32 gs_init(u32 width, u32 height, u32 psm, u32 video_mode, u32 field_mode, u32 interlace, u32 origin_x,
            u32 origin_y);
s32 gs_install_vblank_handler();
s32 gs_vblank_handler(s32 cause);
u32 gs_bytes_per_pixel(int psm);
void gs_set_display_blend(int blend, int alpha);
void gs_set_display_buffer(int index, int both);
void gs_wait_vsync();
u32 gs_get_frame_buffer_address(int index);
void gs_set_frame_buffer_address(int index, u32 address);
u32 gs_get_vram_free_start();
u32 gs_get_vram_free_bytes();

// Frame pacing and flip.
void gs_flip(int both);
int gs_get_displayed_buffer();
u32 gs_get_vblanks_per_frame();
u32 gs_get_vblank_count();
void gs_reset_vblank_count();
void gs_wait_vblanks(int n);
