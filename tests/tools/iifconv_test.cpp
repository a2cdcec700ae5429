// iifconv: PNG to IIF1 and back, and the round trip through the program's
// loader to the GS, where a 1:1 sprite must show the quantised image pixel
// for pixel.
#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/program/texture/texture_fixture.h"
#include "texture/gs_texture.h"
#include "texture/iif.h"

namespace texture_test {
namespace {

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel
  const std::uint8_t* at(int x, int y) const { return &rgb[static_cast<std::size_t>(y * width + x) * 3]; }
};

// A scratch file of the running test, named by process as well: ctest runs
// tests side by side, and other checkouts may run the suite at the same time.
std::string temp(const std::string& name) {
  return ::testing::TempDir() + "iifconv_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

void write_png(const std::string& path, const Png& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr));
}

Png read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) p = {};
  return p;
}

// An RGBA picture read back: the colours whatever the alpha (the simplified
// reader would blend them onto black when asked for RGB).
struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;  // 4 bytes per pixel
};
Rgba read_rgba(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgba p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGBA;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.px.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.px.data(), 0, nullptr)) p = {};
  return p;
}
void write_rgba(const std::string& path, const Rgba& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, p.px.data(), 0, nullptr));
}

// Runs iifconv; returns its exit status and what it wrote to stderr.
int iifconv(const std::string& args, std::string* errors = nullptr) {
  const std::string err = temp("stderr.txt");
  const int status = std::system((std::string(IIFCONV) + " " + args + " 2> " + err).c_str());
  std::ifstream in(err);
  if (errors) *errors = std::string(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 40 x 24 picture: smooth gradients (far more than 256 colours), or
// stripes of `colours` colours.
Png picture(int colours = 0) {
  Png p{40, 24, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (colours) {
        const int k = (x / 3 + y) % colours;
        p.rgb.insert(p.rgb.end(), {std::uint8_t(k * 37), std::uint8_t(255 - k * 11), std::uint8_t(k * k)});
      } else {
        p.rgb.insert(p.rgb.end(), {std::uint8_t(x * 6), std::uint8_t(y * 10), std::uint8_t((x * y) % 256)});
      }
    }
  return p;
}

// The largest difference of any channel of any pixel.
int difference(const Png& a, const Png& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int d = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) d = std::max(d, std::abs(a.rgb[i] - b.rgb[i]));
  return d;
}

TEST(Iifconv, ColoursSurviveWhereTheTypeHoldsThem) {
  const std::string png = temp("gradient.png"), few = temp("few.png"), iif = temp("x.iif"), back = temp("back.png");
  write_png(png, picture());
  write_png(few, picture(16));
  struct Case {
    const std::string& source;
    int type, max_difference;
  } cases[] = {
      {png, 0, 0}, {png, 1, 0}, {png, 2, 7},  // 16-bit: 249 to 255 show as 248, the top level
      {few, 3, 0}, {few, 5, 0},               // at most 256 / 16 colours: kept exactly
      {png, 3, 64}, {png, 5, 128},            // quantised: near, not equal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    ASSERT_EQ(iifconv("to-iif --type " + std::to_string(c.type) + " " + c.source + " " + iif), 0);
    ASSERT_EQ(iifconv("to-png " + iif + " " + back), 0);
    EXPECT_LE(difference(read_png(c.source), read_png(back)), c.max_difference);
  }
}

// The 5-bit types store the nearest of the levels the GS shows (v << 3):
// a picture keeps its brightness, and no channel moves by more than half a
// step.
TEST(Iifconv, FiveBitTypesRoundToTheNearestLevel) {
  const std::string png = temp("ramp.png"), iif = temp("ramp.iif"), back = temp("ramp_back.png");
  Png ramp{256, 16, {}};  // every level 0 to 255 in each channel
  for (int y = 0; y < ramp.height; ++y)
    for (int x = 0; x < ramp.width; ++x)
      ramp.rgb.insert(ramp.rgb.end(), {std::uint8_t(x), std::uint8_t(255 - x), std::uint8_t((x + 16 * y) % 256)});
  write_png(png, ramp);
  Png few = picture(16);
  const std::string few_png = temp("few.png");
  write_png(few_png, few);
  struct Case {
    const std::string& source;
    int type;
  } cases[] = {{png, 2}, {few_png, 4}, {few_png, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    ASSERT_EQ(iifconv("to-iif --type " + std::to_string(c.type) + " " + c.source + " " + iif), 0);
    ASSERT_EQ(iifconv("to-png " + iif + " " + back), 0);
    const Png in = read_png(c.source), out = read_png(back);
    ASSERT_EQ(in.rgb.size(), out.rgb.size());
    long sum = 0;
    int worst = 0;
    for (std::size_t i = 0; i < in.rgb.size(); ++i) {
      const int d = out.rgb[i] - in.rgb[i];
      sum += d;
      // 255 has no level above 248: the top of the range is 7 short.
      if (in.rgb[i] <= 252) worst = std::max(worst, std::abs(d));
    }
    EXPECT_LE(worst, 4);
    EXPECT_LT(std::abs(static_cast<double>(sum) / static_cast<double>(in.rgb.size())), 1.0) << "no darkening";
  }
}

// The demo draws its pictures opaque: every type shows what type 0 shows,
// the colours stored under transparent pixels included, and
// semi-transparent pixels are quantised as finely as opaque ones.
TEST(Iifconv, EveryTypeShowsTheColoursUnderTransparentPixels) {
  const std::string png = temp("alpha.png"), iif = temp("alpha.iif"), back = temp("alpha_back.png");
  // A gradient in three bands: opaque, half transparent, fully transparent.
  Rgba p{48, 24, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.px.insert(p.px.end(), {std::uint8_t(x * 5), std::uint8_t(y * 10), std::uint8_t(200 - x * 3),
                               std::uint8_t(x < 16 ? 255 : x < 32 ? 128 : 0)});
  write_rgba(png, p);
  auto band_error = [&](const Rgba& out, int band) {  // mean colour difference in a band
    long sum = 0, n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 16 * band; x < 16 * band + 16; ++x, ++n)
        for (int k = 0; k < 3; ++k) {
          const std::size_t i = static_cast<std::size_t>(y * p.width + x) * 4 + k;
          sum += std::abs(out.px[i] - p.px[i]);
        }
    return static_cast<double>(sum) / static_cast<double>(3 * n);
  };
  for (int type = 0; type <= 6; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    ASSERT_EQ(iifconv("to-iif --type " + std::to_string(type) + " " + png + " " + iif), 0);
    ASSERT_EQ(iifconv("to-png " + iif + " " + back), 0);
    const Rgba out = read_rgba(back);
    ASSERT_EQ(out.px.size(), p.px.size());
    const double opaque = band_error(out, 0), half = band_error(out, 1), clear = band_error(out, 2);
    const double limit = type == 0 || type == 1 ? 0 : type == 2 ? 2.5 : type <= 4 ? 6 : 20;
    EXPECT_LE(opaque, limit);
    EXPECT_LE(half, std::max(limit, 1.5 * opaque + 1)) << "half transparent";
    EXPECT_LE(clear, std::max(limit, 1.5 * opaque + 1)) << "transparent";
  }
}

// --square-pixels averages the rows in pairs: a picture drawn with square
// pixels keeps its shape on the TV, which shows each row on two lines.
TEST(Iifconv, SquarePixelsHalveTheHeight) {
  const std::string png = temp("rows.png"), iif = temp("rows.iif"), back = temp("rows_back.png");
  Png p{8, 5, {}};  // rows of 0, 100, 0, 100, 50
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t v = y == 4 ? 50 : y % 2 ? 100 : 0;
      p.rgb.insert(p.rgb.end(), {v, std::uint8_t(x * 30), 200});
    }
  write_png(png, p);
  ASSERT_EQ(iifconv("to-iif --type 0 --square-pixels " + png + " " + iif), 0);
  ASSERT_EQ(iifconv("to-png " + iif + " " + back), 0);
  const Png out = read_png(back);
  ASSERT_EQ(out.width, 8);
  ASSERT_EQ(out.height, 3);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(out.at(x, 0)[0], 50);
    EXPECT_EQ(out.at(x, 1)[0], 50);
    EXPECT_EQ(out.at(x, 2)[0], 50) << "the last odd row stays";
    EXPECT_EQ(out.at(x, 1)[1], x * 30);
  }
}

