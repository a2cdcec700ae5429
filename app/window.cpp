#include "app/window.h"

#include "app/letterbox.h"
#include "app/run_guard.h"
#include "app/window_manager.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "machine/iop/mod_player.h"
#include "machine/sinks/png_sink.h"

namespace {

bool pal(const Options& o) { return o.region == machine::Region::pal; }

// The field rate of the region: 50 Hz, or 60000/1001 Hz.
std::chrono::nanoseconds frame_period(const Options& o) {
  return std::chrono::nanoseconds(pal(o) ? 20'000'000 : 1'001'000'000 / 60);
}

// After this many seconds with the same picture the title says so.
constexpr long long kStillSeconds = 3;

// Bytes of sound in one field at the region's rate (fractional on NTSC).
double field_bytes(const Options& o) {
  return machine::ModPlayer::kRate * 4 * std::chrono::duration<double>(frame_period(o)).count();
}

// Width over height of the picture as shown.
double display_aspect(const Options& o, int width, int height) {
  return o.aspect == Aspect::tv ? 4.0 / 3.0 : static_cast<double>(width) / height;
}

// frame_NNNNN.png in dir, or frame_NNNNN-2.png, -3... when that is taken:
// a second screenshot of a frame keeps the first.
std::string free_shot_path(const std::string& dir, std::uint64_t frame) {
  const std::filesystem::path first = std::filesystem::path(dir) / machine::PngSink::file_name(frame);
  std::filesystem::path path = first;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(path, ec); ++n)
    path = std::filesystem::path(first).replace_extension().concat("-" + std::to_string(n) + ".png");
  return path.string();
}

// libasound prints its own lines ("ALSA lib ...") when there is no sound
// card, before our one-line message says the same. SDL loads the library
// by name; this loads it first, if it is there, and gives it a handler
// that prints nothing.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(ignore_alsa_error);
}

}  // namespace

Window::Window(const Options& options) : options_(options), sound_queue_(frame_period(options)) {}

