// The entry of a kernel service, shared by both forms of the program (the
// host build's calls and the console executable's syscalls): the bus
// trace of the call, the check that a handler uses only the i-prefixed
// forms, and the safe point.
#pragma once
#include <string>
#include <type_traits>

#include "machine/hex.h"
#include "machine/machine.h"

namespace machine {

// "name(a, b)" for the bus trace: signed arguments in decimal, unsigned
// ones (masks, sizes, addresses) in hex.
template <typename... Args>
std::string call_text(const char* name, Args... args) {
  std::string text = std::string(name) + "(";
  const char* separator = "";
  [[maybe_unused]] auto add = [&](auto arg) {
    text += separator;
    if constexpr (std::is_signed_v<decltype(arg)>)
      text += std::to_string(arg);
    else
      text += hex(arg);
    separator = ", ";
  };
  (add(args), ...);
  return text + ")";
}

// Entry of a kernel service, with the arguments worth tracing: the
// non-interrupt forms may not run in a handler.
template <typename... Args>
Machine& service(const char* name, bool interrupt_form, Args... args) {
  Machine& m = Machine::current();
  if (m.bus().tracing_calls())
    m.bus().record_call((m.intc().in_handler ? "in handler: " : "") + call_text(name, args...));
  if (Observer* o = m.observer()) o->kernel_call(name, m.intc().in_handler);
  if (!interrupt_form && m.intc().in_handler)
    m.fault(std::string(name) + " called from an interrupt handler; handlers may use only the i-prefixed services");
  m.note_activity();
  m.safe_point();
  return m;
}

}  // namespace machine
