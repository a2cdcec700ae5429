#include "app/window.h"

#include <SDL.h>

#include <cstdio>

std::unique_ptr<Window> Window::open(int scale_percent) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "corvane: no window: %s\n", SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window);
  int width = 640 * scale_percent / 100, height = 512 * scale_percent / 100;
  w->window_ = SDL_CreateWindow("Corvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE);
  if (w->window_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  if (!w->renderer_) {
    std::fprintf(stderr, "corvane: no window: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  return w;
}

Window::~Window() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show(std::uint64_t, const machine::TvPicture& picture) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    bool quit = e.type == SDL_QUIT ||
                (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_q));
    if (quit) machine::Machine::current().stop(machine::StopKind::closed, "window closed");
  }
  if (!texture_ || texture_w_ != picture.width || texture_h_ != picture.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                 picture.height);
    texture_w_ = picture.width;
    texture_h_ = picture.height;
    SDL_RenderSetLogicalSize(renderer_, picture.width, picture.height);
  }
  SDL_UpdateTexture(texture_, nullptr, picture.rgb.data(), picture.width * 3);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}
