/*
 * Brings up the GS display and its first drawing state. gs_init derives two frame buffers from
 * VRAM address 0, a drawing offset that centres the screen in the 4096-pixel coordinate space, the
 * scissor and the magnification, and keeps them in gs_display and the globals below. It then
 * programs the CRT and the read circuits, sends the first drawing environment and installs the
 * vertical-blank counter. gs_set_output_circuit, gs_set_context and gs_set_init_clear only store
 * values that gs_init reads, so they count only when called before it.
 */
#include "gs/gs_display.h"

#include "gs/gs_packet.h"
#include "kernel/gs_registers.h"
#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/registers.h"

EE_BSS GsDisplay gs_display;
EE_BSS u32 gs_magh;
EE_BSS u32 gs_magv;
EE_BSS u32 gs_xy_offset;
EE_BSS int gs_output_circuit;
EE_BSS int gs_context;
EE_BSS int gs_init_clear;
EE_BSS u64 gs_init_clear_colour;
EE_BSS u64 gs_frame_shadow;
EE_BSS u64 gs_prim_attributes;
EE_BSS u32 gs_vblanks_per_frame;
EE_BSS volatile u32 gs_vblank_count;
// First byte past the second frame buffer, a multiple of 256; vram_free_bytes is what remains of
// GS_VRAM_BYTES.
EE_BSS u32 vram_free_start;
EE_BSS u32 vram_free_bytes;

namespace {

// PMODE showing one read circuit alone (CRTMD 1, ALP 0xff): circuit 2 when
// gs_output_circuit is set, else circuit 1 with MMOD.
u64 single_circuit_pmode() {
  const u64 common = gs_field_put(GS_PMODE_ALP, 0xff) | GS_PMODE_CRTMD1;
  return gs_output_circuit ? common | GS_PMODE_EN2 : common | GS_PMODE_MMOD | GS_PMODE_EN1;
}

// FRAME: FBP, FBW, PSM; FBMSK 0.
constexpr u64 frame_value(u32 address, u32 fbw, u32 psm) {
  // FBP takes the byte address in 8192-byte units, so bits below 8192 are dropped.
  return gs_field_put(GS_FRAME_FBP, address >> 13) | gs_field_put(GS_FRAME_FBW, fbw) | gs_field_put(GS_FRAME_PSM, psm);
}

// DISPFB1/2: FBP, FBW, PSM; DBX and DBY 0.
constexpr u64 dispfb_value(u32 address, u32 fbw, u32 psm) {
  return gs_field_put(GS_DISPFB_FBP, address >> 13) | gs_field_put(GS_DISPFB_FBW, fbw) |
         gs_field_put(GS_DISPFB_PSM, psm);
}

// Gives the next multiple of unit at or above value: 573441 with unit 8192 gives 581632.
u32 round_up(u32 value, u32 unit) { return (value + unit - 1) / unit * unit; }

// DISPLAY MAGH by width / 64; anything else is shown as 640 pixels wide.
struct Magnification {
  u32 magh, display_width;
};
Magnification magnification_for(u32 width) {
  // Each case covers 64 widths: 640 to 703 give MAGH 3 and 512 to 575 give 4. Widths of 576 to
  // 639, above 703 or below 192 fall to the default.
  switch (width / 64) {
    case 3: return {13, width};
    case 4: return {9, width};
    case 5: return {7, width};
    case 6: return {6, width};
    case 7: return {5, width};
    case 8: return {4, width};
    case 10: return {3, width};
    default: return {3, 640};
  }
}

// Reads gs_magh and gs_magv, so gs_init sets them before it writes DISPLAY1 and DISPLAY2.
u64 display_value(u32 dy) {
  const GsDisplay& d = gs_display;
  return gs_field_put(GS_DISPLAY_DX, d.display_x) | gs_field_put(GS_DISPLAY_DY, dy) |
         gs_field_put(GS_DISPLAY_MAGH, gs_magh) | gs_field_put(GS_DISPLAY_MAGV, gs_magv) |
         gs_field_put(GS_DISPLAY_DW, d.display_w) | gs_field_put(GS_DISPLAY_DH, d.display_h);
}

// The first drawing environment, built in the immediate area: FRAME,
// XYOFFSET, SCISSOR, PRMODECONT, and with the clear a sprite over frame
// buffer 0 drawn before FRAME moves on to frame buffer 1.
void send_drawing_environment(u32 fbw) {
  const GsDisplay& d = gs_display;
  const u64 ctx = static_cast<u64>(gs_context);
  const u64 frame0 = frame_value(d.fb_address[0], fbw, d.psm);
  const u64 frame1 = frame_value(d.fb_address[1], fbw, d.psm);
  const u64 xyoffset = gs_field_put(GS_XYOFFSET_OFX, d.offset_x) | gs_field_put(GS_XYOFFSET_OFY, d.offset_y);
  const u64 scissor = gs_field_put(GS_SCISSOR_X0, d.scissor_x0) | gs_field_put(GS_SCISSOR_X1, d.scissor_x1) |
                      gs_field_put(GS_SCISSOR_Y0, d.scissor_y0) | gs_field_put(GS_SCISSOR_Y1, d.scissor_y1);

  gs_packet_redirect(gs_immediate_area);
  gs_dma_wait();  // the area may still be read by a transfer in flight
  Quadword* q = gs_packet.cur;
  auto ad = [&q](u64 reg, u64 value) { *q++ = {value, reg}; };
  // Each tag's count must equal the register writes that follow it: 9 with the clear (FRAME,
  // XYOFFSET, SCISSOR, PRMODECONT, PRIM, RGBAQ, two XYZ2, FRAME) and 4 without.
  if (gs_init_clear) {
    *q++ = {gif_tag(9, GIF_FLG_PACKED, 1), GIF_REG_AD};
    ad(GS_FRAME_1 + ctx, frame0);
    gs_frame_shadow = frame0;
  } else {
    *q++ = {gif_tag(4, GIF_FLG_PACKED, 1), GIF_REG_AD};
    ad(GS_FRAME_1 + ctx, frame1);
    gs_frame_shadow = frame1;
  }
  ad(GS_XYOFFSET_1 + ctx, xyoffset);
  ad(GS_SCISSOR_1 + ctx, scissor);
  ad(GS_PRMODECONT, 1);
  if (gs_init_clear) {
    const u64 corner = gs_field_put(GS_XYZ_X, d.width * 16) | gs_field_put(GS_XYZ_Y, d.height * 16);
    ad(GS_PRIM, GS_PRIM_SPRITE);
    ad(GS_RGBAQ, gs_init_clear_colour);
    // The sprite runs from screen (0, 0) to (width, height) in 12.4 units, plus the offset. For
    // 640 wide, X is 27648 + 10240 = 37888, which still fits its 16-bit field.
    ad(GS_XYZ2, 0 + u64{gs_xy_offset});
    ad(GS_XYZ2, corner + gs_xy_offset);
    // FRAME moves to buffer 1 only after the sprite, so the clear colour lands in buffer 0.
    ad(GS_FRAME_1 + ctx, frame1);
  }
  gs_packet.cur = q;
  // Sends the packet and waits for it, so the environment is in place before gs_init goes on.
  gs_dma_send();
  gs_dma_wait();
}

}  // namespace

