// make_images: draws the demo's two pictures as PNG files.
//
//   make_images <banner.png> <flash.png>
//
// The banner (512 x 128) says "Corvane" in large gold letters over a night
// sky, with a line of credits under it; the flash picture (320 x 240) is a
// sun setting behind mountains over a glowing grid. Letters come from a
// small built-in 5 x 7 bitmap font; every shape is drawn with 4 x 4
// samples per pixel, so edges are smooth. The output is deterministic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tools/iif_codec.h"
#include "tools/usage.h"

namespace {
constexpr const char* kUsage =
    "usage: make_images <banner.png> <flash.png>\n"
    "Draws the demo's two pictures as PNG files: the 512x128 banner, squeezed to half\n"
    "height because the TV shows each of its rows on two lines, and the 320x240 flash\n"
    "picture, which is stretched over the screen. iifconv turns them into IIF1.\n"
    "Your own: draw them in any paint program that writes PNG and give them to\n"
    "corvane --banner and --flash, or convert them with iifconv (--square-pixels for\n"
    "a banner drawn with square pixels).\n";
}  // namespace

namespace {

struct Colour {
  double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h)) {}
  int width() const { return w_; }
  int height() const { return h_; }
  Colour& at(int x, int y) { return px_[static_cast<std::size_t>(y * w_ + x)]; }

  // Fills every pixel with colour(x, y) (pixel centres).
  void fill(const std::function<Colour(double, double)>& colour) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) at(x, y) = colour(x + 0.5, y + 0.5);
  }

  // Paints colour(x, y) where inside(x, y) holds, weighted by the share of
  // 4 x 4 samples inside, and by opacity, within the box [x0, x1) x [y0, y1).
  void paint(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& inside,
             const std::function<Colour(double, double)>& colour, double opacity = 1.0) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0))), ix1 = std::min(w_, static_cast<int>(std::ceil(x1)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0))), iy1 = std::min(h_, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y)
      for (int x = ix0; x < ix1; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
        if (hits) at(x, y) = mix(at(x, y), colour(x + 0.5, y + 0.5), opacity * hits / 16.0);
      }
  }

  void write(const std::string& path) const {
    iif_codec::Picture p{static_cast<std::uint32_t>(w_), static_cast<std::uint32_t>(h_), {}, false};
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (const Colour& c : px_) p.pixels.push_back({byte(c.r), byte(c.g), byte(c.b), 255});
    iif_codec::write_png(path, p);
  }

 private:
  int w_, h_;
  std::vector<Colour> px_;
};

// 5 x 7 glyphs, one string of five '#'/'.' per row.
struct Glyph {
  char c;
  const char* rows[7];
};
constexpr Glyph kFont[] = {
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

const Glyph& glyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return g;
  std::fprintf(stderr, "make_images: no glyph for '%c'\n", c);
  std::exit(1);
}

// Width of text in cells: 5 per glyph and 1 between glyphs.
int text_cells(const std::string& text) { return static_cast<int>(text.size()) * 6 - 1; }

// True when (x, y) lies in a lit cell of text drawn from (left, top) with
// cells of the given width and height.
bool in_text(const std::string& text, double left, double top, double cell_w, double cell_h, double x, double y) {
  const double cx = (x - left) / cell_w, cy = (y - top) / cell_h;
  if (cx < 0 || cy < 0 || cy >= 7) return false;
  const int col = static_cast<int>(cx), row = static_cast<int>(cy);
  const std::size_t i = static_cast<std::size_t>(col / 6);
  if (i >= text.size() || col % 6 == 5) return false;
  return glyph(text[i]).rows[row][col % 6] == '#';
}

void draw_text(Canvas& c, const std::string& text, double left, double top, double cell_w, double cell_h,
               const std::function<Colour(double, double)>& colour, double opacity = 1.0) {
  c.paint(left, top, left + text_cells(text) * cell_w, top + 7 * cell_h,
          [&](double x, double y) { return in_text(text, left, top, cell_w, cell_h, x, y); }, colour, opacity);
}

// A small deterministic generator for star positions.
struct Random {
  std::uint32_t s = 0x2003c0de;
  double next() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / 16777216.0;
  }
};

