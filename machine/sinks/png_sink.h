// PNG output of TV frames: DIR/frame_NNNNN.png for every frame, or for a
// chosen set of frame numbers. The directory is created when the first
// frame is written. Each file is written under a temporary name and
// renamed when whole (OutputFile).
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "machine/sinks/frame_sink.h"
#include "machine/sinks/output_file.h"

namespace machine {

// Writes a picture as an 8-bit RGB PNG file and gives it its final name.
// Returns an error message, or an empty string when the file was written.
std::string write_png(const std::string& path, const TvPicture& picture);
std::string write_png(OutputFile& file, const TvPicture& picture);

class PngSink : public FrameSink {
 public:
  // Writes the frames listed, or every frame when the list is empty.
  explicit PngSink(std::string dir, std::set<std::uint64_t> frames = {});

  bool wants(std::uint64_t frame) const override;
  void show(std::uint64_t frame, const TvPicture& picture) override;

  // The file name of a frame inside the directory.
  static std::string file_name(std::uint64_t frame);
  std::uint64_t written() const { return written_; }
  // The first error met; later frames are skipped. Empty while all is well.
  const std::string& error() const { return error_; }

 protected:
  // A frame's temporary file has been made (exists) or is gone, renamed or
  // removed.
  virtual void on_temporary(const std::string& /*name*/, bool /*exists*/) {}

 private:
  std::string dir_;
  std::set<std::uint64_t> frames_;
  std::uint64_t written_ = 0;
  std::string error_;
};

}  // namespace machine