void gs_reset() { hw_write64(GS_CSR, GS_CSR_RESET); }

void gs_set_output_circuit(int n) { gs_output_circuit = n; }
void gs_set_context(int n) { gs_context = n; }

void gs_set_init_clear(int clear, u64 colour) {
  gs_init_clear = clear;
  gs_init_clear_colour = colour;
}

u32 gs_bytes_per_pixel(int psm) {
  switch (psm) {
    case GS_PSMCT32: return 4;
    case GS_PSMCT24: return 3;
    case GS_PSMCT16: return 2;
    case GS_PSMT8: return 1;
    default: return 0;
  }
}

s32 gs_init(u32 width, u32 height, u32 psm, u32 video_mode, u32 field_mode, u32 interlace, u32 origin_x,
            u32 origin_y) {
  GsDisplay& d = gs_display;
  // An unknown format gives 0 bytes per pixel, which puts both buffers at address 0. At 640 by 256
  // and 4 bytes per pixel, a frame is 655360 bytes (80 units of 8192), so free VRAM starts at
  // 1310720.
  const u32 frame_bytes = width * height * gs_bytes_per_pixel(static_cast<int>(psm));
  d.fb_address[0] = 0;
  d.fb_address[1] = round_up(frame_bytes, 8192);  // FBP counts 8192-byte units
  vram_free_start = round_up(d.fb_address[1] + frame_bytes, 256);
  vram_free_bytes = GS_VRAM_BYTES - vram_free_start;

  // The offset is in 12.4 units: width 640 gives (4096 - 640) / 2 = 1728, times 16 = 27648.
  d.offset_x = ((4096 - width) >> 1) << 4;
  d.offset_y = ((4096 - height) >> 1) << 4;
  gs_xy_offset = static_cast<u32>(gs_field_put(GS_XYZ_X, d.offset_x) | gs_field_put(GS_XYZ_Y, d.offset_y));
  d.scissor_x0 = 0;
  d.scissor_y0 = 0;
  d.scissor_x1 = width - 1;
  d.scissor_y1 = height - 1;
  d.width = width;
  d.height = height;
  d.psm = psm;
  d.video_mode = video_mode;
  d.field_mode = field_mode;
  d.interlace = interlace;
  d.origin_x = origin_x;
  d.origin_y = origin_y;

  const Magnification mag = magnification_for(width);
  // FBW counts 64-pixel units. Width 640 gives FBW 10 and MAGH 3, so DW is 640 × 4 - 1 = 2559.
  const u32 fbw = mag.display_width / 64;
  gs_magh = mag.magh;
  gs_magv = 0;
  d.display_w = mag.display_width * (gs_magh + 1) - 1;
  // Interlaced field mode shows twice the lines: height 256 gives DH 511.
  d.display_h = (field_mode == 1 && interlace == 1) ? 2 * height - 1 : height - 1;
  d.display_y = origin_y;
  d.display_x = origin_x * (gs_magh + 1);

  iGsPutIMR(0xff00);  // mask every GS interrupt source
  gs_vblanks_per_frame = field_mode == 0 ? 2 : 1;
  SetGsCrt(static_cast<s16>(interlace & 0xff), static_cast<s16>(video_mode & 0xff),
           static_cast<s16>(field_mode & 0xff));

  // Both read circuits show frame buffer 0; circuit 2 one raster line lower.
  const u64 dispfb = dispfb_value(d.fb_address[0], fbw, psm);
  hw_write64(GS_PMODE, single_circuit_pmode());
  hw_write64(GS_DISPFB1, dispfb);
  hw_write64(GS_DISPLAY1, display_value(d.display_y));
  hw_write64(GS_DISPFB2, dispfb);
  hw_write64(GS_DISPLAY2, display_value(d.display_y + 1));

  send_drawing_environment(fbw);
  gs_install_vblank_handler();
  gs_prim_attributes = static_cast<u64>(gs_context) * GS_PRIM_CTXT;
  return 0;
}

