// Ends a run without a window cleanly, at the next frame, when the person
// running it asks (Ctrl-C, SIGINT; or SIGTERM) or an output has failed.
// The machine stops between two frames, so every output holds the same
// whole frames and can be finished as if the frame count had been reached.
// A second Ctrl-C or SIGTERM ends corvane at once.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

// Catches SIGINT and SIGTERM for the run (once each: the signal after that
// has its usual effect).
void catch_stop_signals();
// The signal caught, or 0.
int stop_signal();
// The exit status for a signal that stopped the run: 128 + its number.
int signal_exit_status(int signal);
// "Ctrl-C" or "SIGTERM".
std::string signal_name(int signal);

class RunGuard : public machine::FrameSink {
 public:
  // An output's error (empty while all is well); the first one met stops
  // the run.
  void watch(std::function<std::string()> error) { watched_.push_back(std::move(error)); }

  // Stops the machine, before frame `frame` is taken, when asked to or an
  // output has failed. Never asks for the picture.
  bool wants(std::uint64_t frame) const override;
  void show(std::uint64_t, const machine::TvPicture&) override {}

  // The frames finished before the guard stopped the run (0: it did not).
  std::uint64_t stopped_after() const { return stopped_after_; }
  bool stopped() const { return stopped_; }

 private:
  std::vector<std::function<std::string()>> watched_;
  mutable std::uint64_t asked_ = 0;  // the last frame asked about
  mutable bool stopped_ = false;
  mutable std::uint64_t stopped_after_ = 0;
};
