// Where the interrupt controller runs a handler that is an EE address: the
// EE core of a console executable, which calls it like a C function.
#pragma once
#include <cstdint>

namespace machine {

class EeHandlerRunner {
 public:
  virtual ~EeHandlerRunner() = default;
  // Runs the handler at handler with the cause in $a0; returns its $v0
  // (0: on to the next handler of the cause, -1: end of the chain).
  virtual std::int32_t run_handler(std::uint32_t handler, std::int32_t cause) = 0;
};

}  // namespace machine
