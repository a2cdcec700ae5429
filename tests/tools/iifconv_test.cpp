// iifconv: PNG to IIF1 and back, and the round trip through the program's
// loader to the GS, where a 1:1 sprite must show the quantised image pixel
// for pixel.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/texture/texture_fixture.h"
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
      {png, 0, 0}, {png, 1, 0}, {png, 2, 7},  // 16-bit: within one 5-bit step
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

TEST(Iifconv, ErrorsAreOneLineAndAFailingStatus) {
  const std::string wide = temp("wide.png"), bad = temp("bad.iif"), out = temp("out.iif");
  Png p{70000, 1, std::vector<std::uint8_t>(70000 * 3, 0)};
  write_png(wide, p);
  std::ofstream(bad) << "IIF2 not an image";
  struct Case {
    std::string args, message;
  } cases[] = {
      {"to-iif --type 3 " + temp("missing.png") + " " + out, "cannot read"},
      {"to-iif --type 3 " + wide + " " + out, "65535"},
      {"to-iif --type 7 " + wide + " " + out, "type 7"},
      {"to-png " + bad + " " + temp("bad.png"), "not an IIF1 image"},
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
  struct Tool {
    const char* path;
    const char* usage;
  } tools[] = {{IIFCONV, "usage: iifconv to-iif --type N"}, {MAKE_SCENE, "usage: make_scene <out.3ds>"},
               {MAKE_MOD, "usage: make_mod <out.mod>"},      {MOD_TO_WAV, "usage: mod_to_wav <in.mod>"},
               {MAKE_IMAGES, "usage: make_images <banner.png>"}};
  for (const Tool& t : tools) {
    for (const char* help : {"--help", "-h"}) {
      const std::string out = dir + "/stdout.txt";
      const int status = std::system(("cd " + dir + " && " + t.path + " " + help + " > stdout.txt").c_str());
      EXPECT_EQ(WEXITSTATUS(status), 0) << t.path << " " << help;
      std::ifstream in(out);
      const std::string printed{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(printed.rfind(t.usage, 0), 0u) << t.path << ": " << printed;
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
