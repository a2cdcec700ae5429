// What the board appends to the message of a fault it stops on: where the
// program stood (a console executable's pc, registers and last kernel
// call). The host-built program has none.
#pragma once
#include <string>

namespace machine {

class FaultContext {
 public:
  virtual ~FaultContext() = default;
  // "\n..." lines to follow the message, or "".
  virtual std::string fault_context() = 0;
};

}  // namespace machine