// A PNG file's size is refused from its header with corvane's own limit,
// before any pixel is decoded: a header alone claiming 30000 x 30000 pixels
// is refused for its size, not for its missing pixels.
TEST(Iifconv, RefusesPicturesLargerThanCorvaneDrawsFromTheHeader) {
  auto header_only = [](std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
      for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    b.insert(b.end(), {8, 2, 0, 0, 0});
    const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, b.data() + 12, 17));
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    return b;
  };
  struct Case {
    std::uint32_t width, height;
    const char* square;
    const char* message;  // "" when accepted
  } cases[] = {
      {30000, 30000, "", "is a 30000x30000 picture; corvane draws pictures of 1 to 1023 pixels each way"},
      {8000, 8000, "", "is an 8000x8000 picture"},
      {1024, 1, "", "a 1024x1"},
      {1, 1024, "", "a 1x1024"},
      {1, 2047, "--square-pixels ", "(1024 rows once halved)"},
  };
  for (const Case& c : cases) {
    const std::string png = temp("huge.png"), out = temp("huge.iif");
    const std::vector<std::uint8_t> bytes = header_only(c.width, c.height);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string errors;
    EXPECT_EQ(iifconv(std::string("to-iif --type 3 ") + c.square + png + " " + out, &errors), 1);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_FALSE(std::ifstream(out).good());
  }
  // The largest pictures are taken.
  const std::string png = temp("largest.png"), out = temp("largest.iif");
  write_png(png, Png{1023, 2, std::vector<std::uint8_t>(1023 * 2 * 3, 9)});
  EXPECT_EQ(iifconv("to-iif --type 0 " + png + " " + out), 0);
  write_png(png, Png{1, 2046, std::vector<std::uint8_t>(2046 * 3, 9)});
  EXPECT_EQ(iifconv("to-iif --type 0 --square-pixels " + png + " " + out), 0);
}

