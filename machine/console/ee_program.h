// A console executable run by the machine: the EE core over the
// executable's RAM, wired to the board. The core's syscalls reach the same
// kernel services the host build calls (machine/calls/), its register
// accesses the same bus, its ei/di/sync the same safe points. Machine time
// is console time: it follows the cycles the core runs (r5900/cycles.h), so
// vertical blanks, DMA completions and the IOP's answers reach the program
// between instructions at their moment, whatever it is doing. Interrupt
// handlers, EE addresses, run on the core like C calls.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "machine/console/elf_loader.h"
#include "machine/machine.h"
#include "machine/r5900/core.h"

namespace machine {

class EeRam;

class EeProgram final : public r5900::CoreHost {
 public:
  // Where the machine puts things in the kernel's first MiB of RAM.
  static constexpr std::uint32_t kLoaderBlock = 0x00000400;  // the loader's argument block
  static constexpr std::uint32_t kBootStack = 0x00070000;    // the stack _start begins on
  static constexpr std::uint32_t kHostLinkMarker = 0x000a4010;
  // SetupThread's stack grows down from the top of RAM.
  static constexpr std::uint32_t kStackTop = 0x02000000;

  // The machine must have been configured with ram as its EE memory; the
  // image is already loaded into it.
  EeProgram(Machine& machine, EeRam& ram, const ElfImage& image);
  ~EeProgram() override;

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
  [[noreturn]] void fault(const std::string& report) override;

 private:
  // An argument that points into RAM, as a host pointer; a fault when the
  // bytes are not all there.
  void* at(std::uint32_t addr, std::uint64_t size, std::uint32_t align, const char* service);
  // SetupThread's RAM form; the exit function stays the program's own
  // (its start-up code calls it).
  std::uint32_t setup_thread(std::uint32_t stack, std::int32_t size, std::uint32_t args);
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
  // The service the syscall names; its result for $v0, if it has one.
  std::optional<std::uint32_t> syscall_service();

  Machine& m_;
  EeRam& ram_;
  ElfImage image_;
  r5900::Core core_;
  std::string last_call_ = "none";
  std::int32_t stack_size_ = 0;
  bool reporting_ = false;  // the core is reporting its own fault
};

}  // namespace machine
