// The EE forms of the program's last-resort exits and of the stack switch
// that starts the main thread.
#include "kernel/hardware.h"

// The exit function SetupThread was given (kernel/console/kernel.S keeps it):
// the main thread's return target.
extern "C" void (*ee_thread_return)();

// The message's address in $a0, then break: the machine stops there and
// shows the registers; a debugger on the console would do the same.
void ee_panic(const char* message) {
  register const char* a0 asm("$4") = message;
  for (;;) asm volatile("break 1" : : "r"(a0) : "memory");
}

void ee_address_fault(const volatile void*) { ee_panic("null pointer handed to the hardware"); }

// fn runs on the new stack with the 16 bytes of argument space the calling
// convention gives every callee; when it returns, the return target runs
// ($s0 survives the call).
void ee_switch_stack(void* sp, void (*fn)()) {
  register void (*exit_fn)() asm("$16") = ee_thread_return;
  asm volatile(
      "addiu $sp, %0, -16\n\t"
      "jalr %1\n\t"
      "nop\n\t"
      "jalr %2\n\t"
      "nop"
      :
      : "r"(sp), "r"(fn), "r"(exit_fn)
      : "memory");
  __builtin_unreachable();
}
