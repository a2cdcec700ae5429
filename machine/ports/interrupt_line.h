// An interrupt line into the EE's interrupt controller, as a chip that
// raises it is wired: the DMAC raises the number of the channel that
// finished.
#pragma once
#include <cstdint>

namespace machine {

class InterruptLine {
 public:
  virtual ~InterruptLine() = default;
  virtual void raise(std::int32_t cause) = 0;
};

}  // namespace machine
