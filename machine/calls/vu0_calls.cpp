// The VU0 control and random registers of kernel/vu0.h, on the running
// machine's VU0 (machine/ee/vu0_state.h).
#include "kernel/vu0.h"

#include "machine/machine.h"

namespace {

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
  s.write_fbrst(value);
}

void vu0_r_init(u32 bits) { vu0().r_init(bits); }
u32 vu0_r_next() { return vu0().r_next(); }
u32 vu0_r_read() { return vu0().r; }