// The banner is drawn at its own size, and the TV shows each of its rows on
// two lines of a 4:3 picture: on PAL one row is as tall as 1.875 pixels are
// wide (480 / 256). Shapes are drawn squeezed by that much, so that they
// look round on the TV; a row of text is half as many rows tall as it is
// wide in pixels. The title and the credit line sit in the upper half,
// above the spinning scene, which reaches into the lower half.
constexpr double kRowHeight = 480.0 / 256;  // a row's height on the TV, in pixel widths

// True inside the ellipse that shows on the TV as a circle of radius r
// (in pixels across) about (cx, cy).
bool in_round(double x, double y, double cx, double cy, double r) {
  return std::hypot(x - cx, (y - cy) * kRowHeight) < r;
}

void draw_banner(Canvas& c) {
  const Colour sky_top{0.03, 0.04, 0.16}, sky_bottom{0.22, 0.06, 0.30};
  c.fill([&](double, double y) { return mix(sky_top, sky_bottom, y / c.height()); });
  // The credit line's small letters, cells two pixels wide and one row
  // tall (square on the TV), and the box around them that stars keep out
  // of: a star on or beside a letter reads as part of it ("dec" as "det").
  const std::string credit = "by Orrin Vastel, dec. 2003";
  const double small = 2.0, cleft = (c.width() - text_cells(credit) * small) / 2, ctop = 48;
  auto near_credit = [&](double x, double y, double r) {
    const double margin = 4;
    return x + r > cleft - margin && x - r < cleft + text_cells(credit) * small + margin &&
           y + r / kRowHeight > ctop - margin / kRowHeight * 2 && y - r / kRowHeight < ctop + 7 + margin / kRowHeight * 2;
  };
  Random rnd;
  for (int i = 0; i < 90; ++i) {
    const double x = rnd.next() * c.width(), y = rnd.next() * c.height(), r = 0.5 + rnd.next() * 0.9;
    const double shine = 0.5 + rnd.next() * 0.5;
    if (near_credit(x, y, r)) continue;
    c.paint(x - r, y - r, x + r, y + r, [&](double px, double py) { return in_round(px, py, x, y, r); },
            [&](double, double) { return Colour{shine, shine, std::min(1.0, shine + 0.1)}; });
  }
  // A pale moon in the corner right of the letters.
  const double mx = 482, my = 24, mr = 17, mh = mr / kRowHeight;
  c.paint(mx - mr, my - mh, mx + mr, my + mh, [&](double x, double y) { return in_round(x, y, mx, my, mr); },
          [&](double x, double y) {
            return mix(Colour{1.0, 0.96, 0.82}, Colour{0.85, 0.72, 0.62}, ((x - mx) / mr + (y - my) / mh) / 2 + 0.5);
          },
          0.55);
  // Gold rules along the top and bottom edges.
  for (double y : {2.0, 124.0})
    c.paint(8, y, 504, y + 1.5, [](double, double) { return true; },
            [&](double x, double) { return mix(Colour{0.55, 0.35, 0.08}, Colour{1.0, 0.85, 0.35}, 1 - std::abs(x - 256) / 256); });

  const std::string title = "Corvane";
  const double cell = 10, cell_h = cell / kRowHeight, left = (c.width() - text_cells(title) * cell) / 2, top = 6;
  draw_text(c, title, left + 4, top + 2, cell, cell_h, [](double, double) { return Colour{0.0, 0.0, 0.04}; }, 0.7);
  // A dark outline: the letters drawn again around the edge.
  for (double dx : {-1.5, 1.5})
    for (double dy : {-0.8, 0.8})
      draw_text(c, title, left + dx, top + dy, cell, cell_h, [](double, double) { return Colour{0.16, 0.05, 0.02}; });
  draw_text(c, title, left, top, cell, cell_h, [&](double, double y) {
    const double t = (y - top) / (7 * cell_h);
    return t < 0.5 ? mix(Colour{1.0, 0.97, 0.70}, Colour{1.0, 0.78, 0.20}, t * 2)
                   : mix(Colour{0.95, 0.55, 0.10}, Colour{0.75, 0.25, 0.05}, (t - 0.5) * 2);
  });

  draw_text(c, credit, cleft, ctop, small, 1.0, [](double, double) { return Colour{0.72, 0.80, 1.0}; });
}

