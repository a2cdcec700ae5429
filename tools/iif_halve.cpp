// Halving a picture's height, shared by iifconv and the page: a picture of
// square pixels prepared for the TV, which shows each row on two lines.
#include "tools/iif_codec.h"

namespace iif_codec {

Picture halve_height(const Picture& p) {
  Picture out{p.width, (p.height + 1) / 2, {}, p.alpha};
  out.pixels.reserve(std::size_t{out.width} * out.height);
  auto mean = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b + 1) / 2); };
  for (std::uint32_t y = 0; y < p.height; y += 2) {
    const Rgba* top = &p.pixels[std::size_t{y} * p.width];
    const Rgba* bottom = y + 1 < p.height ? top + p.width : top;
    for (std::uint32_t x = 0; x < p.width; ++x)
      out.pixels.push_back({mean(top[x].r, bottom[x].r), mean(top[x].g, bottom[x].g), mean(top[x].b, bottom[x].b),
                            mean(top[x].a, bottom[x].a)});
  }
  return out;
}

}  // namespace iif_codec
