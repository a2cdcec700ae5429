#include "app/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "machine/sinks/png_sink.h"

namespace {

bool pal(const Options& o) { return o.region == machine::Region::pal; }

// The field rate of the region: 50 Hz, or 60000/1001 Hz.
std::chrono::nanoseconds frame_period(const Options& o) {
  return std::chrono::nanoseconds(pal(o) ? 20'000'000 : 1'001'000'000 / 60);
}

// Width over height of the picture as shown.
double display_aspect(const Options& o, int width, int height) {
  return o.aspect == Aspect::tv ? 4.0 / 3.0 : static_cast<double>(width) / height;
}

// Where the picture goes in an output of out_w x out_h: as large as fits,
// centred, the rest black.
SDL_Rect picture_rect(const Options& o, int out_w, int out_h, int pic_w, int pic_h) {
  double aspect = display_aspect(o, pic_w, pic_h);
  int w, h;
  if (o.integer_scale) {
    int n = std::min(out_h / pic_h, static_cast<int>(out_w / (pic_h * aspect)));
    n = std::max(n, 1);
    h = n * pic_h;
    w = static_cast<int>(h * aspect + 0.5);
  } else if (out_w >= out_h * aspect) {
    h = out_h;
    w = static_cast<int>(h * aspect + 0.5);
  } else {
    w = out_w;
    h = static_cast<int>(w / aspect + 0.5);
  }
  return SDL_Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

}  // namespace

std::unique_ptr<Window> Window::open(const Options& options, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display for a window (") + SDL_GetError() + ")";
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
  int height = (pal(options) ? 512 : 448) * options.scale_percent / 100;
  int width = static_cast<int>(height * display_aspect(options, 640, pal(options) ? 512 : 448) + 0.5);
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
  return w;
}

Window::~Window() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::present(const machine::TvPicture& picture) {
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
  SDL_Rect rect = picture_rect(options_, out_w, out_h, picture.width, picture.height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &rect);
  SDL_RenderPresent(renderer_);
}

void Window::screenshot(std::uint64_t frame, const machine::TvPicture& picture) {
  std::error_code ec;
  std::filesystem::create_directories(options_.shot_dir, ec);
  std::string path = (std::filesystem::path(options_.shot_dir) / machine::PngSink::file_name(frame)).string();
  std::string error = machine::write_png(path, picture);
  if (error.empty())
    std::printf("corvane: screenshot %s\n", path.c_str());
  else
    std::fprintf(stderr, "corvane: screenshot failed: %s\n", error.c_str());
  std::fflush(stdout);
}

void Window::handle(const SDL_Event& e, std::uint64_t frame, const machine::TvPicture& picture) {
  if (e.type == SDL_QUIT) machine::Machine::current().stop(machine::StopKind::closed, "window closed");
  if (e.type == SDL_WINDOWEVENT) {
    if (paused_) present(picture);  // redraw after a resize or expose
    return;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
  SDL_Keycode key = e.key.keysym.sym;
  if (key == SDLK_TAB) {
    fast_key_ = e.type == SDL_KEYDOWN;
    return;
  }
  if (e.type != SDL_KEYDOWN) return;
  bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
  if (key == SDLK_ESCAPE || key == SDLK_q) {
    machine::Machine::current().stop(machine::StopKind::closed, "window closed");
  } else if (key == SDLK_SPACE) {
    paused_ = !paused_;
    step_ = false;
    update_title(frame, true);
  } else if (key == SDLK_PERIOD) {
    if (paused_) step_ = true;
  } else if (key == SDLK_F12) {
    screenshot(frame, picture);
  } else if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    present(picture);
  }
}

void Window::update_title(std::uint64_t frame, bool now) {
  Clock::time_point t = Clock::now();
  if (!now && t < next_title_) return;
  next_title_ = t + std::chrono::milliseconds(100);
  char title[128];
  int n = std::snprintf(title, sizeof title, "Corvane - %s - frame %llu", pal(options_) ? "PAL" : "NTSC",
                        static_cast<unsigned long long>(frame));
  if (paused_)
    std::snprintf(title + n, sizeof title - n, " - paused");
  else if (fast_key_ || options_.pacing == machine::Pacing::fast)
    std::snprintf(title + n, sizeof title - n, " - fast %.1fx", speed_);
  SDL_SetWindowTitle(window_, title);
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
  if (fast_key_ || options_.pacing == machine::Pacing::fast) {
    anchor_frame_ = 0;  // paced runs start afresh after fast ones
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
  present(picture);
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e, frame, picture);
  while (paused_ && !step_) {
    update_title(frame, true);
    if (SDL_WaitEventTimeout(&e, 100)) handle(e, frame, picture);
    anchor_frame_ = 0;
  }
  step_ = false;
  update_title(frame, paused_);
  pace(frame);
}
