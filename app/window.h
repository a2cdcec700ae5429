// A window on the host that shows the TV picture as the machine builds it,
// at 4:3 (or square pixels) with letterboxing, keeps the run in step with
// the wall clock and takes the keys listed in corvane --help.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "app/options.h"
#include "machine/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

class Window : public machine::FrameSink {
 public:
  // Opens the window. Returns null and sets error when there is no display
  // to show it on (SDL's offscreen and dummy drivers do not count).
  static std::unique_ptr<Window> open(const Options& options, std::string& error);
  ~Window() override;

  bool wants(std::uint64_t) const override { return true; }
  // Shows the frame, then handles keys and waits for the frame's moment
  // (or, while paused, for the key that lets the run go on).
  void show(std::uint64_t frame, const machine::TvPicture& picture) override;

 private:
  using Clock = std::chrono::steady_clock;
  explicit Window(const Options& options) : options_(options) {}

  void present(const machine::TvPicture& picture);
  void handle(const SDL_Event& e, std::uint64_t frame, const machine::TvPicture& picture);
  void screenshot(std::uint64_t frame, const machine::TvPicture& picture);
  void pace(std::uint64_t frame);
  void update_title(std::uint64_t frame, bool now);

  Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;

  bool paused_ = false;
  bool step_ = false;  // one frame forward, then paused again
  bool fast_key_ = false;

  // Pacing: frame `anchor_frame_` was due at `anchor_time_`.
  Clock::time_point anchor_time_{};
  std::uint64_t anchor_frame_ = 0;
  // Speed shown in the title while fast.
  Clock::time_point speed_time_{};
  std::uint64_t speed_frame_ = 0;
  double speed_ = 0;
  Clock::time_point next_title_{};
};
