// Hands arbitrary packets from the IOP to the EE's command layer and RPC
// layer: the input, cut into 128-byte pieces (the receive area's size), is
// delivered piece by piece into the receive area over DMAC channel 5. A
// client's bind is outstanding and a server is registered on the EE, whose
// pending requests are served after each piece. The handlers may make the
// machine stop with a message (a request that names memory outside the
// EE's); they may never crash or write through an address that no request
// of theirs gave out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/hardware.h"
#include "machine/ee/memory.h"
#include "machine/iop/iop.h"
#include "machine/machine.h"
#include "sif/sif_rpc.h"

namespace {

// The server record sits at a fixed address in low EE memory, so that an
// input (and a seed) can name it in a call as the IOP does after a bind.
constexpr std::uint32_t kServerAddress = 0xf0000;
constexpr std::uint32_t kServerId = 0x5e4e;

EE_BSS RpcClient client;
EE_BSS RpcQueue queue;
alignas(64) EE_BSS std::uint8_t request[256];
alignas(64) EE_BSS std::uint8_t reply[256];

// Answers with the request's bytes, as far as both buffers hold; procedure
// 0 answers with no data.
void* serve(u32 proc, void* buffer, s32 size) {
  if (proc == 0) return nullptr;
  std::memcpy(reply, buffer, std::min(static_cast<std::size_t>(std::max(size, 0)), sizeof reply));
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  machine::Machine m({.gs_thread = false});
  if (!machine::ee_memory_valid(kServerAddress, sizeof(RpcServer))) return 0;  // no low EE memory on this host
  auto* server = static_cast<RpcServer*>(ee_ptr(kServerAddress));
  // Any ending will do (a packet may make the program fault); the fuzzer
  // looks for crashes.
  static_cast<void>(m.run([&] {
    rpc_init();
    // One bind outstanding, so that an end packet may find a request of ours.
    rpc_bind(&client, 0x1234, RPC_NOWAIT);
    rpc_set_queue(&queue, GetThreadId());
    rpc_register_server(server, kServerId, serve, request, nullptr, nullptr, &queue);
    for (std::size_t at = 0; at < size; at += SIF_RECV_AREA) {
      std::vector<std::uint8_t> piece(data + at, data + std::min(size, at + SIF_RECV_AREA));
      m.iop().send_to_ee(std::move(piece));
      ee_sync();
      while (RpcServer* s = rpc_next_request(&queue)) rpc_exec_request(s);
      ee_sync();
    }
  }));
  return 0;
}
