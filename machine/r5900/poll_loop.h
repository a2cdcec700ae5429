// Polling loops: a short loop that branches back to itself and does
// nothing but load words of RAM and compute on them, such as a wait for a
// flag that an interrupt handler sets. Each pass computes the same from
// the same memory, and memory changes only when an event comes (a handler,
// a DMA transfer, the IOP's answer), and events come only at the core's
// deadline. So the core need not run the passes up to it one by one: it
// counts their cycles and instructions and goes on at the loop's top when
// the deadline is reached. The console would have run those passes; the
// machine runs the same program in the same time, only sooner.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace machine::r5900 {

struct PollLoop {
  // A load of the loop: the base register it does not change, the offset.
  struct Load {
    std::uint8_t base;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<Load> loads;
  std::uint32_t instructions = 0;  // a pass, its branch and delay slot included
  std::uint32_t cycles = 0;
};

// The loop from top to the branch at `branch` (which jumps to top) in the
// code words `code` (top first, through the delay slot), if it is a polling
// loop: only loads with a base the loop does not change, and register
// arithmetic whose every input the pass computes afresh or the loop leaves
// alone.
std::optional<PollLoop> poll_loop(const std::uint32_t* code, std::uint32_t words);

}  // namespace machine::r5900
