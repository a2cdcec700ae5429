#include "app/run_guard.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_finishing{false};

// Fixed tables the signal handler reads without allocating or locking. A
// path slot is claimed (1), filled, then published (2); the handler takes
// only published ones.
constexpr int kChildren = 4, kFiles = 8;
constexpr std::size_t kPathBytes = 4096;
std::atomic<pid_t> g_children[kChildren];
std::atomic<int> g_spawning{0};  // children started but not yet registered
std::atomic<int> g_file_state[kFiles];
char g_files[kFiles][kPathBytes];
char g_keep_as[kFiles][kPathBytes];  // "": removed

void say(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

const char* name_of(int signal) {
  switch (signal) {
    case SIGINT: return "Ctrl-C";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

// Only async-signal-safe calls from here on.
[[noreturn]] void end_at_once(int signal) {
  // A child being started on another thread (which takes no stop signal
  // meanwhile) is registered in a moment.
  while (g_spawning.load() != 0) {
  }
  for (std::atomic<pid_t>& child : g_children) {
    const pid_t pid = child.exchange(0);
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  say("corvane: ended at once by ");
  say(name_of(signal));
  bool removed = false;
  for (int i = 0; i < kFiles; ++i) {
    if (g_file_state[i].load() != 2) continue;
    if (g_keep_as[i][0] != '\0') {
      rename(g_files[i], g_keep_as[i]);
      continue;
    }
    if (unlink(g_files[i]) != 0) continue;
    say(removed ? ", " : "; unfinished files removed: ");
    say(g_files[i]);
    removed = true;
  }
  say("\n");
  _exit(128 + signal);
}

void on_signal(int signal) {
  const bool stop = signal == SIGINT || signal == SIGTERM;
  if (stop && g_signal == 0 && !g_finishing.load()) {
    g_signal = signal;
    return;
  }
  end_at_once(signal);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  // Restarted calls: the machine's threads may take the signal in any
  // system call. The handler does what the signal asks for itself.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void finishing_outputs() { g_finishing.store(true); }

void watch_child(pid_t pid) {
  for (std::atomic<pid_t>& child : g_children) {
    pid_t none = 0;
    if (child.compare_exchange_strong(none, pid)) return;
  }
}

sigset_t begin_spawn() {
  sigset_t stops, mask;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &mask);
  g_spawning.fetch_add(1);
  return mask;
}

void end_spawn(const sigset_t& mask) {
  g_spawning.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

void forget_child(pid_t pid) {
  for (std::atomic<pid_t>& child : g_children) {
    pid_t expected = pid;
    child.compare_exchange_strong(expected, 0);
  }
}

void watch_unfinished(const std::string& path, const std::string& keep_as) {
  if (path.size() >= kPathBytes || keep_as.size() >= kPathBytes) return;
  for (int i = 0; i < kFiles; ++i) {
    int free = 0;
    if (!g_file_state[i].compare_exchange_strong(free, 1)) continue;
    std::memcpy(g_files[i], path.c_str(), path.size() + 1);
    std::memcpy(g_keep_as[i], keep_as.c_str(), keep_as.size() + 1);
    g_file_state[i].store(2);
    return;
  }
}

void forget_unfinished(const std::string& path) {
  for (int i = 0; i < kFiles; ++i) {
    int published = 2;
    if (g_file_state[i].load() == 2 && path == g_files[i] && g_file_state[i].compare_exchange_strong(published, 1))
      g_file_state[i].store(0);
  }
}

int stop_signal() { return g_signal; }

int signal_exit_status(int signal) { return 128 + signal; }

std::string signal_name(int signal) { return name_of(signal); }

bool RunGuard::wants(std::uint64_t frame) const {
  // The machine asks again for a frame when it shows its picture; the
  // guard acts once per frame, when the frame has ended, before any output
  // has taken it.
  if (stopped_ || frame <= asked_) return false;
  asked_ = frame;
  // The reason is kept in the guard: stop() leaves this frame without
  // unwinding it, so a local string would never be freed.
  if (int signal = stop_signal()) why_ = "stopped by " + signal_name(signal);
  for (const auto& error : watched_)
    if (why_.empty()) why_ = error();
  if (why_.empty()) return false;
  stopped_ = true;
  stopped_after_ = frame - 1;
  machine::Machine::current().stop(machine::StopKind::closed, why_);
}
