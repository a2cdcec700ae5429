// A console executable run by the machine: the EE core over the
// executable's RAM, wired to the board. The core's syscalls reach the
// machine's EE kernel (machine/ee/ee_kernel.h) through the dispatch built
// from the services list (syscalls.h), its register accesses the same bus,
// its ei/di/sync the same safe points. Machine time is console time: it
// follows the cycles the core runs (r5900/cycles.h), so vertical blanks,
// DMA completions and the IOP's answers reach the program between
// instructions at their moment, whatever it is doing. Interrupt handlers,
// EE addresses, run on the core like C calls.
#pragma once
#include <cstdint>
#include <string>

#include "machine/elf_runner/elf_loader.h"
#include "machine/elf_runner/syscalls.h"
#include "machine/machine.h"
#include "machine/ports/ee_core_port.h"
#include "machine/ports/ee_handler_runner.h"
#include "machine/ports/fault_context.h"
#include "machine/ports/fault_reporter.h"
#include "machine/r5900/core.h"

namespace machine {

class EeRam;

class ElfRunner final : public EeCorePort, public FaultReporter, public FaultContext, public EeHandlerRunner {
 public:
  // The machine must have been configured with ram as its EE memory; the
  // image is already loaded into it.
  ElfRunner(Machine& machine, EeRam& ram, const ElfImage& image);
  ~ElfRunner() override;

  // Runs the executable from its entry point until the machine stops.
  RunResult boot();
  r5900::Core& core() { return core_; }

  // --- The core's host. ---
  std::uint64_t io_read(std::uint32_t addr, int width) override;
  void io_write(std::uint32_t addr, std::uint64_t value, int width) override;
  bool io_mapped(std::uint32_t addr) const override;
  void syscall() override;
  void enable_interrupts() override;
  void disable_interrupts() override;
  void sync(bool p) override;
  std::uint32_t status() override;
  void deadline() override;
  void writeback_line(std::uint32_t addr) override;
  std::uint32_t vu0_fbrst() override;
  void vu0_set_fbrst(std::uint32_t value) override;
  void vu0_r_init(std::uint32_t bits) override;
  std::uint32_t vu0_r_next() override;
  std::uint32_t vu0_r_read() override;

  // --- The board's ports. ---
  // Where the program stood, for a fault the board or a chip reports.
  std::string fault_context() override;
  // A handler that is an EE address, run on the core.
  std::int32_t run_handler(std::uint32_t handler, std::int32_t cause) override;

 private:
  // A fault of the core (its report names pc, the instruction and the
  // registers): the board stops on it with the last kernel call.
  void stop_on_fault(const std::string& report) override;
  // Time. Before a call into the machine its clock is brought to the
  // core's cycle, passing the vertical blanks on the way; after it the core
  // moves on to the clock (a kernel wait lets time pass) and the next
  // deadline is set.
  void catch_up_machine();
  void catch_up_core();
  // The deadline: the next vertical blank, or the next instruction when the
  // IOP has work or an interrupt can be taken (a little later when a safe
  // point has just left it so).
  void schedule(bool after_safe_point);

  Machine& m_;
  EeKernel& kernel_;
  EeRam& ram_;
  ElfImage image_;
  r5900::Core core_;
  KernelCalls calls_;
  std::string last_call_ = "none";
  bool reporting_ = false;  // the core is reporting its own fault
};

}  // namespace machine
