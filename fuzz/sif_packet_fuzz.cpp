// Hands arbitrary packets from the IOP to the EE's command layer and RPC
// layer: the input, cut into 128-byte pieces (the receive area's size), is
// delivered piece by piece into the receive area over DMAC channel 5. The
// handlers may make the machine stop with a message (a request that names
// memory outside the EE's); they may never crash or write through an
// address that no request of theirs gave out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/hardware.h"
#include "machine/iop/iop.h"
#include "machine/machine.h"
#include "sif/sif_rpc.h"

namespace {
EE_BSS RpcClient client;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  machine::Machine m({.gs_thread = false});
  m.run([&] {
    rpc_init();
    // One bind outstanding, so that an end packet may find a request of ours.
    rpc_bind(&client, 0x1234, RPC_NOWAIT);
    for (std::size_t at = 0; at < size; at += SIF_RECV_AREA) {
      std::vector<std::uint8_t> piece(data + at, data + std::min(size, at + SIF_RECV_AREA));
      m.iop().send_to_ee(std::move(piece));
      ee_sync();
    }
  });
  return 0;
}
