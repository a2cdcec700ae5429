// PNG files of the chosen TV frames. The first file that cannot be written
// ends the run (RunGuard watches error()): nothing after it could be
// written either.
#pragma once
#include <vector>

#include "app/run_guard.h"

#include "app/options.h"
#include "machine/sinks/png_sink.h"

class PngOutput : public machine::PngSink {
 public:
  PngOutput(std::string dir, std::vector<FrameRange> frames)
      : PngSink(std::move(dir)), frames_(std::move(frames)) {}

  bool wants(std::uint64_t frame) const override { return PngSink::wants(frame) && frame_listed(frames_, frame); }

 protected:
  // A file cut short by corvane's end at once is removed on the way out.
  void on_temporary(const std::string& name, bool exists) override {
    if (exists)
      watch_unfinished(name);
    else
      forget_unfinished(name);
  }

 private:
  std::vector<FrameRange> frames_;
};
