// The EE thread's execution context. The program runs on stacks of its own
// (mapped above 4 GiB on the host, so a stack buffer never passes for an EE
// address); the machine switches back to the host when the program returns
// or the machine stops, and never resumes a stopped program. How a host
// switches between its own code and the program's is its own: ucontext on
// Linux (linux/ee_context_ucontext.cpp), emscripten fibers in the page
// (web/ee_context_fiber.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace machine {

class EeContext {
 public:
  EeContext();
  ~EeContext();

  // Runs fn on a fresh stack until it returns or leave() is called.
  void enter(const std::function<void()>& fn, std::size_t stack_size);
  // Back to the host, abandoning the program. Called on the EE.
  [[noreturn]] void leave();
  bool on_ee() const { return on_ee_; }

  // A new stack for the program; returns its top.
  void* new_stack(std::size_t size);
  // Moves the program onto the stack whose top is sp and calls fn there;
  // when fn returns, after() runs (the thread's return target).
  [[noreturn]] void switch_stack(void* sp, void (*fn)(), void (*after)());

 private:
  struct Stack {
    void* base;
    std::size_t size;
  };
  // The first code on a fresh EE stack: runs what the context entered
  // with (ee_context_stacks.cpp, shared by both forms of the context).
  static void trampoline();
  // The first thing the trampoline does on a fresh stack: tells the host's
  // tools (a memory checker) that the switch has ended.
  void arrived();
  static EeContext* entering_;  // the context whose stack is being entered
  // Sets up the program's context to run the trampoline on the stack whose
  // top is sp.
  void prepare(void* sp);
  Stack& stack_for(void* sp);

  // The host's context and the program's, as the host form keeps them.
  struct HostContexts;
  std::unique_ptr<HostContexts> contexts_;
  std::function<void()> fn_;
  void (*after_)() = nullptr;
  void (*stack_fn_)() = nullptr;
  std::vector<Stack> stacks_;
  bool on_ee_ = false;
};

}  // namespace machine