s32 gs_vblank_handler(s32) {
  gs_vblank_count = gs_vblank_count + 1;
  return 0;  // let later handlers of the cause run too
}

s32 gs_install_vblank_handler() {
  // Repeats until the status register reads EIE clear, so the handler is added and its cause
  // enabled with interrupts off.
  do {
    ee_disable_interrupts();
    ee_sync_p();
  } while (ee_read_status() & EE_STATUS_EIE);
  AddIntcHandler(INTC_VBLANK_START, gs_vblank_handler, 0);
  const s32 result = _EnableIntc(INTC_VBLANK_START);
  ee_enable_interrupts();
  gs_vblank_count = 0;
  return result;
}

void gs_set_display_blend(int blend, int alpha) {
  const u64 alp = static_cast<u64>(alpha & 0xff);
  // Both circuits on (EN1, EN2, CRTMD 1, MMOD), mixed with the fixed ALP.
  const u64 both = GS_PMODE_MMOD | GS_PMODE_CRTMD1 | GS_PMODE_EN2 | GS_PMODE_EN1;
  // With blend set, both circuits are shown, mixed by the low 8 bits of alpha. Otherwise the
  // single-circuit mode that gs_init wrote comes back.
  hw_write64(GS_PMODE, blend ? gs_field_put(GS_PMODE_ALP, alp) | both : single_circuit_pmode());
  hw_write64(GS_EXTWRITE, 0);
}

// Shows buffer index on both circuits, or only on circuit 2 when gs_context is set and only on
// circuit 1 otherwise. FBW here is width / 64.
void gs_set_display_buffer(int index, int both) {
  const GsDisplay& d = gs_display;
  const u64 v = dispfb_value(d.fb_address[index], d.width / 64, d.psm);
  if (both) {
    hw_write64(GS_DISPFB1, v);
    hw_write64(GS_DISPFB2, v);
  } else {
    hw_write64(gs_context ? GS_DISPFB2 : GS_DISPFB1, v);
  }
  hw_write64(GS_EXTWRITE, 0);
}

void gs_wait_vsync() {
  // After this write, the loop spins until the next vertical blank sets VSINT again.
  hw_write64(GS_CSR, hw_read64(GS_CSR) & GS_CSR_VSINT);  // clear a pending VSINT
  while (!(hw_read64(GS_CSR) & GS_CSR_VSINT)) ee_spin_hint();
}

u32 gs_get_frame_buffer_address(int index) { return gs_display.fb_address[index]; }
// Changes only the address that gs_set_display_buffer later shows. The FRAME already sent and the
// free-VRAM figures stay as gs_init left them.
void gs_set_frame_buffer_address(int index, u32 address) { gs_display.fb_address[index] = address; }
u32 gs_get_vram_free_start() { return vram_free_start; }
u32 gs_get_vram_free_bytes() { return vram_free_bytes; }
