// The EE thread's execution context. The program runs on stacks of its own
// (mapped above 4 GiB on the host, so a stack buffer never passes for an EE
// address); the machine switches back to the host when the program returns
// or the machine stops, and never resumes a stopped program. In the page
// (wasm) the contexts are emscripten fibers (ee_context_fiber.cpp).
#pragma once
#ifdef __EMSCRIPTEN__
#include <emscripten/fiber.h>
#else
#include <ucontext.h>
#endif

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace machine {

class EeContext {
 public:
  EeContext() = default;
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

#ifdef __EMSCRIPTEN__
  // A fiber and the buffer its wasm stack unwinds into on a switch.
  struct Fiber {
    emscripten_fiber_t fiber{};
    std::vector<char> unwind = std::vector<char>(256 * 1024);
  };
#endif

 private:
  struct Stack {
    void* base;
    std::size_t size;
  };
  // The first code on a fresh EE stack: runs what the context entered
  // with (ee_context_stacks.cpp, shared by both forms of the context).
  static void trampoline();
  static EeContext* entering_;  // the context whose stack is being entered
  // Sets up ee_ to run the trampoline on the stack whose top is sp.
  void prepare(void* sp);
  Stack& stack_for(void* sp);

#ifdef __EMSCRIPTEN__
  std::unique_ptr<Fiber> host_, ee_;
  std::vector<std::unique_ptr<Fiber>> retired_;  // switched away from for good
#else
  ucontext_t host_{}, ee_{};
#endif
  std::function<void()> fn_;
  void (*after_)() = nullptr;
  void (*stack_fn_)() = nullptr;
  std::vector<Stack> stacks_;
  bool on_ee_ = false;
};

}  // namespace machine
