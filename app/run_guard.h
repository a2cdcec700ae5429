// Ends a run without a window cleanly, at the next frame, when the person
// running it asks (Ctrl-C, SIGINT; or SIGTERM) or an output has failed.
// The machine stops between two frames, so every output holds the same
// whole frames and can be finished as if the frame count had been reached.
//
// A second Ctrl-C or SIGTERM, one that comes while the outputs are being
// finished, or SIGHUP or SIGQUIT ends corvane at once, from the signal
// handler: the child processes registered here are stopped and waited
// for, the unfinished files registered here removed and named (or, for
// one that is valid as it stands, such as a WAV file whose header is kept
// true as it grows, given its final name), and corvane exits with 128 +
// the signal's number.
#pragma once
#include <sys/types.h>

#include <csignal>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

// Catches SIGINT and SIGTERM for the run, and SIGHUP and SIGQUIT to end it
// at once.
void catch_stop_signals();
// The run has ended and its outputs are being finished: a signal now ends
// corvane at once.
void finishing_outputs();

// What an end at once stops and removes. Safe from any thread; a file is
// known by its path, as given.
void watch_child(pid_t pid);
void forget_child(pid_t pid);
// Around starting a child that watch_child then registers: the calling
// thread takes no stop signal meanwhile (begin_spawn gives back the mask it
// had, for the child and for end_spawn), and an end at once on another
// thread waits until the child is registered, so it cannot be left running.
sigset_t begin_spawn();
void end_spawn(const sigset_t& mask);
// keep_as: the name a file valid as it stands takes; "": it is removed.
void watch_unfinished(const std::string& path, const std::string& keep_as = "");
void forget_unfinished(const std::string& path);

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
  mutable std::string why_;          // why it stopped the run
  mutable bool stopped_ = false;
  mutable std::uint64_t stopped_after_ = 0;
};
