// The EE context on emscripten fibers (ASYNCIFY): the page's single thread
// switches between the host and the program by unwinding one fiber's wasm
// stack into a buffer and rewinding the other's. The program's stacks are
// heap blocks (wasm has one flat 32-bit address space).
#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/ee/ee_context.h"
#include "web/fiber_slices.h"

namespace machine {

namespace {

// A fiber and the buffer its wasm stack unwinds into on a switch.
struct Fiber {
  emscripten_fiber_t fiber{};
  std::vector<char> unwind = std::vector<char>(256 * 1024);
};

// The fiber whose code runs now, which a switch saves into.
emscripten_fiber_t* g_running = nullptr;

void switch_to(emscripten_fiber_t* next) {
  emscripten_fiber_t* from = g_running;
  g_running = next;
  emscripten_fiber_swap(from, next);
  g_running = from;  // resumed: from runs again
}

// --- Slices ---
struct Slices {
  Fiber caller;  // run_slice()'s caller
  std::unique_ptr<Fiber> body_fiber;
  std::vector<char> body_stack;
  void (*body)() = nullptr;
  emscripten_fiber_t* paused = nullptr;  // where the run goes on
  bool done = true;
};
Slices g_slices;

void run_body(void*) {
  g_slices.body();
  g_slices.done = true;
  g_slices.paused = nullptr;
  g_running = &g_slices.caller.fiber;
  emscripten_fiber_swap(&g_slices.body_fiber->fiber, &g_slices.caller.fiber);
  std::abort();  // never resumed
}

}  // namespace

struct EeContext::HostContexts {
  std::unique_ptr<Fiber> host, ee;
  std::vector<std::unique_ptr<Fiber>> retired;  // switched away from for good
};

EeContext::EeContext() : contexts_(std::make_unique<HostContexts>()) {}

void EeContext::arrived() {}

EeContext::~EeContext() {
  for (const Stack& s : stacks_) std::free(s.base);
}

void* EeContext::new_stack(std::size_t size) {
  size = (size + 15) & ~std::size_t{15};
  void* p = std::aligned_alloc(16, size);
  if (!p) {
    std::fprintf(stderr, "machine: no memory for an EE stack\n");
    std::abort();
  }
  stacks_.push_back({p, size});
  return static_cast<char*>(p) + size;
}

void EeContext::prepare(void* sp) {
  Stack& s = stack_for(sp);
  auto next = std::make_unique<Fiber>();
  emscripten_fiber_init(&next->fiber, [](void*) { trampoline(); }, nullptr, s.base, s.size, next->unwind.data(),
                        next->unwind.size());
  // The fiber switched away from stays until the context goes: its unwind
  // buffer is written while the switch is under way.
  if (contexts_->ee) contexts_->retired.push_back(std::move(contexts_->ee));
  contexts_->ee = std::move(next);
  entering_ = this;
}

void EeContext::enter(const std::function<void()>& fn, std::size_t stack_size) {
  fn_ = fn;
  stack_fn_ = nullptr;
  contexts_->host = std::make_unique<Fiber>();
  Fiber& host = *contexts_->host;
  emscripten_fiber_init_from_current_context(&host.fiber, host.unwind.data(), host.unwind.size());
  if (!g_running) g_running = &contexts_->host->fiber;  // outside any run in slices
  emscripten_fiber_t* caller = g_running;
  g_running = &contexts_->host->fiber;
  prepare(new_stack(stack_size));
  on_ee_ = true;
  switch_to(&contexts_->ee->fiber);
  on_ee_ = false;
  g_running = caller;
}

void EeContext::leave() {
  switch_to(&contexts_->host->fiber);
  std::abort();  // the program is never resumed
}

void EeContext::switch_stack(void* sp, void (*fn)(), void (*after)()) {
  stack_fn_ = fn;
  after_ = after;
  prepare(sp);
  switch_to(&contexts_->ee->fiber);
  std::abort();
}

void start_slices(void (*body)()) {
  if (!g_slices.done) {
    std::fprintf(stderr, "machine: a run in slices is still going\n");
    std::abort();
  }
  g_slices.body = body;
  g_slices.done = false;
  g_slices.body_stack.assign(1 << 20, 0);
  g_slices.body_fiber = std::make_unique<Fiber>();
  emscripten_fiber_init(&g_slices.body_fiber->fiber, run_body, nullptr, g_slices.body_stack.data(),
                        g_slices.body_stack.size(), g_slices.body_fiber->unwind.data(),
                        g_slices.body_fiber->unwind.size());
  g_slices.paused = &g_slices.body_fiber->fiber;
}

bool run_slice() {
  if (g_slices.done) return false;
  emscripten_fiber_init_from_current_context(&g_slices.caller.fiber, g_slices.caller.unwind.data(),
                                             g_slices.caller.unwind.size());
  g_running = &g_slices.caller.fiber;
  switch_to(g_slices.paused);
  return !g_slices.done;
}

void pause_slice() {
  g_slices.paused = g_running;
  switch_to(&g_slices.caller.fiber);
}

}  // namespace machine
