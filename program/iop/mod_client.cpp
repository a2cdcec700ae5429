#include "iop/mod_client.h"

#include <cstring>

#include "iop/iop_heap.h"
#include "kernel/hardware.h"
#include "sif/sif_rpc.h"

namespace {

enum : u32 {
  PROC_INIT = 16,
  PROC_LOAD = 32,
  PROC_PLAY = 128,
  PROC_144 = 144,
  PROC_272 = 272,
  PROC_528 = 528,
  PROC_2064 = 2064,
  PROC_2304 = 2304,
};

constexpr char kInitBlock[16] = "amigaModInit !";  // and two zero bytes

EE_BSS RpcClient player;
// The request and reply buffer of every command.
alignas(64) EE_BSS u32 buffer[64];
EE_BSS bool initialised;
EE_BSS u32 song_block;

// Every command uses the one buffer: wait until the player has taken a
// no-wait request sent before (its packet comes back with a cleared slot
// word) before the request's bytes (send_size of them from send, when
// given) go into it, so that the next command cannot overwrite it first.
s32 call(u32 proc, s32 mode, const void* send, s32 send_size, s32 recv_size) {
  while (rpc_check_busy(&player)) ee_spin_hint();
  if (send) std::memcpy(buffer, send, static_cast<std::size_t>(send_size));
  return rpc_call(&player, proc, mode, buffer, send_size, buffer, recv_size, nullptr, nullptr);
}

}  // namespace

s32 mod_init(s32 skip) {
  if (initialised) return 0;
  if (rpc_bind(&player, MOD_PLAYER_SERVER, 0) < 0) return -1;
  // The player module may not have loaded: without a server there is
  // nothing to initialise.
  if (player.server == 0) return -1;
  if (skip) {
    initialised = true;
    return 0;
  }
  call(PROC_INIT, 0, kInitBlock, sizeof kInitBlock, 64);
  initialised = true;
  return 0;
}

s32 mod_load(const void* song, u32 size) {
  if (iop_heap_init() != 0) return -1;
  if (song_block) {
    iop_heap_free(song_block);
    song_block = 0;
  }
  // Without a block there is nowhere to put the song: never send it to
  // IOP address 0.
  const u32 block = iop_heap_alloc(size);
  if (block == 0) return -1;
  song_block = block;
  const SifDmaTransfer t{ee_addr(song), block, size, 0};
  const u32 id = SifSetDma(&t, 1);
  if (id == 0) return -1;
  while (SifDmaStat(id) >= 0) ee_spin_hint();
  if (call(PROC_LOAD, 0, &block, 4, 64) < 0) return -1;
  return static_cast<s32>(buffer[0]);
}

s32 mod_play(u32 word) {
  if (call(PROC_PLAY, 0, &word, 4, 16) < 0) return -1;
  return static_cast<s32>(buffer[0]);
}

s32 mod_cmd_144() {
  call(PROC_144, RPC_NOWAIT, nullptr, 4, 0);
  return 0;
}

s32 mod_cmd_272(u32 value) {
  const u32 volume = value & 0x3fff;
  call(PROC_272, 0, &volume, 4, 0);
  return 0;
}

s32 mod_cmd_528(u32 out[4]) {
  call(PROC_528, 0, nullptr, 4, 64);
  for (int i = 0; i < 4; ++i) out[i] = buffer[1 + i];
  return 0;
}

s32 mod_cmd_2064() {
  call(PROC_2064, RPC_NOWAIT, nullptr, 4, 0);
  return 0;
}

s32 mod_cmd_2304(const void* area) {
  return call(PROC_2304, RPC_NOWAIT, area, 252, 0);
}

void mod_delay_clear(volatile u8* addr, s32 count) {
  if (count <= 0) return;
  for (s32 i = 0; i < count; ++i) __asm__ volatile("nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop");
  *addr = 0;
}

void mod_copy_bytes(u8* dest, const u8* src, s32 count) {
  for (s32 i = 0; i < count; ++i) dest[i] = src[i];
}
