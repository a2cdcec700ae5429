// The core's loop while a profiler is set (profiler.h): the run loop
// (run_loop.h) with the profiler told each instruction's address and each
// call and jump through a register.
#include <cstring>

#include "machine/r5900/core.h"
#include "machine/r5900/profiler.h"
#include "machine/r5900/run_loop.h"

namespace machine::r5900 {

namespace {

enum class Transfer { none, call, jump, jump_register };

// What the instruction word does to the call stack.
Transfer transfer_of(std::uint32_t word) {
  const std::uint32_t opcode = word >> 26;
  if (opcode == 0x02) return Transfer::jump;  // j
  if (opcode == 0x03) return Transfer::call;  // jal
  if (opcode == 0x00 && (word & 0x3f) == 0x09) return Transfer::call;  // jalr
  if (opcode == 0x00 && (word & 0x3f) == 0x08) return Transfer::jump_register;  // jr
  if (opcode == 0x01 && ((word >> 16) & 0x1f) >= 0x10 && ((word >> 16) & 0x1f) <= 0x13)
    return Transfer::call;  // bltzal, bgezal and their likely forms
  return Transfer::none;
}

}  // namespace

// The profiler told, before each instruction, where it stands; after a
// call, a jump or a jump through a register, where it led.
struct Core::ProfileWatch {
  Core& core;
  FunctionProfiler& p;
  FunctionProfiler::RunMark outer{};
  Transfer transfer = Transfer::none;
  std::uint32_t at = kReturnAddress;

  void begin(std::uint32_t pc) { outer = p.begin_run(pc); }
  void before(const Op* op) {
    transfer = Transfer::none;
    at = kReturnAddress;
    // The return Op runs in the function that returned.
    if (op == &core.return_op_) return;
    at = core.pc_of(op);
    p.step(at);
    if (at < kRamSize) {
      std::uint32_t word;
      std::memcpy(&word, core.ram_ + at, 4);
      transfer = transfer_of(word);
    }
  }
  void after(const Op* next) {
    if (transfer == Transfer::none || !next) return;
    const std::uint32_t to = next == &core.return_op_ ? kReturnAddress : core.pc_of(next);
    if (transfer == Transfer::jump_register)
      p.jumped(to);
    else if (transfer == Transfer::jump)
      p.jumped_direct(to);
    else if (to != at + 8)  // a branch that links, not taken
      p.called(to, at + 8);
  }
  void end() { p.end_run(outer); }
};

void Core::run_profiled(std::uint32_t pc) {
  ProfileWatch watch{*this, *profiler_};
  run_loop(pc, watch);
}

}  // namespace machine::r5900
