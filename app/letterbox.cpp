#include "app/letterbox.h"

#include <algorithm>

namespace {

double shape(Aspect aspect, int pic_w, int pic_h) {
  return aspect == Aspect::tv ? 4.0 / 3.0 : static_cast<double>(pic_w) / pic_h;
}

// The picture at n times its lines, at its display shape.
Rect multiple(Aspect aspect, int n, int pic_w, int pic_h) {
  const int h = n * pic_h;
  return Rect{0, 0, static_cast<int>(h * shape(aspect, pic_w, pic_h) + 0.5), h};
}

// The largest whole multiple that fits in w x h, at least one.
int largest_multiple(Aspect aspect, int w, int h, int pic_w, int pic_h) {
  int n = std::max(h / pic_h, 1);
  while (n > 1 && multiple(aspect, n, pic_w, pic_h).w > w) --n;
  return n;
}

}  // namespace

Rect picture_rect(Aspect aspect, bool integer_scale, int out_w, int out_h, int pic_w, int pic_h) {
  const double s = shape(aspect, pic_w, pic_h);
  int w, h;
  if (integer_scale) {
    // Whole multiples of the picture's lines (and, with square pixels, of
    // its width); at least one, even when the window is smaller.
    Rect m = multiple(aspect, largest_multiple(aspect, out_w, out_h, pic_w, pic_h), pic_w, pic_h);
    w = m.w;
    h = m.h;
  } else if (out_w >= out_h * s) {
    h = out_h;
    w = static_cast<int>(h * s + 0.5);
  } else {
    w = out_w;
    h = static_cast<int>(w / s + 0.5);
  }
  return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

Rect integer_window(Aspect aspect, int max_w, int max_h, int pic_w, int pic_h) {
  return multiple(aspect, largest_multiple(aspect, max_w, max_h, pic_w, pic_h), pic_w, pic_h);
}
