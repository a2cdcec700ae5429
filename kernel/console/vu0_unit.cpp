// VU0's control register FBRST and its random register R, reached from the
// EE: FBRST is VU control register 28 (cfc2/ctc2), R is read and stepped
// through a VF register.
#include "kernel/vu0.h"

u32 vu0_read_fbrst() {
  u32 value;
  asm volatile("cfc2 %0, $vi28" : "=r"(value) : : "memory");
  return value;
}

void vu0_write_fbrst(u32 value) { asm volatile("ctc2 %0, $vi28" : : "r"(value) : "memory"); }

// qmtc2 and qmfc2 move the whole 128-bit register; only the low word (x)
// is used, and sll sign-extends it as 32-bit code expects.
void vu0_r_init(u32 bits) { asm volatile("qmtc2 %0, $vf1\n\tvrinit $R, $vf1x" : : "r"(bits) : "memory"); }

u32 vu0_r_next() {
  u32 r;
  asm volatile("vrnext.x $vf1, $R\n\tqmfc2 %0, $vf1\n\tsll %0, %0, 0" : "=r"(r) : : "memory");
  return r;
}

u32 vu0_r_read() {
  u32 r;
  asm volatile("vrget.x $vf1, $R\n\tqmfc2 %0, $vf1\n\tsll %0, %0, 0" : "=r"(r) : : "memory");
  return r;
}
