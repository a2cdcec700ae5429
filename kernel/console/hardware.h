// The EE forms of kernel/hardware.h: each register access, interrupt
// switch, barrier and cache operation is the instruction itself. Register
// addresses are used as they are (the registers' uncached mapping); a GS
// privileged register is one 64-bit access, which the 32-bit ABI's
// assembler would otherwise split in two.
#pragma once
#include "kernel/memory_map.h"
#include "kernel/types.h"

inline u8 hw_read8(u32 addr) { return *reinterpret_cast<volatile u8*>(addr); }
inline u32 hw_read32(u32 addr) { return *reinterpret_cast<volatile u32*>(addr); }
inline void hw_write32(u32 addr, u32 value) { *reinterpret_cast<volatile u32*>(addr) = value; }

inline u64 hw_read64(u32 addr) {
  u32 lo, hi;
  asm volatile(
      ".set push\n\t.set gp=64\n\t"
      "ld %0, 0(%2)\n\t"
      "dsra32 %1, %0, 0\n\t"
      "sll %0, %0, 0\n\t"
      ".set pop"
      : "=&r"(lo), "=r"(hi)
      : "r"(addr)
      : "memory");
  return u64{lo} | u64{hi} << 32;
}

inline void hw_write64(u32 addr, u64 value) {
  u32 word, high;
  asm volatile(
      ".set push\n\t.set gp=64\n\t"
      "dsll32 %0, %3, 0\n\t"
      "dsrl32 %0, %0, 0\n\t"
      "dsll32 %1, %4, 0\n\t"
      "or %0, %0, %1\n\t"
      "sd %0, 0(%2)\n\t"
      ".set pop"
      : "=&r"(word), "=&r"(high)
      : "r"(addr), "r"(static_cast<u32>(value)), "r"(static_cast<u32>(value >> 32))
      : "memory");
}

// di takes effect a few instructions late and may be overtaken by an
// interrupt: repeated until Status.EIE reads clear, so the critical
// section that follows really runs with interrupts off.
inline void ee_disable_interrupts() {
  u32 status;
  asm volatile(
      "1:\n\t"
      "di\n\t"
      "sync.p\n\t"
      "mfc0 %0, $12\n\t"
      "srl %0, %0, 16\n\t"
      "andi %0, %0, 1\n\t"
      "bnez %0, 1b\n\t"
      "nop"
      : "=r"(status)
      :
      : "memory");
}
inline void ee_enable_interrupts() { asm volatile("ei" ::: "memory"); }
inline void ee_sync_p() { asm volatile("sync.p" ::: "memory"); }
inline void ee_sync() { asm volatile("sync" ::: "memory"); }
inline u32 ee_read_status() {
  u32 status;
  asm volatile("mfc0 %0, $12" : "=r"(status) : : "memory");
  return status;
}
// Hit write-back invalidate of the data-cache line.
inline void ee_dcache_writeback_line(u32 line_addr) {
  asm volatile("cache 0x14, 0(%0)" : : "r"(line_addr) : "memory");
}

// Nothing on the console: time passes with the instructions themselves. The
// empty statement still keeps a polling loop from being merged away.
inline void ee_spin_hint() { asm volatile("" ::: "memory"); }

// lq and sq through a GPR, whose full 128 bits only this statement uses.
struct __attribute__((may_alias, aligned(16))) EeQuadword {
  u32 w[4];
};
inline void ee_copy_quadword(void* dest, const void* src) {
  u32 scratch;
  asm("lq %0, %2\n\tsq %0, %1"
      : "=&r"(scratch), "=m"(*static_cast<EeQuadword*>(dest))
      : "m"(*static_cast<const EeQuadword*>(src)));
}

// Every pointer is a 32-bit EE address; null is still a program bug.
[[noreturn]] void ee_address_fault(const volatile void* p);
inline u32 ee_addr(const volatile void* p) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a == 0) ee_address_fault(p);
  return static_cast<u32>(a);
}
inline void* ee_ptr(u32 addr) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr)); }
// The uncached view of RAM lies EE_UNCACHED above it.
template <typename T>
inline T* ee_uncached(T* p) {
  return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(p) + EE_UNCACHED);
}