std::unique_ptr<Window> Window::open(const Options& options, std::string& error) {
  // Without WAYLAND_DISPLAY there is no Wayland display to find, and
  // looking for one anyway makes libwayland complain about XDG_RUNTIME_DIR.
  // (SDL_VIDEODRIVER in the environment still decides.)
  if (!std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // Ctrl-C and SIGTERM are corvane's (catch_stop_signals): SDL would turn
  // them into a close of the window, status 0.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Which display was tried, and SDL's own reason.
    error = "no display for a window (";
    if (std::getenv("SDL_VIDEODRIVER")) error += SDL_GetError();
    else if (x11 && *x11) error += std::string("DISPLAY=") + x11 + ": " + SDL_GetError();
    else if (wayland && *wayland) error += std::string("WAYLAND_DISPLAY=") + wayland + ": " + SDL_GetError();
    else error += "neither DISPLAY nor WAYLAND_DISPLAY is set";
    error += ")";
    return nullptr;
  }
  // With no display SDL falls back to drivers that show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display for a window";
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window(options));
  const int pic_h = pal(options) ? 512 : 448;
  int height = pic_h * options.scale_percent / 100;
  int width = static_cast<int>(height * display_aspect(options, 640, pic_h) + 0.5);
  SDL_Rect screen;
  if (SDL_GetDisplayUsableBounds(0, &screen) == 0) {
    if (options.integer_scale) {
      // Crisp pixels want a window the picture fills at a whole multiple.
      Rect r = integer_window(options.aspect, screen.w, screen.h, 640, pic_h);
      width = r.w;
      height = r.h;
    } else if (width > screen.w || height > screen.h) {
      // A --scale larger than the screen: the largest window of the same
      // shape that the screen holds, so that its title bar can be reached.
      const double aspect = display_aspect(options, 640, pic_h);
      height = std::min(screen.h, static_cast<int>(screen.w / aspect + 1e-6));
      width = std::min(screen.w, static_cast<int>(height * aspect + 0.5));
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ = SDL_CreateWindow("Corvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (w->window_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  if (!w->renderer_) {
    error = std::string("cannot open a window (") + SDL_GetError() + ")";
    return nullptr;
  }
  // Whole multiples keep pixels crisp; other sizes are smoothed.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, options.integer_scale ? "nearest" : "linear");
  // One present per refresh while fast; 60 Hz when the display does not say.
  SDL_DisplayMode mode{};
  int hz = SDL_GetWindowDisplayMode(w->window_, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  w->refresh_period_ = std::chrono::nanoseconds(1'000'000'000 / hz);
  w->muted_ = options.mute;
  w->volume_ = options.volume;
  w->open_audio();
  return w;
}

void Window::open_audio() {
  SDL_AudioSpec want{}, have{};
  want.freq = machine::ModPlayer::kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;  // about 11 ms in the card's own buffer
  quiet_alsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!audio_) {
    std::fprintf(stderr, "corvane: no audio device (%s): the window runs silent\n", SDL_GetError());
    return;
  }
  device_buffer_bytes_ = have.size;
  SDL_PauseAudioDevice(audio_, 0);
}

Window::~Window() {
  if (sound_queue_.silent_fields())
    std::fprintf(stderr, "corvane: %llu fields of silence played where the machine fell behind the sound card\n",
                 static_cast<unsigned long long>(sound_queue_.silent_fields()));
  if (audio_) SDL_CloseAudioDevice(audio_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::fast() const { return fast_key_ || options_.pacing == machine::Pacing::fast; }

bool Window::wants(std::uint64_t) const { return !fast() || paused_ || Clock::now() >= next_present_; }

const Window::Shown& Window::visible() const { return recent_[recent_.size() - 1 - lag_]; }

void Window::present(const Shown& shown) {
  const machine::TvPicture& picture = shown.picture;
  if (!texture_ || texture_w_ != picture.width || texture_h_ != picture.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                 picture.height);
    texture_w_ = picture.width;
    texture_h_ = picture.height;
  }
  SDL_UpdateTexture(texture_, nullptr, picture.rgb.data(), picture.width * 3);
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  Rect r = picture_rect(options_.aspect, options_.integer_scale, out_w, out_h, picture.width, picture.height);
  SDL_Rect rect{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &rect);
  SDL_RenderPresent(renderer_);
}

void Window::screenshot(const Shown& shown) {
  std::error_code ec;
  std::filesystem::create_directory(options_.shot_dir, ec);
  std::string path = free_shot_path(options_.shot_dir, shown.frame);
  std::string error = machine::write_png(path, shown.picture);
  if (error.empty())
    std::printf("corvane: screenshot %s\n", path.c_str());
  else
    std::fprintf(stderr, "corvane: screenshot failed: %s\n", error.c_str());
  std::fflush(stdout);
}

void Window::toggle_fullscreen() {
  if (own_fullscreen_) {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
    SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
    own_fullscreen_ = false;
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_Rect screen;
  if (!full && x11_without_window_manager(window_) &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) == 0) {
    SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
    SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
    own_fullscreen_ = true;
    return;
  }
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Window::handle(const SDL_Event& e) {
  if (e.type == SDL_QUIT) machine::Machine::current().stop(machine::StopKind::closed, "window closed");
  if (e.type == SDL_WINDOWEVENT) {
    if (paused_) present(visible());  // redraw after a resize or expose
    return;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
  SDL_Keycode key = e.key.keysym.sym;
  bool was_fast = fast(), was_paused = paused_;
  if (key == SDLK_TAB) fast_key_ = e.type == SDL_KEYDOWN;
  if (e.type == SDL_KEYDOWN) {
    bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
    if (key == SDLK_ESCAPE || key == SDLK_q) {
      machine::Machine::current().stop(machine::StopKind::closed, "window closed");
    } else if (key == SDLK_SPACE) {
      paused_ = !paused_;
      step_ = false;
    } else if (key == SDLK_PERIOD) {
      if (paused_) step_ = true;
    } else if (key == SDLK_F12) {
      screenshot(visible());
    } else if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
      toggle_fullscreen();
    } else if (key == SDLK_m) {
      muted_ = !muted_;
    } else if (key == SDLK_MINUS || key == SDLK_KP_MINUS) {
      volume_ = std::max(volume_ - 10, 0);
    } else if (key == SDLK_EQUALS || key == SDLK_PLUS || key == SDLK_KP_PLUS) {
      volume_ = std::min(volume_ + 10, 100);
    }
  }
  if ((fast() && !was_fast) || (paused_ && !was_paused)) {
    // The sound stops with the picture; what was queued is dropped so that
    // it does not play over the next start. The newest picture is shown.
    if (audio_) SDL_ClearQueuedAudio(audio_);
    sound_queue_.stop();
    last_queued_field_ = 0;
    lag_ = 0;
    present(visible());
  }
  update_title(true);
}

void Window::update_title(bool now) {
  Clock::time_point t = Clock::now();
  if (!now && t < next_title_) return;
  next_title_ = t + std::chrono::milliseconds(100);
  std::string title = std::string("Corvane - ") + (pal(options_) ? "PAL" : "NTSC") + " - frame " +
                      std::to_string(recent_.empty() ? 0 : visible().frame);
  if (paused_) title += " - paused";
  // Whole seconds of machine time with the same picture.
  const std::uint64_t still_frames = recent_.empty() ? 0 : recent_.back().frame - changed_frame_;
  const auto unchanged =
      static_cast<long long>(std::chrono::duration<double>(frame_period(options_) * still_frames).count());
  if (unchanged >= kStillSeconds) title += " - no new picture for " + std::to_string(unchanged) + " s";
  char speed[32];
  std::snprintf(speed, sizeof speed, " - fast %.1fx", speed_);
  if (!paused_ && fast()) {
    title += speed;
    if (sound_queue_.silent_fields()) title += " - " + std::to_string(sound_queue_.silent_fields()) + " fields of silence";
  }
  // Mute and volume show even without a device, so that their keys answer.
  if (!audio_) title += " - silent";
  if (muted_) title += " - muted";
  if (volume_ != 100) title += std::string(muted_ ? ", " : " - ") + "volume " + std::to_string(volume_) + "%";
  SDL_SetWindowTitle(window_, title.c_str());
}

void Window::pace(std::uint64_t frame) {
  Clock::time_point now = Clock::now();
  // Speed against the region's field rate, measured over half a second.
  if (now - speed_time_ >= std::chrono::milliseconds(500)) {
    double seconds = std::chrono::duration<double>(now - speed_time_).count();
    speed_ = static_cast<double>(frame - speed_frame_) /
             (seconds / std::chrono::duration<double>(frame_period(options_)).count());
    speed_time_ = now;
    speed_frame_ = frame;
  }
  if (fast() || audio_paces()) {
    anchor_frame_ = 0;  // wall-clock pacing starts afresh when it is next needed
    return;
  }
  // Each frame is due one field after the one before, counted from an
  // anchor so that rounding never accumulates. After a pause, a fast spell
  // or a stall the anchor moves to now instead of racing to catch up.
  Clock::time_point due = anchor_time_ + frame_period(options_) * (frame - anchor_frame_);
  if (anchor_frame_ == 0 || frame < anchor_frame_ || now - due > std::chrono::milliseconds(100)) {
    anchor_time_ = now;
    anchor_frame_ = frame;
    return;
  }
  std::this_thread::sleep_until(due);
}

void Window::show(std::uint64_t frame, const machine::TvPicture& picture) {
  // Keep a copy: the machine reuses its picture, and the one shown may be
  // a few frames old.
  const std::size_t kept = sound_queue_.most_fields() + 4;
  if (recent_.empty() || recent_.back().picture.rgb != picture.rgb) changed_frame_ = frame;
  Shown entry;
  if (recent_.size() >= kept) {
    entry = std::move(recent_.front());
    recent_.pop_front();
  }
  entry.frame = frame;
  entry.picture.width = picture.width;
  entry.picture.height = picture.height;
  entry.picture.rgb.assign(picture.rgb.begin(), picture.rgb.end());
  recent_.push_back(std::move(entry));

  // The sound card is playing the field that lies the queued sound (and
  // its own buffer) behind the newest field queued; that field's picture
  // is the one to show. (The machine may hand a field's sound before or
  // after its picture.)
  lag_ = 0;
  if (audio_paces() && last_queued_field_ > 0) {
    auto behind = static_cast<std::uint64_t>((SDL_GetQueuedAudioSize(audio_) + device_buffer_bytes_) /
                                             field_bytes(options_));
    std::uint64_t playing = last_queued_field_ > behind ? last_queued_field_ - behind : 1;
    if (playing < frame) lag_ = static_cast<std::size_t>(std::min<std::uint64_t>(frame - playing, recent_.size() - 1));
  }
  // While fast, the next picture is taken a display refresh later, or
  // later still when presenting is slow (a software renderer), so that it
  // takes at most a fifth of the time.
  Clock::time_point start = Clock::now();
  present(visible());
  next_present_ = start + std::max<Clock::duration>(refresh_period_, 5 * (Clock::now() - start));

  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  while (paused_ && !step_ && !stop_signal())
    if (SDL_WaitEventTimeout(&e, 100)) handle(e);
  if (int signal = stop_signal())
    machine::Machine::current().stop(machine::StopKind::closed, "stopped by " + signal_name(signal));
  if (step_) {
    present(visible());
    step_ = false;
  }
  update_title(paused_);
  pace(frame);
}

void Window::play(std::uint64_t field, std::span<const std::int16_t> samples) {
  if (!audio_ || fast() || paused_) {
    sound_queue_.stop();
    last_queued_field_ = 0;
    return;
  }
  const double one_field = field_bytes(options_);
  // A card that has run dry (at the start, after a pause or a fast spell,
  // or behind a busy machine) first gets a field of silence.
  if (sound_queue_.on_field(SDL_GetQueuedAudioSize(audio_) == 0)) {
    std::vector<std::int16_t> silence(static_cast<std::size_t>(one_field / 2) & ~std::size_t{1}, 0);
    SDL_QueueAudio(audio_, silence.data(), static_cast<Uint32>(silence.size() * 2));
  }
  int gain = muted_ ? 0 : volume_;
  scaled_.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) scaled_[i] = static_cast<std::int16_t>(samples[i] * gain / 100);
  SDL_QueueAudio(audio_, scaled_.data(), static_cast<Uint32>(scaled_.size() * 2));
  last_queued_field_ = field;

  // The card sets the pace: wait until it has played down to the queue
  // depth we keep.
  const double most = sound_queue_.depth() * one_field;
  for (double queued; (queued = SDL_GetQueuedAudioSize(audio_)) > most;)
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::max<long>(500, static_cast<long>((queued - most) / (machine::ModPlayer::kRate * 4) * 1e6))));
}
