// Start-up glue: what runs between the loader and the demo's main function.
#include "demo/startup.h"

#include "kernel/hardware.h"
#include "kernel/kernel.h"

namespace {

constexpr s32 kMainStackSize = 0x80000;

EE_BSS u32* loader_block;
EE_BSS ThreadArgs thread_args;

// Clears the zero-initialised data with quadword stores (bytes at the
// unaligned edges).
void clear_bss(u32* kept_block) {
  char* p = __start_ee_bss;
  char* end = __stop_ee_bss;
  if (!p) return;
  while (p < end && reinterpret_cast<std::uintptr_t>(p) % 16) *p++ = 0;
  struct alignas(16) Quad {
    u64 lo, hi;
  };
  for (; p + 16 <= end; p += 16) *reinterpret_cast<Quad*>(p) = Quad{0, 0};
  while (p < end) *p++ = 0;
  loader_block = kept_block;
}

// Return target of the main thread: tell the loader, end the thread.
void exit_sequence() {
  SignalSema(static_cast<s32>(loader_block[0]));
  ExitThread();
}

void call_main() {
  demo_main(thread_args.argc, thread_args.argv);
}

}  // namespace

void crt0_start(u32* block) {
  clear_bss(block);
  void* sp = SetupThread(nullptr, reinterpret_cast<void*>(-1), kMainStackSize, &thread_args, exit_sequence);
  SetupHeap(__stop_ee_bss, -1);
  FlushCache(0);
  ee_enable_interrupts();
  ee_switch_stack(sp, call_main);
}
