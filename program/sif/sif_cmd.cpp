// The SIF command layer.
#include "sif/sif_cmd.h"

#include <cstring>

#include "kernel/hardware.h"
#include "kernel/registers.h"

namespace {

constexpr u32 D_STAT_SIF0 = 0x20;

struct alignas(64) Areas {
  u8 recv[SIF_RECV_AREA];
  u8 spare[64];
};

// 20-byte start-up packet: header and the receive area's address.
struct StartPacket {
  SifCmdHeader header;
  u32 recv_addr;
};

EE_BSS SifCmdState state;
EE_BSS SifCmdHandlerEntry sys_table[SIF_TABLE_SIZE];
EE_BSS u32 soft_regs[SIF_TABLE_SIZE];
EE_BSS Areas areas;
// SIF DMA reads from quadword addresses.
alignas(16) EE_BSS StartPacket start_packet;
EE_BSS s32 dmac_handler_id;
EE_BSS bool started;

SifCmdHandlerEntry* table_of(u32 addr) { return static_cast<SifCmdHandlerEntry*>(ee_ptr(addr)); }

// The handler entry of a command id (system ids in the system table, the
// others in the user table); null when that table has no such entry.
SifCmdHandlerEntry* entry_of(u32 cid) {
  const bool system = cid & SIF_CMD_SYSTEM;
  SifCmdHandlerEntry* table = table_of(system ? state.sys_table : state.user_table);
  const u32 index = cid & ~SIF_CMD_SYSTEM;
  return table && index < (system ? state.sys_count : state.user_count) ? &table[index] : nullptr;
}

void on_change_address(const void* packet, void* arg) {
  const u32* w = static_cast<const u32*>(packet);
  static_cast<SifCmdState*>(arg)->iop_recv_addr = w[4];
}

void on_set_soft_reg(const void* packet, void* arg) {
  const u32* w = static_cast<const u32*>(packet);
  const SifCmdState* s = static_cast<SifCmdState*>(arg);
  // An index from the IOP outside the table is dropped.
  if (w[4] < SIF_TABLE_SIZE) static_cast<u32*>(ee_ptr(s->soft_regs))[w[4]] = w[5];
}

}  // namespace

void sif_disable_interrupts() {
  do {
    ee_disable_interrupts();
    ee_sync_p();
  } while (ee_read_status() & EE_STATUS_EIE);
}

SifCmdState* sif_cmd_state() { return &state; }

void sif_writeback_range(const void* addr, u32 size) {
  if (size == 0) return;
  const u32 first = ee_addr(addr) & ~63u;
  const u32 last = (ee_addr(addr) + size - 1) & ~63u;
  u32 lines = (last - first) / 64 + 1;
  u32 line = first;
  auto one = [&line] {
    ee_sync();
    ee_dcache_writeback_line(line);
    ee_sync();
    line += 64;
  };
  // The count modulo 8 one line at a time, the rest eight lines per pass.
  for (u32 i = lines % 8; i > 0; --i) one();
  for (u32 i = lines / 8; i > 0; --i) {
    one(), one(), one(), one();
    one(), one(), one(), one();
  }
}

void sif_cmd_init() {
  sif_disable_interrupts();
  if (started) {
    ee_enable_interrupts();
    return;
  }
  started = true;
  state.recv_area = ee_addr(ee_uncached(areas.recv));
  state.spare_area = ee_addr(ee_uncached(areas.spare));
  state.iop_recv_addr = 0;
  state.sys_table = ee_addr(sys_table);
  state.sys_count = SIF_TABLE_SIZE;
  state.user_table = 0;
  state.user_count = 0;
  state.soft_regs = ee_addr(soft_regs);
  std::memset(sys_table, 0, sizeof sys_table);
  std::memset(soft_regs, 0, sizeof soft_regs);
  sif_set_cmd_handler(SIF_CMD_CHANGE_ADDR, on_change_address, &state);
  sif_set_cmd_handler(SIF_CMD_SET_SREG, on_set_soft_reg, &state);
  ee_enable_interrupts();
  FlushCache(0);

  if (hw_read32(D_STAT) & D_STAT_SIF0) hw_write32(D_STAT, D_STAT_SIF0);
  if (!(hw_read32(D5_CHCR) & CHCR_STR)) SifSetDChain();
  dmac_handler_id = AddDmacHandler(DMAC_SIF0, sif_cmd_isr, 0);
  _EnableDmac(DMAC_SIF0);

  state.iop_recv_addr = SifGetReg(SIF_SYSREG_IOP_RECV_ADDR);
  start_packet.header.opt = 0;
  start_packet.recv_addr = ee_addr(areas.recv);
  if (state.iop_recv_addr != 0) {
    // The IOP's command layer runs already: tell it where we listen now.
    sif_send_cmd(SIF_CMD_CHANGE_ADDR, &start_packet, sizeof start_packet, nullptr, 0, 0);
    return;
  }
  while (!(SifGetReg(SIF_REG_STATUS) & SIF_STAT_CMD_READY)) ee_spin_hint();
  state.iop_recv_addr = SifGetReg(SIF_REG_IOP_RECV_ADDR);
  SifSetReg(SIF_SYSREG_IOP_RECV_ADDR, state.iop_recv_addr);
  SifSetReg(SIF_SYSREG_CMD_STATE, ee_addr(&state));
  sif_send_cmd(SIF_CMD_INIT, &start_packet, sizeof start_packet, nullptr, 0, 0);
}

