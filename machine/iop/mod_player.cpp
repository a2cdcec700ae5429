#include "machine/iop/mod_player.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace machine {

// The song's bytes and libopenmpt's playing state of them. The bytes are
// kept so that stop() can start over from a freshly loaded song.
struct ModPlayer::Module {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<openmpt::module> song;
};

// One render at a time on a thread of its own.
class ModPlayer::Worker {
 public:
  explicit Worker(ModPlayer& player) : player_(player), thread_([this] { run(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void start(std::span<std::int16_t> out) {
    {
      std::lock_guard lock(mutex_);
      job_ = out;
      busy_ = true;
    }
    wake_.notify_all();
  }
  void finish() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || quit_; });
      if (quit_) return;
      lock.unlock();
      player_.render_now(job_);
      lock.lock();
      busy_ = false;
      done_.notify_all();
    }
  }

  ModPlayer& player_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::span<std::int16_t> job_;
  bool busy_ = false, quit_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

namespace {

// Heard, the song sounds as Paula plays it (below). Unheard, only its
// position matters, which moves by the samples rendered whatever the
// resampling: Paula's emulation is off and the nearest sample is taken.
void hear(openmpt::module& song, bool heard) {
  constexpr int kLibraryFilter = 0;  // libopenmpt chooses, as when the song was opened
  song.ctl_set_boolean("render.resampler.emulate_amiga", heard);
  song.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, heard ? kLibraryFilter : 1);
}

// Opens the song the way Paula plays it: the A500's output filter, no
// dither (the output must be the same on every run), looping forever. Its
// length is worked out when asked for, not at every opening (two thirds of
// the opening's time).
std::unique_ptr<openmpt::module> open_song(const std::vector<std::uint8_t>& bytes, bool heard, std::string& error) {
  const std::map<std::string, std::string> ctls = {
      {"render.resampler.emulate_amiga", heard ? "1" : "0"},  // unheard, its tables are not even built
      {"render.resampler.emulate_amiga_type", "a500"},
      {"dither", "0"},
      {"load.skip_subsongs_init", "1"},
  };
  std::ostringstream log;  // libopenmpt's warnings would otherwise go to stderr
  try {
    auto song = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log, ctls);
    // The player is an Amiga MOD player: other formats libopenmpt knows are
    // not its business.
    if (song->get_metadata("type") != "mod") {
      error = "not a Protracker module (libopenmpt reads it as \"" + song->get_metadata("type") + "\")";
      return nullptr;
    }
    song->set_repeat_count(-1);
    if (!heard) hear(*song, heard);
    return song;
  } catch (const openmpt::exception& e) {
    error = std::string("not a module: ") + e.what();
    return nullptr;
  }
}

}  // namespace

std::size_t protracker_song_size(std::span<const std::uint8_t> b) {
  if (b.size() < 1084) return 0;
  const std::string tag(reinterpret_cast<const char*>(b.data() + 1080), 4);
  if (tag != "M.K." && tag != "M!K!" && tag != "FLT4" && tag != "4CHN") return 0;
  int patterns = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, b[952 + i] + 1);
  std::size_t size = 1084 + static_cast<std::size_t>(patterns) * 1024;
  for (int i = 0; i < 31; ++i) {
    const std::uint8_t* s = b.data() + 20 + 30 * i + 22;
    size += 2 * static_cast<std::size_t>(s[0] << 8 | s[1]);
  }
  return size;
}

ModPlayer::ModPlayer() = default;
ModPlayer::~ModPlayer() { worker_.reset(); }

void ModPlayer::finish() const {
  if (worker_) worker_->finish();
}

bool ModPlayer::load(std::span<const std::uint8_t> song) {
  unload();
  auto m = std::make_unique<Module>();
  m->bytes.assign(song.begin(), song.end());
  error_.clear();
  m->song = open_song(m->bytes, heard_, error_);
  if (!m->song) return false;
  module_ = std::move(m);
  return true;
}

void ModPlayer::unload() {
  finish();
  module_.reset();
  playing_ = false;
  paused_ = false;
}

bool ModPlayer::loaded() const {
  finish();
  return module_ != nullptr;
}

void ModPlayer::play() {
  finish();
  if (!module_) return;
  playing_ = true;
  paused_ = false;
}

void ModPlayer::stop() {
  finish();
  playing_ = false;
  paused_ = false;
  if (!module_) return;
  // Reopening resets every channel (effects, sample positions), not just
  // the order and row, so a song started again sounds as it did the first
  // time. These bytes were accepted once and are accepted again.
  std::string ignored;
  module_->song = open_song(module_->bytes, heard_, ignored);
}

void ModPlayer::set_paused(bool paused) {
  finish();
  paused_ = paused;
}

void ModPlayer::set_volume(int volume) {
  finish();
  volume_ = std::clamp(volume, 0, 256);
}

void ModPlayer::set_heard(bool heard) {
  if (heard == heard_) return;
  finish();
  heard_ = heard;
  if (module_) hear(*module_->song, heard);
}

int ModPlayer::order() const {
  finish();
  return module_ ? module_->song->get_current_order() : 0;
}

int ModPlayer::row() const {
  finish();
  return module_ ? module_->song->get_current_row() : 0;
}

double ModPlayer::length_seconds() const {
  finish();
  return module_ ? module_->song->get_duration_seconds() : 0;
}

void ModPlayer::render(std::span<std::int16_t> out) {
  finish();
  render_now(out);
}

void ModPlayer::render_behind(std::span<std::int16_t> out) {
  finish();
  if (!worker_) worker_ = std::make_unique<Worker>(*this);
  worker_->start(out);
}

void ModPlayer::render_now(std::span<std::int16_t> out) {
  std::size_t done = 0;
  if (module_ && playing()) {
    const std::size_t frames = out.size() / 2;
    // A looping song fills every request; the loop guards against a
    // library that hands back less.
    while (done < frames) {
      std::size_t n = module_->song->read_interleaved_stereo(kRate, frames - done, out.data() + 2 * done);
      if (n == 0) break;
      done += n;
    }
    done *= 2;
    if (volume_ < 256)
      for (std::size_t i = 0; i < done; ++i) out[i] = static_cast<std::int16_t>(out[i] * volume_ / 256);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::int16_t{0});
}

}  // namespace machine
