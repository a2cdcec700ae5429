// The drawing that runs behind the program when the GS draws on a host
// thread of its own (machine/gs/gif_thread.h). A GS reset waits for it
// first, so that the reset drops only what the program sent after it.
#pragma once

namespace machine {

class DrawingBehind {
 public:
  virtual ~DrawingBehind() = default;
  // Waits until everything queued has been drawn; a fault the GS met
  // meanwhile stops the machine.
  virtual void drain_gs() = 0;
};

}  // namespace machine
