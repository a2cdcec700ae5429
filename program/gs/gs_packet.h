// The GIF packet writer: two heap buffers filled in turn with buffered
// primitives, the immediate area for register settings and image-transfer
// chains, and their submission over DMA channel 2 (normal and chain mode).
#pragma once
#include <initializer_list>

#include "kernel/types.h"

// All packet data are quadwords.
struct alignas(16) Quadword {
  u64 lo, hi;
};

struct PacketBuffer {
  Quadword* buffers[2];    // the two heap buffers, size bytes each, 128-byte aligned
  u32 size;                // bytes per buffer
  u8 index;                // which of buffers is being filled
  Quadword* begin;         // first quadword of the packet being built
  Quadword* cur;           // where the next quadword goes
  Quadword* saved_begin;   // begin and cur kept across an immediate send
  Quadword* saved_cur;
  u32 qwords_left;         // quadwords that may be appended before a flush is forced
  int allocated;           // 1 while the buffers exist
};

extern PacketBuffer gs_packet;

// Packets that must reach the GS at once, and image-transfer chains. It is
// rewritten only while channel 2 is idle.
constexpr u32 GS_IMMEDIATE_QWORDS = 128;
extern Quadword gs_immediate_area[GS_IMMEDIATE_QWORDS];

// Buffer sizes: the default, the smallest, and the largest whose contents
// one normal-mode transfer can carry (D2_QWC holds 16 bits).
constexpr u32 GS_PACKET_DEFAULT_BYTES = 0x40000;
constexpr u32 GS_PACKET_MIN_BYTES = 1024;
constexpr u32 GS_PACKET_MAX_BYTES = 0xffff * 16;
// A buffered primitive that leaves fewer quadwords of room than this sends
// the buffer; larger than the largest primitive (6 quadwords).
constexpr u32 GS_PACKET_FLUSH_THRESHOLD = 20;

// One register setting of an immediate send.
struct GsSetting {
  u64 value;
  u64 reg;
};

void gs_packet_init(u32 size);
void gs_packet_free();
void gs_packet_swap();
void gs_packet_save();
void gs_packet_restore();
void gs_packet_redirect(Quadword* area);

void gs_dma_wait();
void gs_dma_send();
void gs_dma_send_chain(const Quadword* tags);

void gs_send_immediate(const GsSetting* settings, u32 n);
inline void gs_send_immediate(std::initializer_list<GsSetting> settings) {
  gs_send_immediate(settings.begin(), static_cast<u32>(settings.size()));
}

void gs_packet_flush();
void gs_flush();

// Closes a buffered primitive of n quadwords written at cur: counts it
// against the room left and sends the buffer when the room runs low.
inline void gs_packet_advance(u32 n) {
  gs_packet.cur += n;
  gs_packet.qwords_left -= n;
  if (gs_packet.qwords_left < GS_PACKET_FLUSH_THRESHOLD) gs_packet_flush();
}
