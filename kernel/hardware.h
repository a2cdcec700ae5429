// Processor-level access to the platform: memory-mapped registers, the
// interrupt enable, the COP0 Status register, the spin hint of polling
// loops, 32-bit EE addresses and the program's zero-initialised data.
#pragma once
#include <cstring>

#include "kernel/types.h"

// COP0 Status: interrupts enabled.
constexpr u32 EE_STATUS_EIE = 1u << 16;

#ifdef CORVANE_EE
// On the console: instructions inline (kernel/console/hardware.h). The
// declarations below are the host's, whose machine answers each call.
#include "kernel/console/hardware.h"
#else
// Memory-mapped register access (uncached loads and stores).
u8 hw_read8(u32 addr);
u32 hw_read32(u32 addr);
u64 hw_read64(u32 addr);
void hw_write32(u32 addr, u32 value);
void hw_write64(u32 addr, u64 value);

// The di / ei instructions, sync.p, and a read of COP0 Status.
void ee_disable_interrupts();
void ee_enable_interrupts();
void ee_sync_p();
u32 ee_read_status();
// The sync instruction, and the data-cache operation "hit write-back
// invalidate" on the 64-byte line at an EE address (low 6 bits clear).
void ee_sync();
void ee_dcache_writeback_line(u32 line_addr);

// Called on every pass of a polling loop (STR bit, vertical-blank counter,
// SIF flags). A no-op on the console; on the host, where time passes.
void ee_spin_hint();

// Copies a 16-byte aligned quadword (one 128-bit load and store on the
// console).
inline void ee_copy_quadword(void* dest, const void* src) { std::memcpy(dest, src, 16); }

// Pointers as the DMA controller, the SIF and the IOP see them: 32-bit EE
// addresses. A pointer that does not fit is a program bug (for example a
// stack buffer handed to DMA) and stops the machine.
[[noreturn]] void ee_address_fault(const volatile void* p);
inline u32 ee_addr(const volatile void* p) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a == 0 || a > 0xffffffffu) ee_address_fault(p);
  return static_cast<u32>(a);
}
inline void* ee_ptr(u32 addr) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr));
}
// The uncached view of an object (its address plus EE_UNCACHED on the
// console). The host has no data cache, so it is the object itself.
template <typename T>
inline T* ee_uncached(T* p) {
  return p;
}
#endif

// Zero-initialised program data lives in this section, so that the program
// loader and the start-up code can clear it as a whole.
#define EE_BSS __attribute__((section("ee_bss")))
extern "C" char __start_ee_bss[] __attribute__((weak));
extern "C" char __stop_ee_bss[] __attribute__((weak));

// Stops the program on an error it cannot recover from: the message goes
// to the host console and the thread halts.
[[noreturn]] void ee_panic(const char* message);

// Moves the stack pointer to sp (as returned by SetupThread) and calls fn
// there; when fn returns, the thread's return target runs.
[[noreturn]] void ee_switch_stack(void* sp, void (*fn)());
