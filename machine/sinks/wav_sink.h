// WAV output of the machine's sound: 48 kHz, stereo, 16-bit PCM. The file
// is created when the sink is made; the sizes in its header are written
// when it is closed, so an unclosed file says it holds no samples.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/sinks/audio_sink.h"

namespace machine {

class WavSink : public AudioSink {
 public:
  explicit WavSink(std::string path);
  ~WavSink() override;
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  void play(std::uint64_t vblank, std::span<const std::int16_t> samples) override;
  // Completes the header and closes the file. False when anything failed;
  // error() says what. Later calls do nothing.
  bool close();

  std::uint64_t frames() const { return bytes_ / 4; }
  // The first error met; later samples are dropped. Empty while all is well.
  const std::string& error() const { return error_; }

  static constexpr std::uint32_t kHeaderSize = 44;

 private:
  void fail(const std::string& why);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint64_t bytes_ = 0;  // of sample data written
  std::string error_;
};

}  // namespace machine
