// A progress line on standard error for runs without a window: frames done
// of the total, frames per second and time left. It appears only when
// standard error is a terminal and the run has lasted a second.
#pragma once
#include <chrono>
#include <cstdint>

#include "machine/machine.h"

class Progress : public machine::FrameSink {
 public:
  explicit Progress(std::uint64_t total);
  ~Progress() override;

  // Counts the frame and never asks for the picture, so the machine builds
  // no read-out for it.
  bool wants(std::uint64_t frame) const override;
  void show(std::uint64_t, const machine::TvPicture&) override {}

 private:
  using Clock = std::chrono::steady_clock;
  std::uint64_t total_;
  bool terminal_;
  Clock::time_point start_ = Clock::now();
  mutable Clock::time_point next_line_ = start_ + std::chrono::seconds(1);
  mutable bool shown_ = false;
};
