// Where the console executable's time goes, function by function: the
// instructions the core runs and the cycles the cost model gives them
// (cycles.h), charged to the function of the executable that holds each
// instruction's address (exclusive), and to every function on the call
// stack while it runs (inclusive, once per stack however deep a function
// recurses).
//
// While a profiler is set (Core::set_profiler) the core's loop runs with a
// watch that tells the profiler (profiled_run.cpp); a run without one
// pays nothing per instruction. The watch tells the
// profiler each instruction's address (step), each call (jal, jalr and the
// branches that link: called) and each jump through a register (jumped).
// The call stack is a shadow of the program's: a call pushes the callee and
// its return address; a jump to a return address on the stack pops down to
// it (a return, or a longjmp-like unwind past several frames). A jump (j or
// jr) to another function's entry is a tail call: the callee gets a frame
// above its caller's with the same return address, and the return closes
// both. Any other jump (a jump table, a loop) leaves the stack alone. Each run of the core pushes a frame for the code it starts, so an
// interrupt handler the machine calls (Core::call) is a frame of its own.
//
// Cycles are the program's work: the cycles it spends waiting (a kernel
// wait, the passes of a polling loop counted up to the next event) are not
// charged. Instructions are all the core counts, so they sum to its count.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/r5900/elf_symbols.h"

namespace machine::r5900 {

class Core;

// Sees a function's time on the call stack when its frame closes: from
// and to are the core's cycles, depth 0 the frame the run began with.
class SliceSink {
 public:
  virtual ~SliceSink() = default;
  virtual void slice(std::string_view function, std::uint64_t from_cycle, std::uint64_t to_cycle,
                     std::uint32_t depth) = 0;
};

class FunctionProfiler {
 public:
  struct Counts {
    std::uint64_t instructions = 0, cycles = 0;
    Counts operator-(const Counts& o) const { return {instructions - o.instructions, cycles - o.cycles}; }
    Counts& operator+=(const Counts& o) {
      instructions += o.instructions, cycles += o.cycles;
      return *this;
    }
  };
  struct Function {
    std::string name;
    std::uint32_t addr = 0, size = 0;
    Counts exclusive, inclusive;
  };
  // The name of the entry that takes the instructions outside every symbol.
  static constexpr const char* kOutside = "(outside the symbols)";

  explicit FunctionProfiler(const std::vector<FunctionSymbol>& symbols);
  // Profiles what core runs from now on.
  void attach(Core& core);
  // Frames that close lasting at least `shortest` cycles go to sink.
  void set_slice_sink(SliceSink* sink, std::uint64_t shortest) { sink_ = sink, shortest_ = shortest; }
  // The run ended: what is pending is charged and the frames still open
  // close now (the sink sees them). Once, before the counts are read.
  void finish();

  // The functions by address, then the one for code outside them.
  const std::vector<Function>& functions() const { return functions_; }
  // The core's counts so far: its instructions, and its cycles less the waiting.
  Counts total() const;

  // --- Used by the core's run loop when the profiler watches it. ---
  struct RunMark {
    std::uint32_t function, base;
  };
  RunMark begin_run(std::uint32_t pc);
  void end_run(RunMark mark);
  // The instruction at pc runs next. What ran since the last settle is
  // charged when the function changes (and before the stack does).
  void step(std::uint32_t pc) {
    if (pc - functions_[current_].addr < functions_[current_].size) [[likely]]
      return;
    settle();
    current_ = lookup(pc);
  }
  void called(std::uint32_t entry, std::uint32_t return_address);
  // A jump through a register: a return, a tail call or neither.
  void jumped(std::uint32_t target);
  // A jump to an address (j): a tail call when it leaves the function.
  void jumped_direct(std::uint32_t target) {
    if (target - functions_[current_].addr >= functions_[current_].size) tail_call(target);
  }

 private:
  struct Frame {
    std::uint32_t function, return_address;
    Counts start;
    std::uint64_t start_cycle;
    bool outermost;  // the function's first frame on the stack: it counts inclusive time
    bool tail;       // pushed by a tail call: its return closes the frame below too
  };
  std::uint32_t lookup(std::uint32_t pc) const;
  // Charges what ran since the last settle to the current function.
  void settle();
  void push(std::uint32_t pc, std::uint32_t return_address, bool tail = false);
  void tail_call(std::uint32_t target);
  void pop_to(std::size_t size);

  Core* core_ = nullptr;
  std::vector<Function> functions_;
  std::vector<std::uint32_t> depth_;  // frames of each function on the stack
  std::vector<Frame> stack_;
  std::uint32_t base_ = 0;  // the first frame of the core's innermost run
  std::uint32_t current_;   // the function of the instruction running
  Counts mark_;
  SliceSink* sink_ = nullptr;
  std::uint64_t shortest_ = 0;
};

}  // namespace machine::r5900
