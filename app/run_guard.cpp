#include "app/run_guard.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_signal = 0;

void on_stop_signal(int signal) { g_signal = signal; }

}  // namespace

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  // Once: a second Ctrl-C ends corvane as it would any program. Restarted
  // calls: the machine's threads may take the signal in any system call.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return g_signal; }

int signal_exit_status(int signal) { return 128 + signal; }

std::string signal_name(int signal) { return signal == SIGINT ? "Ctrl-C" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

bool RunGuard::wants(std::uint64_t frame) const {
  // The machine asks again for a frame when it shows its picture; the
  // guard acts once per frame, when the frame has ended, before any output
  // has taken it.
  if (stopped_ || frame <= asked_) return false;
  asked_ = frame;
  std::string why;
  if (int signal = stop_signal()) why = "stopped by " + signal_name(signal);
  for (const auto& error : watched_)
    if (why.empty()) why = error();
  if (why.empty()) return false;
  stopped_ = true;
  stopped_after_ = frame - 1;
  machine::Machine::current().stop(machine::StopKind::closed, why);
}
