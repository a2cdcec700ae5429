// Receives the TV picture of each frame (PNG writer, window, video).
#pragma once
#include <cstdint>

#include "machine/ports/tv_picture.h"

namespace machine {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool wants(std::uint64_t frame) const { return frame > 0; }
  virtual void show(std::uint64_t frame, const TvPicture& picture) = 0;
};

}  // namespace machine
