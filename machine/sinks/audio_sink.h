// Receives the machine's sound, one vertical blank at a time, in the format
// of machine/ports/sound_format.h (960 frames per PAL field, 800 or 801 per
// NTSC field).
#pragma once
#include <cstdint>
#include <span>

#include "machine/ports/sound_format.h"

namespace machine {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // vblank counts from 1; samples holds 2 * frames values.
  virtual void play(std::uint64_t vblank, std::span<const std::int16_t> samples) = 0;
  // Whether the samples are used now. While no sink listens (a window
  // running fast, or one without a sound card) the song only keeps its
  // position, at a fraction of the cost of making its sound.
  virtual bool listening() const { return true; }
};

}  // namespace machine
