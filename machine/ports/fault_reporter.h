// Where a chip reports a program error that stops the machine: the board.
// A chip holds this port instead of the board, so it knows how to stop the
// run but nothing else of the machine.
#pragma once
#include <cstdlib>
#include <string>

namespace machine {

class FaultReporter {
 public:
  virtual ~FaultReporter() = default;
  // Stops the machine with the message. On the EE thread it does not
  // return; on another host thread (the GS thread) it throws DeferredFault.
  [[noreturn]] void fault(const std::string& message) {
    stop_on_fault(message);
    std::abort();  // not reached: stop_on_fault leaves or throws
  }

 private:
  virtual void stop_on_fault(const std::string& message) = 0;
};

// A fault raised on a host thread other than the EE's (the GS thread): it
// travels back to the EE thread, where it stops the machine.
struct DeferredFault {
  std::string message;
};

}  // namespace machine
