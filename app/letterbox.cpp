#include "app/letterbox.h"

#include <algorithm>

Rect picture_rect(Aspect aspect, bool integer_scale, int out_w, int out_h, int pic_w, int pic_h) {
  const double shape = aspect == Aspect::tv ? 4.0 / 3.0 : static_cast<double>(pic_w) / pic_h;
  int w, h;
  if (integer_scale) {
    // Whole multiples of the picture's height (and, with square pixels,
    // of its width); at least one, even when the window is smaller.
    int n = std::max(std::min(out_h / pic_h, static_cast<int>(out_w / (pic_h * shape))), 1);
    h = n * pic_h;
    w = static_cast<int>(h * shape + 0.5);
  } else if (out_w >= out_h * shape) {
    h = out_h;
    w = static_cast<int>(h * shape + 0.5);
  } else {
    w = out_w;
    h = static_cast<int>(w / shape + 0.5);
  }
  return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}