void sif_cmd_exit() {
  _DisableDmac(DMAC_SIF0);
  RemoveDmacHandler(DMAC_SIF0, static_cast<u16>(dmac_handler_id));
  started = false;
}

u32 sif_send_cmd(u32 cid, void* packet, u32 packet_size, const void* extra_src, u32 extra_dest, u32 extra_size) {
  return sif_send_cmd_ex(cid, 0, packet, packet_size, extra_src, extra_dest, extra_size);
}

u32 sif_send_cmd_isr(u32 cid, void* packet, u32 packet_size, const void* extra_src, u32 extra_dest,
                     u32 extra_size) {
  return sif_send_cmd_ex(cid, SIF_SEND_ISR, packet, packet_size, extra_src, extra_dest, extra_size);
}

u32 sif_send_cmd_ex(u32 cid, u32 flags, void* packet, u32 packet_size, const void* extra_src, u32 extra_dest,
                    u32 extra_size) {
  if (packet_size > SIF_MAX_PACKET) return 0;
  auto* header = static_cast<SifCmdHeader*>(packet);
  // The records live on this call's stack: a send from the other context
  // cannot overwrite them, and the kernel copies them before it returns.
  SifDmaTransfer transfers[2];
  s32 count = 0;
  if (extra_size != 0) {
    header->size = extra_size << 8;
    header->dest = extra_dest;
    transfers[count++] = {ee_addr(extra_src), extra_dest, extra_size, 0};
    if (flags & SIF_SEND_WB_EXTRA) sif_writeback_range(extra_src, extra_size);
  } else {
    header->size = 0;
    header->dest = 0;
  }
  header->size |= packet_size & 0xff;
  header->cid = cid;
  transfers[count++] = {ee_addr(packet), state.iop_recv_addr, packet_size, SIF_DMA_COMMAND};
  sif_writeback_range(packet, packet_size);
  return (flags & SIF_SEND_ISR) ? iSifSetDma(transfers, count) : SifSetDma(transfers, count);
}

void sif_set_cmd_handler(u32 cid, SifCmdHandler handler, void* arg) {
  SifCmdHandlerEntry* entry = entry_of(cid);
  if (!entry) return;
  // Argument first: a dispatch in between never pairs the new function
  // with the old argument.
  entry->arg = arg;
  entry->handler = handler;
}

void sif_clear_cmd_handler(u32 cid) {
  if (SifCmdHandlerEntry* entry = entry_of(cid)) entry->handler = nullptr;
}

u32 sif_get_soft_reg(u32 index) { return index < SIF_TABLE_SIZE ? soft_regs[index] : 0; }

u32 sif_set_soft_reg(u32 index, u32 value) {
  if (index < SIF_TABLE_SIZE) soft_regs[index] = value;
  return value;
}

SifCmdHandlerEntry* sif_set_user_cmd_table(SifCmdHandlerEntry* table, u32 count) {
  SifCmdHandlerEntry* old = table_of(state.user_table);
  state.user_count = count;
  state.user_table = table ? ee_addr(table) : 0;
  return old;
}

s32 sif_cmd_isr(s32) {
  ee_enable_interrupts();
  volatile u8* recv = ee_uncached(areas.recv);
  const u32 size = recv[0];
  if (size == 0) return 0;
  recv[0] = 0;
  // A packet can never be larger than the receive area; a size byte that
  // says so is dropped rather than copied past the area's end.
  if (size > SIF_RECV_AREA) {
    iSifSetDChain();
    return 0;
  }
  alignas(64) u8 copy[SIF_RECV_AREA];  // handlers read it as their packet record
  const u32 units = (size + 15) / 16;
  for (u32 i = 0; i < units * 16; ++i) copy[i] = recv[i];
  iSifSetDChain();

  const SifCmdHeader* header = reinterpret_cast<const SifCmdHeader*>(copy);
  const SifCmdHandlerEntry* entry = entry_of(header->cid);
  if (entry && entry->handler) entry->handler(copy, entry->arg);
  ee_sync();
  ee_enable_interrupts();
  return 0;
}
