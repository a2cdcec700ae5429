#include "gs/gs_display.h"
#include "gs/gs_packet.h"
#include "kernel/gs_registers.h"
#include "kernel/hardware.h"

EE_BSS int gs_displayed_buffer;

void gs_flip(int both) {
  // The counter is reset at every flip: wait until enough vertical blanks
  // have begun since the previous one. Surplus ones are dropped.
  while (gs_vblank_count < gs_vblanks_per_frame) ee_spin_hint();
  const int shown = 1 - gs_displayed_buffer;
  gs_displayed_buffer = shown;
  gs_vblank_count = 0;

  // Drawing moves to the buffer shown until now. The FRAME packet follows
  // everything gs_flush has handed to the GIF, so the switch comes after the
  // frame's last primitive.
  gs_frame_shadow = (gs_frame_shadow & ~gs_field_mask(GS_FRAME_FBP)) |
                    gs_field_put(GS_FRAME_FBP, gs_display.fb_address[1 - shown] >> 13);
  gs_send_immediate({{gs_frame_shadow, GS_FRAME_1 + static_cast<u64>(gs_context)}});
  gs_set_display_buffer(shown, both);
}

int gs_get_displayed_buffer() { return gs_displayed_buffer; }
u32 gs_get_vblanks_per_frame() { return gs_vblanks_per_frame; }
u32 gs_get_vblank_count() { return gs_vblank_count; }
void gs_reset_vblank_count() { gs_vblank_count = 0; }

void gs_wait_vblanks(int n) {
  const s32 target = static_cast<s32>(gs_vblank_count + static_cast<u32>(n) + 1);
  while (static_cast<s32>(gs_vblank_count) < target) ee_spin_hint();
}
