// The VU0 control and random registers of kernel/vu0.h, on the running
// machine's EE kernel (machine/ee/ee_kernel.h).
#include "kernel/vu0.h"

#include "machine/machine.h"

namespace {
machine::EeKernel& kernel() { return machine::Machine::current().kernel(); }
}  // namespace

u32 vu0_read_fbrst() { return kernel().vu0_fbrst(); }
void vu0_write_fbrst(u32 value) { kernel().vu0_write_fbrst(value); }
void vu0_r_init(u32 bits) { kernel().vu0_r_init(bits); }
u32 vu0_r_next() { return kernel().vu0_r_next(); }
u32 vu0_r_read() { return kernel().vu0_r_read(); }
