// The SIF command layer: a message channel to the IOP. Outgoing command
// packets (16 to 112 bytes, each starting with a SifCmdHeader) travel by SIF
// DMA into the IOP's receive area, optionally preceded by a block of extra
// data placed at an IOP address of the sender's choice. Incoming packets land
// by DMAC channel 5 (SIF0) in a 128-byte receive area; the channel's
// interrupt handler copies each one out and calls the handler registered for
// its command id.
#pragma once
#include "kernel/kernel.h"
#include "kernel/sif_protocol.h"

// First 16 bytes of every packet in both directions (little-endian).
struct SifCmdHeader {
  u32 size;  // bits 0-7: packet size with the header; bits 8-31: extra data size
  u32 dest;  // IOP address of the extra data; 0 when none
  u32 cid;   // command id; bit 31 set: a system command
  u32 opt;   // optional word, meaning belongs to the command
};

constexpr u32 SIF_MAX_PACKET = 112;  // largest packet the layer sends
constexpr u32 SIF_RECV_AREA = 128;   // size of the EE receive area
constexpr u32 SIF_TABLE_SIZE = 32;   // system handlers and software registers

// Send flags of sif_send_cmd_ex.
constexpr u32 SIF_SEND_ISR = 1;        // submit with iSifSetDma (interrupt context)
constexpr u32 SIF_SEND_WB_EXTRA = 4;   // write back the extra data's cache lines

typedef void (*SifCmdHandler)(const void* packet, void* arg);

struct SifCmdHandlerEntry {
  SifCmdHandler handler;  // null: empty entry
  void* arg;
};

// The layer's state. Its address is published to the IOP in system register
// 0x80000001, so the layout is fixed: 32-bit words, addresses as EE
// addresses.
struct SifCmdState {
  u32 recv_area;      // uncached address of the 128-byte receive area
  u32 spare_area;     // uncached address of the 64-byte spare area
  u32 iop_recv_addr;  // where outgoing packets go on the IOP; 0 until known
  u32 sys_table;      // the 32 system handler entries
  u32 sys_count;
  u32 user_table;     // the user handler entries; 0 until installed
  u32 user_count;
  u32 soft_regs;      // the 32 software registers
};

// Writes back and invalidates every data-cache line that holds a byte of
// [addr, addr + size).
void sif_writeback_range(const void* addr, u32 size);

void sif_cmd_init();
void sif_cmd_exit();

// Send a packet (header filled in here; word 3 as the caller left it), with
// extra data when extra_size is not 0. Result: the kernel's transfer id, 0
// when nothing was sent.
u32 sif_send_cmd(u32 cid, void* packet, u32 packet_size, const void* extra_src, u32 extra_dest, u32 extra_size);
u32 sif_send_cmd_isr(u32 cid, void* packet, u32 packet_size, const void* extra_src, u32 extra_dest,
                     u32 extra_size);
u32 sif_send_cmd_ex(u32 cid, u32 flags, void* packet, u32 packet_size, const void* extra_src, u32 extra_dest,
                    u32 extra_size);

void sif_set_cmd_handler(u32 cid, SifCmdHandler handler, void* arg);
void sif_clear_cmd_handler(u32 cid);
// Indices outside 0-31 read as 0 and store nothing.
u32 sif_get_soft_reg(u32 index);
u32 sif_set_soft_reg(u32 index, u32 value);
// Installs a user handler table (ids without bit 31); returns the previous one.
SifCmdHandlerEntry* sif_set_user_cmd_table(SifCmdHandlerEntry* table, u32 count);

// The handler of DMAC channel 5.
s32 sif_cmd_isr(s32 channel);

// The layer's state record (read by tests and by the IOP through the
// system register).
SifCmdState* sif_cmd_state();

// Disables interrupts, repeating until the status register shows them off.
void sif_disable_interrupts();
