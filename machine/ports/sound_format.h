// The machine's sound as it leaves the IOP for the audio sinks: 48 kHz,
// stereo, signed 16-bit samples, interleaved left/right.
#pragma once

namespace machine {

constexpr int kSoundRate = 48000;  // stereo frames per second
constexpr int kSoundChannels = 2;

}  // namespace machine
