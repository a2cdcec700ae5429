// Simulated time. Time is counted in nanoseconds from power-on. For the
// host build it moves only when the program waits; for a console
// executable it follows the cycles the EE core runs as well (advance_to).
// Vertical blanks come at 50 Hz (PAL) or 60000/1001 Hz (NTSC); in paced
// mode reaching a vertical blank also waits until the same moment of
// wall-clock time since power-on.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace machine {

enum class Pacing { fast, paced };

class Clock {
 public:
  explicit Clock(Pacing pacing) : pacing_(pacing), wall_start_(std::chrono::steady_clock::now()) {}

  std::uint64_t now_ns() const { return now_ns_; }
  std::uint64_t vblanks() const { return vblanks_; }
  bool pal() const { return pal_; }

  // Video timing as chosen by SetGsCrt (PAL: 50 Hz, NTSC: 59.94 Hz). The
  // vertical-blank sequence restarts from the current moment.
  void set_video(bool pal) {
    pal_ = pal;
    epoch_ns_ = now_ns_;
    epoch_count_ = 0;
  }

  std::uint64_t next_vblank_ns() const { return epoch_ns_ + offset_ns(epoch_count_ + 1); }

  // Moves time on to a moment before the next vertical blank (the caller
  // passes the blanks first).
  void advance_to(std::uint64_t ns) {
    if (ns > now_ns_) now_ns_ = ns;
  }

  // Moves time to the next vertical blank and counts it.
  void advance_to_next_vblank() {
    now_ns_ = next_vblank_ns();
    ++epoch_count_;
    ++vblanks_;
    if (pacing_ == Pacing::paced) sleep_until_now();
  }

 private:
  std::uint64_t offset_ns(std::uint64_t k) const {
    // 20 ms per field on PAL; 1001/60 ms on NTSC, rounded down per field so
    // that no error accumulates.
    return pal_ ? k * 20'000'000ull : k * 1'001'000'000ull / 60;
  }
  void sleep_until_now() { std::this_thread::sleep_until(wall_start_ + std::chrono::nanoseconds(now_ns_)); }

  Pacing pacing_;
  std::chrono::steady_clock::time_point wall_start_;
  std::uint64_t now_ns_ = 0;
  std::uint64_t epoch_ns_ = 0;
  std::uint64_t epoch_count_ = 0;
  std::uint64_t vblanks_ = 0;
  bool pal_ = true;
};

}  // namespace machine
