// WAV output of the machine's sound: 48 kHz, stereo, 16-bit PCM. The file
// and its header are written when the sink is made, so a file that cannot
// be written is known before any sound; only a regular file is written (a
// FIFO would block, a device cannot hold a header). Each field's samples
// go to the file whole or not at all: after a failed write (a full disk,
// a file size limit) the file is cut back to the fields written before
// it. It is written under a temporary name and takes its own when closed
// (OutputFile); the header is rewritten after every field, so the
// temporary file is a valid WAV of what it holds at any moment, and a
// process ended at once may give it its name as it stands.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "machine/sinks/audio_sink.h"
#include "machine/sinks/output_file.h"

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
  // The file's name until it is closed ("" once closed or when it could
  // not be made), and the name it then takes.
  std::string temporary() const { return file_ ? file_->temporary() : ""; }
  std::string destination() const { return file_ ? file_->destination() : ""; }
  // The first error met, "cannot write the sound PATH: why"; later samples
  // are dropped. Empty while all is well.
  const std::string& error() const { return error_; }

  static constexpr std::uint32_t kHeaderSize = 44;

 private:
  void fail(const std::string& why);

  std::string path_;
  std::unique_ptr<OutputFile> file_;  // while open
  int fd_ = -1;
  std::uint64_t bytes_ = 0;  // of sample data written
  std::string error_;
};

}  // namespace machine
