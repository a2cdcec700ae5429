/*
 * Shows a progress line on standard error from wants, which runs for each frame: at most every 250
 * ms, from a second after construction, it estimates frames per second and seconds left from the
 * time since then. The destructor erases the line if one was shown.
 */
#include "app/progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(std::uint64_t total) : total_(total), terminal_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);  // the line goes; the run's own report follows
}

bool Progress::wants(std::uint64_t frame) const {
  if (!terminal_ || frame == 0) return false;
  Clock::time_point now = Clock::now();
  if (now < next_line_) return false;
  next_line_ = now + std::chrono::milliseconds(250);
  double seconds = std::chrono::duration<double>(now - start_).count();
  double rate = static_cast<double>(frame) / seconds;
  double left = static_cast<double>(total_ - frame) / rate;
  std::fprintf(stderr, "\r\033[Kcorvane: frame %llu of %llu  %.0f frames/s  %.0f s left",
               static_cast<unsigned long long>(frame), static_cast<unsigned long long>(total_), rate, left);
  std::fflush(stderr);
  shown_ = true;
  return false;
}
