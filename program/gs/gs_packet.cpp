/*
 * Fills one of two heap buffers with GIF data while the other may still be in a channel 2
 * transfer, and swaps them on each send. Drawing code appends at gs_packet.cur and calls
 * gs_packet_advance; a nearly full buffer, or gs_flush, goes through send_and_switch.
 * gs_send_immediate keeps begin and cur, points them at the immediate area, sends that, and puts
 * them back, so buffered work resumes untouched.
 */
#include "gs/gs_packet.h"

#include <cstdlib>

#include "kernel/gs_registers.h"
#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/registers.h"

EE_BSS PacketBuffer gs_packet;
EE_BSS Quadword gs_immediate_area[GS_IMMEDIATE_QWORDS];

namespace {

constexpr u32 kBufferAlignment = 128;

u32 qwords_built() { return static_cast<u32>(gs_packet.cur - gs_packet.begin); }

// Makes buffers[index] current again, empty, with its full room.
void start_buffer(u8 index) {
  gs_packet.index = index;
  gs_packet.begin = gs_packet.cur = gs_packet.buffers[index];
  gs_packet.saved_begin = gs_packet.saved_cur = gs_packet.buffers[index];
}

Quadword* allocate_buffer(u32 size) {
  // aligned_alloc wants a multiple of the alignment; the tail is never used.
  u32 rounded = (size + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
  auto* buffer = static_cast<Quadword*>(std::aligned_alloc(kBufferAlignment, rounded));
  if (!buffer) ee_panic("gs_packet_init: no heap memory left for the GIF packet buffers");
  return buffer;
}

// Sends the buffer being filled and switches to the other one, which the
// send has waited for.
void send_and_switch() {
  gs_dma_send();
  start_buffer(static_cast<u8>(1 - gs_packet.index));
  // qwords_left is reset here but not by gs_packet_swap.
  gs_packet.qwords_left = gs_packet.size / 16;
}

}  // namespace

void gs_packet_init(u32 size) {
  // A size of 0 picks the default 0x40000 bytes, 16384 quadwords; any other size is clamped to the
  // range 1024 to 0xffff * 16.
  if (size == 0) size = GS_PACKET_DEFAULT_BYTES;
  if (size < GS_PACKET_MIN_BYTES) size = GS_PACKET_MIN_BYTES;
  if (size > GS_PACKET_MAX_BYTES) size = GS_PACKET_MAX_BYTES;
  gs_packet.buffers[0] = allocate_buffer(size);
  gs_packet.buffers[1] = allocate_buffer(size);
  gs_packet.size = size;
  gs_packet.allocated = 1;
  gs_packet.qwords_left = size / 16;
  gs_packet_swap();
}

void gs_packet_free() {
  // A transfer still in flight may be reading one of the buffers.
  gs_dma_wait();
  std::free(gs_packet.buffers[0]);
  std::free(gs_packet.buffers[1]);
  gs_packet.allocated = 0;
}

void gs_packet_swap() { start_buffer(static_cast<u8>(1 - gs_packet.index)); }

void gs_packet_save() {
  gs_packet.saved_begin = gs_packet.begin;
  gs_packet.saved_cur = gs_packet.cur;
}

void gs_packet_restore() {
  gs_packet.begin = gs_packet.saved_begin;
  gs_packet.cur = gs_packet.saved_cur;
}

void gs_packet_redirect(Quadword* area) { gs_packet.begin = gs_packet.cur = area; }

void gs_dma_wait() {
  while (hw_read32(D2_CHCR) & CHCR_STR) ee_spin_hint();
}

void gs_dma_send() {
  // Writes back the data cache so the DMA reads what the CPU stored.
  iFlushCache(0);
  gs_dma_wait();
  // The count runs from begin, whatever area begin points at, which is the immediate area during
  // gs_send_immediate.
  hw_write32(D2_QWC, qwords_built());
  hw_write32(D2_MADR, ee_addr(gs_packet.begin));
  hw_write32(D2_CHCR, CHCR_DIR | CHCR_STR);
}

void gs_dma_send_chain(const Quadword* tags) {
  iFlushCache(0);
  gs_dma_wait();
  // With QWC at 0, chain mode takes its counts from the tags at TADR.
  hw_write32(D2_QWC, 0);
  hw_write32(D2_TADR, ee_addr(tags));
  hw_write32(D2_CHCR, CHCR_DIR | CHCR_MOD_CHAIN | CHCR_STR);
}

void gs_send_immediate(const GsSetting* settings, u32 n) {
  gs_packet_save();
  gs_packet_redirect(gs_immediate_area);
  gs_dma_wait();  // the previous transfer may still read the area
  Quadword* q = gs_packet.cur;
  *q++ = {gif_tag(n, GIF_FLG_PACKED, 1), GIF_REG_AD};
  for (u32 i = 0; i < n; ++i) *q++ = {settings[i].value, settings[i].reg};
  gs_packet.cur = q;
  gs_dma_send();
  // Restored without waiting for the transfer; the next immediate send waits before it rewrites
  // the area.
  gs_packet_restore();
}

void gs_packet_flush() {
  if (qwords_built() == 0) return;
  send_and_switch();
}

void gs_flush() {
  // Nothing is sent once gs_packet_free has run. The wait returns only after channel 2 has
  // stopped.
  if (gs_packet.allocated == 1 && qwords_built() != 0) send_and_switch();
  gs_dma_wait();
}
