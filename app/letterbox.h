// Where the TV picture goes in a window: as large as fits at its display
// shape (4:3 like a TV, or square pixels), centred, the rest black; with
// integer scaling only whole multiples of the picture's lines.
#pragma once
#include "app/options.h"

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

Rect picture_rect(Aspect aspect, bool integer_scale, int out_w, int out_h, int pic_w, int pic_h);

// The window for integer scaling: the largest whole multiple of the
// picture (at its display shape) that fits in max_w x max_h, at least 1x.
Rect integer_window(Aspect aspect, int max_w, int max_h, int pic_w, int pic_h);
