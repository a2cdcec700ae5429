// What the EE core (machine/r5900/core.h) does not do itself: the board
// around it. Its faults go to the FaultReporter it is given.
#pragma once
#include <cstdint>

namespace machine {

class EeCorePort {
 public:
  virtual ~EeCorePort() = default;
  // Register space (the ranges of kernel/memory_map.h): width 1, 2, 4, 8
  // bytes, aligned.
  virtual std::uint64_t io_read(std::uint32_t addr, int width) = 0;
  virtual void io_write(std::uint32_t addr, std::uint64_t value, int width) = 0;
  virtual bool io_mapped(std::uint32_t addr) const = 0;
  // syscall: the number is in $v1.
  virtual void syscall() = 0;
  // ei, di, sync, sync.p, mfc0 of Status.
  virtual void enable_interrupts() = 0;
  virtual void disable_interrupts() = 0;
  virtual void sync(bool p) = 0;
  virtual std::uint32_t status() = 0;
  // The core's cycles reached the deadline the host set: the host delivers
  // what is due and sets the next one (set_deadline).
  virtual void deadline() = 0;
  // cache: a data-cache line written back (op 0x14, 0x18).
  virtual void writeback_line(std::uint32_t addr) = 0;
  // VU0 outside the registers: FBRST (vi28) and the random unit.
  virtual std::uint32_t vu0_fbrst() = 0;
  virtual void vu0_set_fbrst(std::uint32_t value) = 0;
  virtual void vu0_r_init(std::uint32_t bits) = 0;
  virtual std::uint32_t vu0_r_next() = 0;
  virtual std::uint32_t vu0_r_read() = 0;
  // The instruction limit (Core::set_instruction_limit) was reached: stops
  // the run, or returns to let it go on.
  virtual void instruction_limit_reached() {}
};

}  // namespace machine