TEST(Iifconv, ErrorsAreOneLineAndAFailingStatus) {
  const std::string wide = temp("wide.png"), bad = temp("bad.iif"), cut = temp("cut.iif"), out = temp("out.iif");
  Png p{70000, 1, std::vector<std::uint8_t>(70000 * 3, 0)};
  write_png(wide, p);
  std::ofstream(bad) << "IIF2 not an image";
  {
    // A 4 x 4 type 0 image holds 16 + 64 bytes; 10 are missing.
    std::ofstream f(cut, std::ios::binary);
    const std::uint32_t header[4] = {0x31464949, 4, 4, 0};
    f.write(reinterpret_cast<const char*>(header), 16);
    f << std::string(54, 'x');
  }
  struct Case {
    std::string args, message;
  } cases[] = {
      {"to-iif --type 3 " + temp("missing.png") + " " + out, "cannot read " + temp("missing.png") + ": No such file or directory"},
      {"to-iif --type 3 " + wide + " " + out, "1023"},
      {"to-iif --type 7 " + wide + " " + out, "type 7"},
      {"to-png " + bad + " " + temp("bad.png"), "not an IIF1 image"},
      {"to-png " + cut + " " + temp("cut.png"), "cut short: 10 bytes are missing (the header of a 4x4 image of type 0 promises 80 bytes)"},
      {"to-png " + temp("missing.iif") + " " + temp("m.png"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string errors;
    EXPECT_EQ(iifconv(c.args, &errors), 1) << c.args;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// Every asset tool answers --help with its usage on standard output and
// status 0, and takes no other option for a file name to write.
TEST(Tools, HelpAndUnknownOptions) {
  const std::string dir = temp("cwd");
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  // Each says what it makes, and how to make one's own with common tools.
  struct Tool {
    const char* path;
    const char* usage;
    const char* says;
  } tools[] = {{IIFCONV, "usage: iifconv to-iif --type N", "paint program that writes PNG"},
               {MAKE_SCENE, "usage: make_scene <out.3ds>", "modeller that exports 3D Studio"},
               {MAKE_MOD, "usage: make_mod <out.mod>", "any tracker"},
               {MOD_TO_WAV, "usage: mod_to_wav <in.mod>", "made in a tracker"},
               {MAKE_IMAGES, "usage: make_images <banner.png>", "paint program"}};
  for (const Tool& t : tools) {
    for (const char* help : {"--help", "-h"}) {
      const std::string out = dir + "/stdout.txt";
      const int status = std::system(("cd " + dir + " && " + t.path + " " + help + " > stdout.txt").c_str());
      EXPECT_EQ(WEXITSTATUS(status), 0) << t.path << " " << help;
      std::ifstream in(out);
      const std::string printed{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(printed.rfind(t.usage, 0), 0u) << t.path << ": " << printed;
      EXPECT_NE(printed.find(t.says), std::string::npos) << t.path << ": " << printed;
    }
    const int status = std::system(("cd " + dir + " && " + t.path + " --fast 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2) << t.path << " --fast";
  }
  // iifconv's help names the types.
  ASSERT_EQ(std::system((std::string(IIFCONV) + " --help > " + dir + "/types.txt").c_str()), 0);
  std::ifstream in(dir + "/types.txt");
  const std::string help{std::istreambuf_iterator<char>(in), {}};
  for (const char* type : {"0 RGBA 8888", "1 RGB 888", "2 RGBA 5551", "3 8-bit index + 256 x RGBA 8888",
                           "4 8-bit index + 256 x RGBA 5551", "5 4-bit index + 16 x RGBA 8888",
                           "6 4-bit index + 16 x RGBA 5551"})
    EXPECT_NE(help.find(type), std::string::npos) << type;
  for (const char* name : {"--help", "-h", "--fast"})
    EXPECT_FALSE(std::ifstream(dir + "/" + name).good()) << "a file named " << name << " was written";
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The palette types through the loader and a 1:1 sprite: the GS shows
// exactly the image iifconv gives back as PNG.
TEST_F(TextureTest, PaletteImagesReachTheScreenPixelForPixel) {
  const std::string png = temp("round.png"), iif = temp("round.iif"), back = temp("round_back.png");
  write_png(png, picture());
  for (int type : {3, 4, 5, 6}) {
    SCOPED_TRACE("type " + std::to_string(type));
    ASSERT_EQ(iifconv("to-iif --type " + std::to_string(type) + " " + png + " " + iif), 0);
    ASSERT_EQ(iifconv("to-png " + iif + " " + back), 0);
    std::ifstream in(iif, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    DmaBytes data(file.size());
    std::memcpy(data.data(), file.data(), file.size());
    static Texture texture;
    static Clut clut;
    run_on_demo_display([&] {
      ASSERT_EQ(iif_load(data.data(), &texture, &clut), 0);
      gs_bind_texture(&texture);
      gs_draw_textured_sprite(0xff808080, 0, 0, 0, 0, 40 * 16, 24 * 16, 40 * 16, 24 * 16, 0);
      gs_flush();
    });
    const Png want = read_png(back);
    ASSERT_EQ(want.width, 40);
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        const u32 shown = drawn_pixel(x, y);
        const std::uint8_t* c = want.at(x, y);
        wrong += shown != (0xff000000u | c[0] | c[1] << 8 | c[2] << 16);
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace texture_test
