// The GS's DMA input: where DMAC channel 2 delivers its quadwords, strictly
// in order (the GS itself, or the GS thread that queues them for it).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "machine/gs/line_runs.h"

namespace machine {

class GifPath {
 public:
  virtual ~GifPath() = default;
  virtual void gif_transfer(const std::uint8_t* qwords, std::size_t count) = 0;
  // The end of channel 2's transfer `serial`, in order with its quadwords
  // (sent only while the board is observed: the GS notes its work).
  virtual void gif_transfer_end(std::uint64_t serial) { (void)serial; }
  // A run of line packets in their compact form: by default, their bytes.
  virtual void gif_line_run(const line_runs::Run& run) {
    constexpr std::size_t kChunk = 64;
    std::uint64_t packets[8 * kChunk];
    for (std::size_t first = 0; first < run.lines; first += kChunk) {
      const std::size_t n = std::min(kChunk, run.lines - first);
      line_runs::rebuild(run, first, n, packets);
      gif_transfer(reinterpret_cast<const std::uint8_t*>(packets), 4 * n);
    }
  }
};

}  // namespace machine
