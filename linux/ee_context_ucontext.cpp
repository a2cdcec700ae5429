// The EE context on a POSIX host: ucontext switches between the host and
// the program, whose stacks are mappings placed above 4 GiB. Under
// AddressSanitizer each switch is announced to it, as it asks of code that
// switches stacks itself; otherwise it takes the program's stack for a
// wild one.
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>

#include "machine/ee/ee_context.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN_FIBERS 1
#endif
#endif
#ifdef CORVANE_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace machine {

namespace {
// Hint that keeps the program's stacks above 4 GiB.
void* const kStackArea = reinterpret_cast<void*>(0x7e0000000000ull);

// A switch to the stack [bottom, bottom + size); save receives what the
// side switched from must get back when it resumes (nullptr: it never will).
void start_switch([[maybe_unused]] void** save, [[maybe_unused]] const void* bottom,
                  [[maybe_unused]] std::size_t size) {
#ifdef CORVANE_ASAN_FIBERS
  __sanitizer_start_switch_fiber(save, bottom, size);
#endif
}
void finish_switch([[maybe_unused]] void* saved, [[maybe_unused]] const void** old_bottom,
                   [[maybe_unused]] std::size_t* old_size) {
#ifdef CORVANE_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(saved, old_bottom, old_size);
#endif
}
}  // namespace

struct EeContext::HostContexts {
  ucontext_t host{}, ee{};
  // The stacks as the switches announce them.
  const void* host_bottom = nullptr;
  std::size_t host_size = 0;
  void* host_saved = nullptr;
  const void* ee_bottom = nullptr;
  std::size_t ee_size = 0;
};

void EeContext::arrived() {
  const void* from_bottom = nullptr;
  std::size_t from_size = 0;
  finish_switch(nullptr, &from_bottom, &from_size);
  if (!stack_fn_) {  // entered from the host, which leave() goes back to
    contexts_->host_bottom = from_bottom;
    contexts_->host_size = from_size;
  }
}

EeContext::EeContext() : contexts_(std::make_unique<HostContexts>()) {}

EeContext::~EeContext() {
  for (const Stack& s : stacks_) munmap(s.base, s.size);
}

void* EeContext::new_stack(std::size_t size) {
  size = (size + 4095) & ~std::size_t{4095};
  void* p = mmap(kStackArea, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("machine: cannot map an EE stack");
    std::abort();
  }
  stacks_.push_back({p, size});
  return static_cast<char*>(p) + size;
}

void EeContext::prepare(void* sp) {
  Stack& s = stack_for(sp);
  getcontext(&contexts_->ee);
  contexts_->ee.uc_stack.ss_sp = s.base;
  contexts_->ee.uc_stack.ss_size = s.size;
  contexts_->ee.uc_link = nullptr;
  makecontext(&contexts_->ee, trampoline, 0);
  contexts_->ee_bottom = s.base;
  contexts_->ee_size = s.size;
  entering_ = this;
}

void EeContext::enter(const std::function<void()>& fn, std::size_t stack_size) {
  fn_ = fn;
  stack_fn_ = nullptr;
  prepare(new_stack(stack_size));
  on_ee_ = true;
  start_switch(&contexts_->host_saved, contexts_->ee_bottom, contexts_->ee_size);
  swapcontext(&contexts_->host, &contexts_->ee);
  finish_switch(contexts_->host_saved, nullptr, nullptr);
  on_ee_ = false;
}

void EeContext::leave() {
  start_switch(nullptr, contexts_->host_bottom, contexts_->host_size);  // the program's stack is done with
  setcontext(&contexts_->host);
  std::abort();  // setcontext does not return
}

void EeContext::switch_stack(void* sp, void (*fn)(), void (*after)()) {
  stack_fn_ = fn;
  after_ = after;
  prepare(sp);
  start_switch(nullptr, contexts_->ee_bottom, contexts_->ee_size);  // the stack left is done with
  setcontext(&contexts_->ee);
  std::abort();
}

}  // namespace machine
