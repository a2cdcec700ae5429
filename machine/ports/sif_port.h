// The SIF as the IOP sees it: the flags and the receive address it shows
// the EE, and DMA back into EE memory (DMAC channel 5).
#pragma once
#include <cstdint>
#include <vector>

namespace machine {

class SifPort {
 public:
  virtual ~SifPort() = default;
  // SIF register 4: sets status flags.
  virtual void iop_set_flags(std::uint32_t flags) = 0;
  // SIF register 2: the IOP's command receive address.
  virtual void iop_set_recv_addr(std::uint32_t addr) = 0;
  // Queues a packet for the EE receive area at ee_dest, with extra data
  // written at extra_dest first (none when extra is empty).
  virtual void send_to_ee(std::uint32_t ee_dest, std::vector<std::uint8_t> packet, std::uint32_t extra_dest,
                          std::vector<std::uint8_t> extra) = 0;
  // Queues a plain transfer into EE memory.
  virtual void write_to_ee(std::uint32_t ee_dest, std::vector<std::uint8_t> bytes) = 0;
};

}  // namespace machine
