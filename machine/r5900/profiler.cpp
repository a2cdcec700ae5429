#include "machine/r5900/profiler.h"

#include <algorithm>

#include "machine/r5900/core.h"

namespace machine::r5900 {

FunctionProfiler::FunctionProfiler(const std::vector<FunctionSymbol>& symbols) {
  for (const FunctionSymbol& s : symbols) functions_.push_back({s.name, s.addr, s.size, {}, {}});
  // Outside every symbol: an address range no pc lies in, so step looks up.
  functions_.push_back({kOutside, 0xffffffffu, 0, {}, {}});
  depth_.assign(functions_.size(), 0);
  current_ = static_cast<std::uint32_t>(functions_.size() - 1);
}

void FunctionProfiler::attach(Core& core) {
  core_ = &core;
  mark_ = total();
  core.set_profiler(this);
}

FunctionProfiler::Counts FunctionProfiler::total() const {
  return core_ ? Counts{core_->executed(), core_->cycles() - core_->waited()} : Counts{};
}

std::uint32_t FunctionProfiler::lookup(std::uint32_t pc) const {
  const auto outside = static_cast<std::uint32_t>(functions_.size() - 1);
  // The last function starting at or before pc, if pc lies within it.
  auto it = std::upper_bound(functions_.begin(), functions_.end() - 1, pc,
                             [](std::uint32_t at, const Function& f) { return at < f.addr; });
  if (it == functions_.begin()) return outside;
  --it;
  return pc - it->addr < it->size ? static_cast<std::uint32_t>(it - functions_.begin()) : outside;
}

void FunctionProfiler::settle() {
  const Counts now = total(), spent = now - mark_;
  mark_ = now;
  functions_[current_].exclusive += spent;
  if (depth_[current_] == 0) functions_[current_].inclusive += spent;
}

void FunctionProfiler::push(std::uint32_t pc, std::uint32_t return_address, bool tail) {
  const std::uint32_t f = lookup(pc);
  stack_.push_back({f, return_address, mark_, core_->cycles(), depth_[f]++ == 0, tail});
}

void FunctionProfiler::tail_call(std::uint32_t target) {
  const std::uint32_t f = lookup(target);
  if (functions_[f].addr != target || f == current_ || stack_.size() <= base_) return;
  settle();
  push(target, stack_.back().return_address, true);
}

void FunctionProfiler::pop_to(std::size_t size) {
  while (stack_.size() > size) {
    const Frame frame = stack_.back();
    stack_.pop_back();
    --depth_[frame.function];
    if (frame.outermost) functions_[frame.function].inclusive += mark_ - frame.start;
    const std::uint64_t now = core_->cycles();
    if (sink_ && now - frame.start_cycle >= shortest_)
      sink_->slice(functions_[frame.function].name, frame.start_cycle, now, static_cast<std::uint32_t>(stack_.size()));
  }
}

FunctionProfiler::RunMark FunctionProfiler::begin_run(std::uint32_t pc) {
  settle();
  const RunMark mark{current_, base_};
  base_ = static_cast<std::uint32_t>(stack_.size());
  push(pc, Core::kReturnAddress);
  return mark;
}

void FunctionProfiler::end_run(RunMark mark) {
  settle();
  pop_to(base_);
  base_ = mark.base;
  current_ = mark.function;
}

void FunctionProfiler::called(std::uint32_t entry, std::uint32_t return_address) {
  settle();
  push(entry, return_address);
}

void FunctionProfiler::jumped(std::uint32_t target) {
  for (std::size_t i = stack_.size(); i > base_; --i)
    if (stack_[i - 1].return_address == target) {
      settle();
      // The frames of tail calls close with the one they were made from.
      while (i - 1 > base_ && stack_[i - 1].tail) --i;
      pop_to(i - 1);
      return;
    }
  tail_call(target);
}

void FunctionProfiler::finish() {
  if (!core_) return;
  settle();
  pop_to(0);
  base_ = 0;
}

}  // namespace machine::r5900
