/*
 * Binds once to the host print service over SIF RPC and sends formatted text to it; host_printf
 * does nothing until host_init has bound.
 */
#include "iop/host_console.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/hardware.h"
#include "sif/sif_rpc.h"

namespace {

EE_BSS RpcClient printer;
EE_BSS s32 bound;
alignas(64) EE_BSS char text[HOST_TEXT_SIZE];

}  // namespace

s32 host_init() {
  if (bound) return 1;
  if (rpc_bind_retry(&printer, HOST_PRINT_SERVER, 0) < 0) {
    bound = 0;
    return 0;
  }
  bound = 1;
  return 1;
}

s32 host_printf(const char* format, ...) {
  if (!bound) return -1;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Clamped to the buffer: a 600-character result counts as 512, and a formatting error counts as
  // 0.
  const s32 count = n < 0 ? 0 : n >= static_cast<int>(sizeof text) ? static_cast<s32>(sizeof text) : n;
  // The whole 512-byte buffer goes out, and the reply comes back into it.
  rpc_call(&printer, 1, 0, text, sizeof text, text, sizeof text, nullptr, nullptr);
  return count;
}

s32 host_is_bound() { return bound; }

s32 host_scan_naplink() {
  static const char marker[] = "NapLink";
  // Compares 7 bytes at every byte address, leaving out the marker's terminating zero.
  for (u32 addr = 0xA0000; addr < 0xA8000; ++addr)
    if (host_compare_bytes(ee_ptr(addr), marker, 7) == 0) return 1;
  return 0;
}

s32 host_compare_bytes(const void* a, const void* b, u16 count) {
  const auto* x = static_cast<const u8*>(a);
  const auto* y = static_cast<const u8*>(b);
  for (u16 i = 0; i < count; ++i)
    if (x[i] != y[i]) return 1;
  return 0;
}
