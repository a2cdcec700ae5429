/*
 * Talks to the IOP through SIF. A module load is an RPC call to the loader service, bound on first
 * use, and one static 512-byte request also receives the reply. A reset sends a raw SIF command
 * packet by DMA, then clears the SIF status flags and registers on the EE side.
 */
#include "iop/iop_module.h"

#include <cstring>

#include "kernel/hardware.h"
#include "sif/sif_rpc.h"

namespace {

// 512-byte loader request; the same buffer receives the reply word.
struct alignas(64) LoadRequest {
  u32 arg_length;  // the loader's result word when the call returns
  u32 reserved;
  char path[IOP_PATH_MAX];
  u8 args[IOP_ARGS_MAX];
};
static_assert(sizeof(LoadRequest) == 512);

struct ResetPacket {
  SifCmdHeader header;
  u8 zero[88];
};
static_assert(sizeof(ResetPacket) == 104);

EE_BSS RpcClient loader;
EE_BSS bool loader_bound;
EE_BSS LoadRequest request;
// SIF DMA reads from quadword addresses.
alignas(16) EE_BSS ResetPacket reset_packet;

}  // namespace

s32 iop_load_module(const char* path, s32 arg_length, const void* args) {
  if (!loader_bound) {
    rpc_bind_retry(&loader, IOP_LOADER_SERVER, 0);
    loader_bound = true;
  }
  const std::size_t len = std::strlen(path);
  // A 251-character path plus its zero exactly fills the 252 bytes; a longer path returns -2
  // before anything is sent.
  if (len + 1 > IOP_PATH_MAX) return -2;
  // Zeroing leaves arg_length at 0 when no arguments are copied; a negative arg_length is skipped
  // as well.
  std::memset(&request, 0, sizeof request);
  std::memcpy(request.path, path, len + 1);
  if (arg_length != 0 && args) {
    if (arg_length > IOP_ARGS_MAX) arg_length = IOP_ARGS_MAX;
    if (arg_length > 0) {
      std::memcpy(request.args, args, static_cast<std::size_t>(arg_length));
      request.arg_length = static_cast<u32>(arg_length);
    }
  }
  if (rpc_call(&loader, 0, 0, &request, sizeof request, &request, 4, nullptr, nullptr) < 0) return -1;
  return static_cast<s32>(request.arg_length);  // the reply word, at offset 0
}

s32 iop_reset() {
  rpc_init();
  rpc_exit();
  SifStopDma();
  std::memset(&reset_packet, 0, sizeof reset_packet);
  reset_packet.header.size = sizeof reset_packet;
  reset_packet.header.cid = SIF_CMD_RESET;
  // Written back from the cache so the DMA reads the packet just built.
  sif_writeback_range(&reset_packet, sizeof reset_packet);
  const SifDmaTransfer t{ee_addr(&reset_packet), SifGetReg(SIF_SYSREG_IOP_RECV_ADDR), sizeof reset_packet, 0x44};
  if (SifSetDma(&t, 1) == 0) return 0;
  SifSetReg(SIF_REG_STATUS, SIF_STAT_SIF_UP);
  SifSetReg(SIF_REG_STATUS, SIF_STAT_CMD_READY);
  SifSetReg(SIF_SYSREG_RPC_STARTED, 0);
  SifSetReg(SIF_SYSREG_IOP_RECV_ADDR, 0);
  while (SifGetReg(SIF_REG_STATUS) & SIF_STAT_BOOT_DONE) SifSetReg(SIF_REG_STATUS, SIF_STAT_BOOT_DONE);
  return 1;
}

s32 iop_sync() {
  if (!(SifGetReg(SIF_REG_STATUS) & SIF_STAT_BOOT_DONE)) return 0;
  SifSetReg(SIF_REG_STATUS, SIF_STAT_BOOT_DONE);
  return 1;
}