void draw_flash(Canvas& c) {
  const double horizon = 158;
  const Colour sky[] = {{0.08, 0.02, 0.20}, {0.45, 0.06, 0.45}, {0.98, 0.36, 0.30}, {1.0, 0.70, 0.35}};
  c.fill([&](double, double y) {
    if (y >= horizon) return mix(Colour{0.10, 0.01, 0.16}, Colour{0.02, 0.0, 0.05}, (y - horizon) / (c.height() - horizon));
    const double t = y / horizon * 3;
    const int i = std::min(2, static_cast<int>(t));
    return mix(sky[i], sky[i + 1], t - i);
  });
  Random rnd;
  for (int i = 0; i < 60; ++i) {
    const double x = rnd.next() * c.width(), y = rnd.next() * 70, r = 0.3 + rnd.next() * 0.6;
    c.paint(x - r, y - r, x + r, y + r, [&](double px, double py) { return std::hypot(px - x, py - y) < r; },
            [](double, double) { return Colour{1, 1, 1}; }, 0.8);
  }
  // The sun: a disc fading from yellow to pink, cut by widening bands.
  const double sx = 160, sy = 112, sr = 62;
  c.paint(sx - sr, sy - sr, sx + sr, horizon,
          [&](double x, double y) {
            if (std::hypot(x - sx, y - sy) >= sr) return false;
            if (y < sy) return true;
            const double t = (y - sy) / sr;  // bands below the middle
            return std::fmod(y - sy, 9.0) > 1.0 + 5.0 * t;
          },
          [&](double, double y) { return mix(Colour{1.0, 0.95, 0.45}, Colour{1.0, 0.25, 0.55}, (y - (sy - sr)) / (2 * sr)); });
  // Two ranges of mountains.
  auto ridge = [&](double x, double base, double height, double phase) {
    return base - height * (0.55 + 0.3 * std::sin(x / 23.0 + phase) + 0.15 * std::sin(x / 7.3 + 2 * phase));
  };
  c.paint(0, 90, 320, horizon + 1, [&](double x, double y) { return y > ridge(x, horizon, 42, 1.3); },
          [](double, double) { return Colour{0.30, 0.07, 0.36}; });
  c.paint(0, 110, 320, horizon + 1, [&](double x, double y) { return y > ridge(x, horizon, 24, 4.1); },
          [](double, double) { return Colour{0.16, 0.03, 0.22}; });
  // The grid: lines toward the vanishing point and rows closing in on the
  // horizon.
  const Colour neon{0.20, 0.95, 1.0};
  c.paint(0, horizon, 320, 240,
          [&](double x, double y) {
            const double depth = (y - horizon) / (240 - horizon);  // 0 at the horizon
            if (depth <= 0) return false;
            const double u = (x - 160) / depth / 32.0;  // ground column
            const double w = 0.09 / depth;              // line width in columns
            if (std::abs(u - std::round(u)) < w) return true;
            const double z = 1.0 / depth;               // ground row
            return std::abs(z * 3 - std::round(z * 3)) < 0.08 * z;
          },
          [&](double, double y) { return mix(Colour{0.85, 0.25, 0.95}, neon, (y - horizon) / 60); });
  c.paint(0, horizon - 1, 320, horizon + 1, [](double, double) { return true; }, [](double, double) { return Colour{1.0, 0.55, 0.85}; });

  const std::string title = "Corvane";
  const double cell = 4, left = (c.width() - text_cells(title) * cell) / 2, top = 14;
  draw_text(c, title, left + 2, top + 2, cell, cell, [](double, double) { return Colour{0.05, 0.0, 0.10}; }, 0.8);
  draw_text(c, title, left, top, cell, cell, [](double, double) { return Colour{1.0, 0.92, 0.98}; });
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = check_arguments(argc, argv, 2, 2, kUsage); status >= 0)
    return status;
  Canvas banner(512, 128), flash(320, 240);
  draw_banner(banner);
  draw_flash(flash);
  try {
    banner.write(argv[1]);
    flash.write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
