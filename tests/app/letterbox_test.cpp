// Where the picture goes in a window: kept in shape and centred, and the
// window that --integer-scale opens, the largest whole multiple of the
// picture that fits the screen, which the picture then fills exactly.
#include <gtest/gtest.h>

#include "app/letterbox.h"

namespace {

TEST(IntegerWindow, IsTheLargestWholeMultipleThatFitsTheScreen) {
  struct Case {
    Aspect aspect;
    int screen_w, screen_h, pic_h;
    Rect window;
  } cases[] = {
      {Aspect::tv, 1024, 768, 448, {0, 0, 597, 448}},     // NTSC 1x, not 896x672
      {Aspect::tv, 1920, 1080, 448, {0, 0, 1195, 896}},   // NTSC 2x
      {Aspect::tv, 1920, 1080, 512, {0, 0, 1365, 1024}},  // PAL 2x
      {Aspect::tv, 3840, 2160, 448, {0, 0, 2389, 1792}},  // NTSC 4x
      {Aspect::square, 1920, 1080, 512, {0, 0, 1280, 1024}},
      {Aspect::square, 1200, 1080, 512, {0, 0, 640, 512}},  // 2x is too wide
      {Aspect::tv, 800, 400, 512, {0, 0, 683, 512}},        // never below 1x
  };
  for (const Case& c : cases)
    EXPECT_EQ(integer_window(c.aspect, c.screen_w, c.screen_h, 640, c.pic_h), c.window)
        << c.screen_w << "x" << c.screen_h << " for 640x" << c.pic_h;
}

TEST(IntegerWindow, IsFilledByThePictureAtEveryMultiple) {
  for (Aspect aspect : {Aspect::tv, Aspect::square})
    for (int pic_h : {448, 512})
      for (int n = 1; n <= 6; ++n) {
        Rect window = integer_window(aspect, 100000, n * pic_h, 640, pic_h);
        EXPECT_EQ(window.h, n * pic_h);
        EXPECT_EQ(picture_rect(aspect, true, window.w, window.h, 640, pic_h), window)
            << n << "x of 640x" << pic_h << (aspect == Aspect::tv ? " at 4:3" : " square");
      }
}

TEST(Letterbox, PictureKeepsItsShapeCentredInAnyWindow) {
  struct Case {
    Aspect aspect;
    bool integer;
    int out_w, out_h, pic_w, pic_h;
    Rect rect;
  } cases[] = {
      {Aspect::tv, false, 1024, 768, 640, 512, {0, 0, 1024, 768}},       // 4:3 window: all of it
      {Aspect::tv, false, 1920, 1080, 640, 448, {240, 0, 1440, 1080}},   // wide: bars left and right
      {Aspect::tv, false, 300, 900, 640, 512, {0, 337, 300, 225}},       // tall: bars above and below
      {Aspect::square, false, 1280, 1280, 640, 512, {0, 128, 1280, 1024}},
      {Aspect::square, true, 1000, 1100, 640, 512, {180, 294, 640, 512}},  // 1x: 2x would not fit the width
      {Aspect::square, true, 1920, 1080, 640, 448, {320, 92, 1280, 896}},
      {Aspect::tv, true, 1920, 1080, 640, 512, {277, 28, 1365, 1024}},
      {Aspect::tv, true, 200, 100, 640, 512, {-241, -206, 683, 512}},  // never below 1x
  };
  for (const Case& c : cases) {
    Rect r = picture_rect(c.aspect, c.integer, c.out_w, c.out_h, c.pic_w, c.pic_h);
    EXPECT_EQ(r, c.rect) << c.out_w << "x" << c.out_h << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

}  // namespace
