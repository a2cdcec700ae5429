// A window on the host that shows the TV picture as the machine builds it.
#pragma once
#include <memory>

#include "machine/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class Window : public machine::FrameSink {
 public:
  // Opens a window; returns null (with a message) when no display is there.
  static std::unique_ptr<Window> open(int scale_percent);
  ~Window() override;

  bool wants(std::uint64_t) const override { return true; }
  void show(std::uint64_t frame, const machine::TvPicture& picture) override;

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
};
