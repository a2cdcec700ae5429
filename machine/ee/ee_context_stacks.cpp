// What both forms of the EE context share: the stacks it handed out and
// the first code that runs on a fresh one.
#include <cstdio>
#include <cstdlib>

#include "machine/ee/ee_context.h"

namespace machine {

EeContext* EeContext::entering_ = nullptr;

EeContext::Stack& EeContext::stack_for(void* sp) {
  for (Stack& s : stacks_)
    if (static_cast<char*>(sp) == static_cast<char*>(s.base) + s.size) return s;
  std::fprintf(stderr, "machine: %p is not the top of a stack the kernel handed out\n", sp);
  std::abort();
}

void EeContext::trampoline() {
  EeContext* self = entering_;
  self->arrived();
  if (self->stack_fn_) {
    auto fn = self->stack_fn_;
    self->stack_fn_ = nullptr;
    fn();
    if (self->after_) self->after_();
  } else {
    self->fn_();
  }
  self->leave();
}

}  // namespace machine
