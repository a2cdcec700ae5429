// PNG files of the chosen TV frames. The first file that cannot be written
// ends the run (RunGuard watches error()): nothing after it could be
// written either.
#pragma once
#include <filesystem>
#include <vector>

#include "app/run_guard.h"

#include "app/options.h"
#include "machine/sinks/png_sink.h"

class PngOutput : public machine::PngSink {
 public:
  PngOutput(std::string dir, std::vector<FrameRange> frames)
      : PngSink(dir), dir_(std::move(dir)), frames_(std::move(frames)) {}

  bool wants(std::uint64_t frame) const override { return PngSink::wants(frame) && frame_listed(frames_, frame); }
  // A file cut short by corvane's end at once is removed on the way out.
  void show(std::uint64_t frame, const machine::TvPicture& picture) override {
    const std::string path = (std::filesystem::path(dir_) / file_name(frame)).string();
    watch_unfinished(path);
    PngSink::show(frame, picture);
    forget_unfinished(path);
  }

 private:
  std::string dir_;
  std::vector<FrameRange> frames_;
};
