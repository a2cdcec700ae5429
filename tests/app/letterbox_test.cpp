// The window that --integer-scale opens: the largest whole multiple of the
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

}  // namespace
