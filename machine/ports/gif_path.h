// The GS's DMA input: where DMAC channel 2 delivers its quadwords, strictly
// in order (the GS itself, or the GS thread that queues them for it).
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

class GifPath {
 public:
  virtual ~GifPath() = default;
  virtual void gif_transfer(const std::uint8_t* qwords, std::size_t count) = 0;
};

}  // namespace machine
