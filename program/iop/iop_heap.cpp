#include "iop/iop_heap.h"

#include "kernel/hardware.h"
#include "sif/sif_rpc.h"

namespace {

struct alignas(64) LoadFileRequest {
  u32 iop_addr;
  char path[252];
};
static_assert(sizeof(LoadFileRequest) == 256);

EE_BSS RpcClient heap;
EE_BSS bool heap_bound;
EE_BSS LoadFileRequest load_request;
alignas(64) EE_BSS u32 request_word;
// The reply lands by DMA while the caller waits: it owns its whole cache
// line, so that nothing else written meanwhile can bring the line back
// into the cache (and later write it over the reply).
struct alignas(64) ReplyLine {
  u32 word;
};
EE_BSS ReplyLine reply;

// Calls procedure proc with a 4-byte reply; 0 on a failed call.
s32 call(u32 proc, void* send, s32 send_size) {
  if (rpc_call(&heap, proc, 0, send, send_size, &reply.word, 4, nullptr, nullptr) < 0) return 0;
  return static_cast<s32>(reply.word);
}

}  // namespace

s32 iop_heap_init() {
  if (heap_bound) return 0;
  if (rpc_bind(&heap, IOP_HEAP_SERVER, 0) < 0) return -1;
  if (heap.server == 0) return -1;
  heap_bound = true;
  return 0;
}

u32 iop_heap_alloc(u32 size) {
  if (!heap_bound) return 0;
  request_word = size;
  return static_cast<u32>(call(1, &request_word, 4));
}

s32 iop_heap_free(u32 iop_addr) {
  if (!heap_bound) return 0;
  request_word = iop_addr;
  return call(2, &request_word, 4);
}

s32 iop_heap_load_file(const char* path, u32 iop_addr) {
  if (!heap_bound || !path || path[0] == '\0') return 0;
  load_request.iop_addr = iop_addr;
  // Up to and including the zero byte, never more than 252 bytes; bytes
  // after the terminator keep what earlier requests left there.
  for (u32 i = 0; i < sizeof load_request.path; ++i) {
    load_request.path[i] = path[i];
    if (path[i] == '\0') break;
  }
  load_request.path[sizeof load_request.path - 1] = '\0';  // byte 255 of the request
  return call(3, &load_request, sizeof load_request);
}
