// DMAC channel 5 (SIF0), the path from the IOP into EE memory, as the SIF
// drives it: armed by SifSetDChain, and at the end of each packet from the
// IOP disarmed, flagged in D_STAT and raised.
#pragma once

namespace machine {

class Sif0Channel {
 public:
  virtual ~Sif0Channel() = default;
  virtual void arm_sif0() = 0;
  virtual void disarm_sif0() = 0;
  virtual bool sif0_armed() const = 0;
  // A packet has been written into the EE receive area.
  virtual void sif0_done() = 0;
  // A plain transfer from the IOP ended: flagged and raised, still armed.
  virtual void sif0_data_done() = 0;
};

}  // namespace machine
