// A video of the run, encoded by the ffmpeg program: the TV frames go to it
// as raw RGB through a pipe, one per frame at the region's field rate, as
// fast as the machine makes them. .mkv is lossless (FFV1, the picture's own
// pixels, shown at 4:3); .mp4 is H.264 scaled to 4:3 square pixels.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "machine/machine.h"

// The ffmpeg program's path from PATH, or "" when it is not installed.
std::string find_ffmpeg();

class Recorder : public machine::FrameSink {
 public:
  Recorder(std::string ffmpeg, std::string file, machine::Region region);
  ~Recorder() override;

  bool wants(std::uint64_t frame) const override { return frame > 0 && error_.empty(); }
  void show(std::uint64_t frame, const machine::TvPicture& picture) override;

  // Waits for ffmpeg to finish the file. Returns "" or what went wrong.
  std::string finish();
  std::uint64_t frames() const { return frames_; }

 private:
  bool start(int width, int height);
  void fail(std::string message);

  std::string ffmpeg_, file_;
  machine::Region region_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  int width_ = 0, height_ = 0;
  std::uint64_t frames_ = 0;
  std::string error_;
};
