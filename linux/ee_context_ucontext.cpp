// The EE context on a POSIX host: ucontext switches between the host and
// the program, whose stacks are mappings placed above 4 GiB.
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>

#include "machine/ee/ee_context.h"

namespace machine {

namespace {
// Hint that keeps the program's stacks above 4 GiB.
void* const kStackArea = reinterpret_cast<void*>(0x7e0000000000ull);
}  // namespace

struct EeContext::HostContexts {
  ucontext_t host{}, ee{};
};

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
  entering_ = this;
}

void EeContext::enter(const std::function<void()>& fn, std::size_t stack_size) {
  fn_ = fn;
  stack_fn_ = nullptr;
  prepare(new_stack(stack_size));
  on_ee_ = true;
  swapcontext(&contexts_->host, &contexts_->ee);
  on_ee_ = false;
}

void EeContext::leave() {
  setcontext(&contexts_->host);
  std::abort();  // setcontext does not return
}

void EeContext::switch_stack(void* sp, void (*fn)(), void (*after)()) {
  stack_fn_ = fn;
  after_ = after;
  prepare(sp);
  setcontext(&contexts_->ee);
  std::abort();
}

}  // namespace machine
