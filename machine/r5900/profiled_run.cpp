// The core's loop while a profiler is set (profiler.h): the same steps as
// Core::run, with the profiler told each instruction's address and each
// call and jump through a register. Kept apart so that the plain loop has
// no test for it.
#include <cstring>

#include "machine/r5900/core.h"
#include "machine/r5900/profiler.h"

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

void Core::run_profiled(std::uint32_t pc) {
  FunctionProfiler& p = *profiler_;
  s_.pc = pc;
  in_delay_slot_ = false;
  const FunctionProfiler::RunMark outer = p.begin_run(pc);
  const Op* op = jump(nullptr, pc);
  while (op) {
    if (budget_ <= 0) [[unlikely]]
      reach_deadline(op);
    Transfer transfer = Transfer::none;
    std::uint32_t at = kReturnAddress;
    // The return Op runs in the function that returned.
    if (op != &return_op_) {
      at = pc_of(op);
      p.step(at);
      if (at < kRamSize) {
        std::uint32_t word;
        std::memcpy(&word, ram_ + at, 4);
        transfer = transfer_of(word);
      }
    }
    ++executed_;
    budget_ -= op->cycles;
    const Op* next = op->fn(*this, op);
    if (transfer != Transfer::none && next) {
      const std::uint32_t to = next == &return_op_ ? kReturnAddress : pc_of(next);
      if (transfer == Transfer::jump_register)
        p.jumped(to);
      else if (transfer == Transfer::jump)
        p.jumped_direct(to);
      else if (to != at + 8)  // a branch that links, not taken
        p.called(to, at + 8);
    }
    op = next;
  }
  p.end_run(outer);
  s_.pc = kReturnAddress;
}

}  // namespace machine::r5900
