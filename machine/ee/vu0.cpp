// VU0 state outside the program's registers: the control register FBRST and
// the random register R.
//
// FBRST: the force-break and reset bits (FB0/RS0, FB1/RS1) act when written
// and read back 0; the debug and T-bit enables are kept. Resetting VU0
// returns R to its power-on value; the VF registers, ACC and Q live in the
// program's own values, so there is nothing else of VU0 to clear here.
//
// R holds a float in [1, 2): the exponent of 1.0 over a 23-bit fraction.
// One step of the generator shifts the fraction left by one and feeds in
// the XNOR of its bits 22 and 17 (taps 23 and 18 of x^23 + x^18 + 1). Every
// fraction but all-ones lies on one cycle of 2^23 - 1 steps; all-ones maps
// to itself.
#include "kernel/vu0.h"

#include "machine/machine.h"

namespace {

constexpr u32 kOne = 0x3f800000;
constexpr u32 kFraction = 0x007fffff;
constexpr u32 kActionBits = VU0_FBRST_FB0 | VU0_FBRST_RS0 | (VU0_FBRST_FB0 << 8) | (VU0_FBRST_RS0 << 8);

machine::Vu0State& vu0() {
  machine::Machine& m = machine::Machine::current();
  m.note_activity();
  return m.vu0();
}

}  // namespace

u32 vu0_read_fbrst() { return vu0().fbrst; }

void vu0_write_fbrst(u32 value) {
  machine::Vu0State& s = vu0();
  machine::Machine::current().bus().record_call("vu0_write_fbrst(" + machine::hex(value) + ")");
  if (value & VU0_FBRST_RS0) s.r = kOne;
  s.fbrst = value & ~kActionBits;
}

void vu0_r_init(u32 bits) { vu0().r = kOne | (bits & kFraction); }

u32 vu0_r_next() {
  machine::Vu0State& s = vu0();
  const u32 f = s.r & kFraction;
  const u32 feedback = ~((f >> 22) ^ (f >> 17)) & 1u;
  s.r = kOne | (((f << 1) | feedback) & kFraction);
  return s.r;
}

u32 vu0_r_read() { return vu0().r; }
