// The core's run loop, shared by the plain run (core.cpp) and the profiled
// one (profiled_run.cpp). A watch sees each instruction before it runs and
// the Op it led to: the plain run's watch does nothing and compiles away,
// so the plain loop carries no test for a profiler.
#pragma once
#include "machine/r5900/core.h"

namespace machine::r5900 {

template <typename Watch>
void Core::run_loop(std::uint32_t pc, Watch& watch) {
  s_.pc = pc;
  in_delay_slot_ = false;
  watch.begin(pc);
  const Op* op = jump(nullptr, pc);
  while (op) {
    if (budget_ <= 0) [[unlikely]]
      reach_deadline(op);
    watch.before(op);
    ++executed_;
    budget_ -= op->cycles;
    op = op->fn(*this, op);
    watch.after(op);
  }
  watch.end();
  s_.pc = kReturnAddress;
}

}  // namespace machine::r5900
