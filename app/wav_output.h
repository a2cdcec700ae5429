// The machine's sound as a WAV file. The first write that fails ends the
// run, as a closed window would: nothing after it could be written either.
#pragma once
#include "machine/machine.h"
#include "machine/sinks/wav_sink.h"

class WavOutput : public machine::WavSink {
 public:
  using WavSink::WavSink;
  void play(std::uint64_t field, std::span<const std::int16_t> samples) override {
    WavSink::play(field, samples);
    if (!error().empty()) machine::Machine::current().stop(machine::StopKind::closed, error());
  }
};
