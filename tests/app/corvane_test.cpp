// The corvane executable as a user meets it: exit statuses, messages,
// files written and the picture, for good and bad command lines and files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/program/demo/scene_bytes.h"
#include "tests/machine/tiny_mod.h"
#include "tools/iif_codec.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs the corvane executable `exe` with the arguments (each quoted for the
// shell) after the environment assignments in `env`.
Outcome run_exe(const std::string& exe, const std::vector<std::string>& args, const std::string& env = "") {
  std::string command = env + " '" + exe + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1";
  Outcome o;
  std::FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) o.output.append(buffer, n);
  int status = pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

Outcome corvane(const std::vector<std::string>& args, const std::string& env = "") {
  return run_exe(CORVANE_EXE, args, env);
}

class Corvane : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per test and process: several checkouts may run the
    // suite at once on one machine.
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("corvane_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path(name);
  }
  fs::path dir_;
};

// --- Small 3D Studio files. ---
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// Scenes through the suite's 3D Studio writer: a named object with one
// triangle mesh, vertices as (x, y, z) and faces as (a, b, c).
using scene_bytes::chunk;
Bytes object(const char* name, const std::vector<float>& xyz, const std::vector<u16>& faces) {
  std::vector<scene_bytes::Point> points;
  for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) points.push_back({xyz[i], xyz[i + 1], xyz[i + 2]});
  std::vector<scene_bytes::Corners> corners;
  for (std::size_t i = 0; i + 2 < faces.size(); i += 3) corners.push_back({faces[i], faces[i + 1], faces[i + 2]});
  return scene_bytes::object(name, {chunk(0x4100, {scene_bytes::vertex_list(points), scene_bytes::face_list(corners)})});
}
Bytes scene(const Bytes& objects) { return scene_bytes::scene({objects}); }

Bytes two_objects(float s = 1) {
  return scene(cat({object("left", {-300 * s, -200 * s, 0, -50 * s, -200 * s, 0, -175 * s, 200 * s, 0}, {0, 1, 2}),
                    object("right", {50 * s, -200 * s, 0, 300 * s, -200 * s, 0, 175 * s, 200 * s, 0}, {0, 1, 2})}));
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// A one-colour RGB PNG file.
std::string write_png(const std::string& file, int width, int height, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
  iif_codec::Picture p{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}, false};
  p.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), {r, g, b, 255});
  iif_codec::write_png(file, p);
  return file;
}

// An IIF1 header followed by `pixel_bytes` zero bytes.
Bytes iif(std::uint32_t width, std::uint32_t height, std::uint32_t type, std::size_t pixel_bytes) {
  Bytes b = {'I', 'I', 'F', '1'};
  for (std::uint32_t v : {width, height, type}) put32(b, v);
  b.resize(b.size() + pixel_bytes);
  return b;
}
// A PNG file's pixels as RGB bytes.
Picture read_png(const std::string& file) {
  iif_codec::Picture png = iif_codec::read_png(file);
  Picture p{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  for (const iif_codec::Rgba& c : png.pixels) p.rgb.insert(p.rgb.end(), {c.r, c.g, c.b});
  return p;
}
// Pixels of the wireframe: strongly red, where the cleared screen is near-white.
int red_pixels(const Picture& p) {
  int n = 0;
  for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3) n += p.rgb[i] > 128 && p.rgb[i + 1] < 96 && p.rgb[i + 2] < 96;
  return n;
}

// Pixels that differ between two pictures of the same size.
int differences(const Picture& a, const Picture& b) {
  int n = 0;
  for (std::size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
    n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
  return n;
}

std::string file_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An IIF1 image of type 0 (32-bit), 1 (24-bit) or 2 (16-bit) whose texels
// take the colour of a 4 x 4 grid of cells, cell (i, j) colour_of(i, j).
std::vector<std::uint8_t> grid_iif(std::uint32_t width, std::uint32_t height, std::uint32_t type,
                                   iif_codec::Rgba (*colour_of)(std::uint32_t, std::uint32_t)) {
  Bytes b = iif(width, height, type, 0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const iif_codec::Rgba c = colour_of(4 * x / width, 4 * y / height);
      if (type == 0) b.insert(b.end(), {c.r, c.g, c.b, 0});
      else if (type == 1) b.insert(b.end(), {c.r, c.g, c.b});
      else put16(b, (c.r >> 3) | (c.g >> 3) << 5 | (c.b >> 3) << 10);
    }
  return b;
}
iif_codec::Rgba cell_colour(std::uint32_t i, std::uint32_t j) {
  return {static_cast<std::uint8_t>(64 * i), static_cast<std::uint8_t>(64 * j), 200, 0};
}
iif_codec::Rgba blue(std::uint32_t, std::uint32_t) { return {0, 0, 248, 0}; }

std::vector<int> rgb_at(const Picture& p, int x, int y) {
  const std::uint8_t* c = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
  return {c[0], c[1], c[2]};
}

// A PNG file made by hand: its header as given, the `extra` chunks, and
// `rows` copies of `row` (each after filter byte 0), compressed.
void put32_be(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes b;
  put32_be(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  put32_be(b, static_cast<std::uint32_t>(crc32(0, b.data() + 4, static_cast<uInt>(data.size() + 4))));
  return b;
}
Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
               const Bytes& row, std::uint32_t rows, const Bytes& extra = {}) {
  Bytes header;
  put32_be(header, width);
  put32_be(header, height);
  header.insert(header.end(), {depth, colour_type, 0, 0, 0});
  Bytes raw;
  for (std::uint32_t i = 0; i < rows; ++i) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  Bytes packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf packed_size = packed.size();
  compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  return cat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, png_chunk("IHDR", header), extra,
              png_chunk("IDAT", packed), png_chunk("IEND", {})});
}

TEST_F(Corvane, ExitStatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string env;
    int status;
    const char* message;
  } cases[] = {
      {{"--frames", "x", "--help"}, "", 0, "Exit status:"},
      {{"--frames", "2", "--png", path("out")}, "", 0, "2 frames; 2 PNG files"},
      {{"--frames", "1", "--png", path("one")}, "", 0, "corvane: 1 frame; 1 PNG file in "},
      {{"--frames", "3", "--png", path("some"), "--png-frames", "2"}, "", 0, "corvane: 3 frames; 1 PNG file in "},
      // The regions as the README and the world write them.
      {{"--region", "PAL", "--frames", "1", "--png", path("pal")}, "", 0, "1 frame; 1 PNG file"},
      {{"--region", "Ntsc", "--frames", "1", "--png", path("ntsc")}, "", 0, "1 frame; 1 PNG file"},
      {{"--wobble"}, "", 2, "--help lists the options"},
      {{"--png", "", "--frames", "2"}, "", 2, "--png needs"},
      {{"--png", path("out"), "--frames", "3", "--png-frames", "18446744073709551615"}, "", 2, "past the run's last"},
      {{"--png", path("out"), "--frames", "3", "--png-frames", "99"}, "", 2, "past the run's last frame 3"},
      {{"--frames", "3", "--png-frames", "1"}, "", 2, "--png DIR, which is missing"},
      // No display: SDL would fall back to a driver that shows nothing.
      {{}, "SDL_VIDEODRIVER=offscreen", 2, "use --png DIR --frames N"},
      {{"--frames", "5"}, "SDL_VIDEODRIVER=dummy", 2, "use --png DIR --frames N"},
      // A PNG directory that cannot be written ends a long run at once.
      {{"--png", "/proc/corvane-cannot-write-here", "--frames", "100000"}, "", 2, "cannot write PNG files in /proc"},
      {{"--record", path("run.mkv"), "--frames", "2"}, "PATH=/nonexistent", 2, "needs the ffmpeg program"},
  };
  for (const Case& c : cases) {
    Outcome o = corvane(c.args, c.env);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
  EXPECT_FALSE(fs::exists(path("run.mkv")));
}

TEST_F(Corvane, RefusesAssetFilesTheProgramCannotUse) {
  Bytes valid = two_objects();
  Bytes truncated(valid.begin(), valid.end() - 5);
  Bytes zero_length = scene(cat({chunk(0x0100, {}), object("a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2})}));
  zero_length[14] = zero_length[15] = zero_length[16] = zero_length[17] = 0;  // the 0x0100 chunk's length
  Bytes past_vertices = scene(object("a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}));
  std::ifstream song(CORVANE_MODULE, std::ios::binary);
  Bytes first_kib(1024);
  song.read(reinterpret_cast<char*>(first_kib.data()), 1024);
  Bytes padded_song = tiny_mod();  // a song that plays, followed by more than the IOP heap holds
  padded_song.resize(1024 * 1024 + 16);
  fs::create_directories(path("a_directory"));
  Bytes eight_channels = tiny_mod();  // a module the IOP's MOD player does not play
  const std::string tag = "8CHN";
  std::copy(tag.begin(), tag.end(), eight_channels.begin() + 1080);
  struct Case {
    const char* option;
    const char* slot;
    std::string file;
    const char* reason;
  } cases[] = {
      {"--scene", "scene", path("missing.3ds"), "No such file or directory"},
      {"--scene", "scene", path("a_directory"), "not a regular file"},
      {"--scene", "scene", write("empty.3ds", {}), "an empty file"},
      {"--scene", "scene", write("picture.3ds", {0x89, 'P', 'N', 'G'}), "not a 3D Studio file"},
      {"--scene", "scene", write("truncated.3ds", truncated), "malformed"},
      {"--scene", "scene", write("zero_length.3ds", zero_length), "malformed"},
      {"--scene", "scene", write("past_vertices.3ds", past_vertices), "malformed"},
      {"--module", "module", path("missing.mod"), "No such file or directory"},
      {"--module", "module", write("empty.mod", {}), "an empty file"},
      {"--module", "module", write("cut.mod", first_kib),
       "1024 bytes, less than the 1084-byte header of a Protracker module: not a module, or one cut short"},
            // Another kind of file is named for what it looks like.
      {"--module", "module", write("scene.mod", valid), "not a MOD file: it looks like a 3D Studio scene (for --scene)"},
      {"--module", "module", write("banner.iif", iif(8, 8, 0, 8 * 8 * 4)),
       "not a MOD file: it looks like an IIF1 image (for --banner or --flash)"},
      {"--module", "module", write_png(path("banner.png"), 8, 8, 0, 0, 255), "it looks like a PNG picture"},
      {"--module", "module", write("song.wav", cat({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, Bytes(2000)})),
       "it looks like a WAV sound"},
      {"--module", "module", write("eight.mod", eight_channels), "four-channel"},
      {"--module", "module", write("padded.mod", padded_song), "the IOP heap the song is copied into holds 1024 KiB"},
      {"--banner", "banner", write("text.iif", {'h', 'e', 'l', 'l', 'o'}), "neither a PNG file nor an IIF1 image"},
      {"--banner", "banner", write("x.png", {'h', 'e', 'l', 'l', 'o', '\n'}), "neither a PNG file nor an IIF1 image"},
      {"--flash", "flash", write("long_text.png", Bytes(40, 'x')), "neither a PNG file nor an IIF1 image"},
      {"--banner", "banner", write("scene.iif", valid), "neither a PNG file nor an IIF1 image"},
      {"--banner", "banner", write_png(path("wide.png"), 700, 16, 0, 0, 255), "does not fit the 640x256 field"},
      // Twice too tall, as a picture drawn with square pixels is: halving it helps.
      {"--banner", "banner", write_png(path("square.png"), 640, 300, 0, 0, 255),
       "a 640x300 banner does not fit the 640x256 field it is drawn on at its own size; for a picture drawn with "
       "square pixels, iifconv to-iif --square-pixels halves its height"},
      {"--banner", "banner", write("tall.iif", iif(64, 300, 1, 64 * 300 * 3)), "does not fit the 640x256 field"},
      {"--flash", "flash", write("type9.iif", iif(8, 8, 9, 64)), "unknown type"},
      {"--flash", "flash", write("cut.iif", iif(64, 64, 0, 64 * 64 * 4 - 1)),
       "cut short: 1 byte is missing (the header of a 64x64 image of type 0 promises 16400 bytes)"},
      {"--flash", "flash", write("empty.iif", iif(0, 64, 0, 0)), "width or height 0"},
      {"--flash", "flash", write("huge.iif", iif(2048, 8, 1, 2048 * 8 * 3)), "up to 1023x1023"},
      // Texel coordinates end short of 1024: the picture's right edge cannot be named.
      {"--flash", "flash", write_png(path("wide_flash.png"), 1024, 8, 0, 0, 255), "up to 1023x1023"},
      {"--flash", "flash", write("tall_flash.iif", iif(8, 1024, 1, 8 * 1024 * 3)), "up to 1023x1023"},
      {"--flash", "flash", write_png(path("big.png"), 1000, 1000, 0, 0, 255), "KiB of GS memory"},
      // Rows are rounded by the image's own odd width: 1 MiB more than 900 rows.
      {"--flash", "flash", write_png(path("odd.png"), 513, 900, 0, 0, 255), "KiB of GS memory"},
      {"--flash", "flash", write("broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0}), "unreadable PNG"},
  };
  for (const Case& c : cases) {
    Outcome o = corvane({c.option, c.file, "--frames", "1", "--png", path("out")});
    EXPECT_EQ(o.status, 2) << c.file;
    // One line that names the file and the reason.
    EXPECT_EQ(o.output.rfind("corvane: cannot use " + c.file + " as the " + c.slot + ": ", 0), 0u) << o.output;
    EXPECT_NE(o.output.find(c.reason), std::string::npos) << o.output;
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
  }
  EXPECT_FALSE(fs::exists(path("out"))) << "the machine booted on a refused file";
  EXPECT_EQ(corvane({"--module", CORVANE_MODULE, "--frames", "1", "--png", path("out")}).status, 0);
}

TEST_F(Corvane, BannerFitsTheFieldOfTheRegion) {
  // A PAL field has 256 lines, an NTSC field 224: a 240-line banner is
  // drawn on PAL, refused on NTSC with the NTSC limit.
  const std::string banner = write_png(path("tall.png"), 64, 240, 0, 0, 255);
  Outcome pal = corvane({"--banner", banner, "--frames", "1", "--png", path("pal")});
  ASSERT_EQ(pal.status, 0) << pal.output;
  EXPECT_EQ(rgb_at(read_png(path("pal/frame_00001.png")), 320, 2 * 239), (std::vector<int>{0, 0, 255}))
      << "the banner's last line";
  Outcome ntsc = corvane({"--region", "ntsc", "--banner", banner, "--frames", "1", "--png", path("ntsc")});
  EXPECT_EQ(ntsc.status, 2) << ntsc.output;
  EXPECT_NE(ntsc.output.find("a 64x240 banner does not fit the 640x224 field"), std::string::npos) << ntsc.output;
  EXPECT_EQ(corvane({"--region", "ntsc", "--banner", write_png(path("short.png"), 64, 224, 0, 0, 255), "--frames",
                     "1", "--png", path("ntsc")})
                .status,
            0);
  // Halving helps a banner that fits at half its height, and is offered
  // only then.
  struct Case {
    std::string file;
    bool halving_helps;
  } cases[] = {
      {banner, true},  // 240 lines on NTSC's 224
      {write_png(path("wide.png"), 700, 100, 0, 0, 255), false},
      {write_png(path("twice.png"), 64, 449, 0, 0, 255), false},
      {write_png(path("just.png"), 64, 448, 0, 0, 255), true},
  };
  for (const Case& c : cases) {
    Outcome o = corvane({"--region", "ntsc", "--banner", c.file, "--frames", "1", "--png", path("ntsc")});
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_EQ(o.output.find("iifconv to-iif --square-pixels halves its height") != std::string::npos, c.halving_helps)
        << o.output;
  }
}

// Address space an emulator running corvane takes for itself (none on the
// host's own processor).
#ifndef CORVANE_EMULATOR_KIB
#define CORVANE_EMULATOR_KIB 0
#endif

TEST_F(Corvane, APngTooLargeToDrawIsRefusedFromItsHeader) {
  // A few dozen bytes whose header claims a huge picture: refused with its
  // size before the pixels are decoded, within 100 MB of address space
  // (decoding 20000x20000 first would take 1.6 GB and fail otherwise).
  struct Case {
    std::uint32_t width, height;
    const char* size;
  } cases[] = {{20000, 20000, "a 20000x20000 image"},
               {1024, 1, "a 1024x1 image"},
               {1, 1000000, "a 1x1000000 image"},
               {8000, 8000, "an 8000x8000 image"},
               {11000, 8, "an 11000x8 image"},
               {1100, 8, "a 1100x8 image"}};
  for (const Case& c : cases) {
    const std::string file = write("huge.png", png_file(c.width, c.height, 8, 0, {0}, 1));
    for (const char* option : {"--banner", "--flash"}) {
      Outcome o = corvane({option, file, "--frames", "1", "--png", path("out")},
                          "ulimit -v " + std::to_string(100000 + CORVANE_EMULATOR_KIB) + ";");
      EXPECT_EQ(o.status, 2) << o.output;
      EXPECT_NE(o.output.find(std::string(c.size) + "; the program draws pictures up to 1023x1023"),
                std::string::npos)
          << o.output;
    }
  }
  EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(Corvane, PngColoursAreShownAsStoredUnlessTheFileSaysOtherwise) {
  // 16-bit grey 0x8080 is 128 as stored; libpng takes 16-bit samples for
  // linear light unless the file names its gamma, and would show 186.
  // A file that says it is linear (gAMA 1.0) is shown brightened.
  const Bytes grey16 = {0x80, 0x80}, rgba16 = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xff, 0xff};
  Bytes linear;
  put32_be(linear, 100000);
  struct Case {
    Bytes png;
    int shown;
  } cases[] = {
      {png_file(8, 8, 16, 0, cat({grey16, grey16, grey16, grey16, grey16, grey16, grey16, grey16}), 8), 128},
      {png_file(2, 2, 16, 6, cat({rgba16, rgba16}), 2), 128},
      {png_file(8, 8, 8, 0, Bytes(8, 0x80), 8), 128},
      {png_file(8, 8, 16, 0, cat({grey16, grey16, grey16, grey16, grey16, grey16, grey16, grey16}), 8,
                png_chunk("gAMA", linear)),
       186},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string out = path("out" + std::to_string(i));
    Outcome o = corvane({"--flash", write("grey.png", cases[i].png), "--frames", "89", "--png", out,
                         "--png-frames", "89"});
    ASSERT_EQ(o.status, 0) << o.output;
    const int v = cases[i].shown;
    EXPECT_EQ(rgb_at(read_png(out + "/frame_00089.png"), 320, 256), (std::vector<int>{v, v, v})) << "case " << i;
  }
}

TEST_F(Corvane, RefusesFilesThatAreNotRegularWithoutWaitingOnThem) {
  // Opening a FIFO to read waits for a writer, and reading a device may never
  // end: such a file is refused at once. `timeout` ends a run that hangs.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* option;
    std::string file;
    const char* kind;
  } cases[] = {
      {"--module", path("fifo"), "(a FIFO)"}, {"--banner", path("fifo"), "(a FIFO)"},
      {"--flash", path("fifo"), "(a FIFO)"},  {"--scene", path("fifo"), "(a FIFO)"},
      {"--module", "/dev/zero", "(a device)"}, {"--flash", dir_.string(), "(a directory)"},
  };
  for (const Case& c : cases) {
    Outcome o = corvane({c.option, c.file, "--frames", "1", "--png", path("out")}, "timeout 20");
    EXPECT_EQ(o.status, 2) << c.option << " " << c.file << ": " << o.output;
    EXPECT_NE(o.output.find(c.file + " as the "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(std::string("not a regular file ") + c.kind), std::string::npos) << o.output;
  }
  EXPECT_FALSE(fs::exists(path("out"))) << "the machine booted on a refused file";
}

TEST_F(Corvane, ModuleFileIsPlayedAsIfBuiltIn) {
  auto wav = [this](const std::string& name, std::vector<std::string> args) {
    args.insert(args.end(), {"--frames", "100", "--wav", path(name)});
    Outcome o = corvane(args);
    EXPECT_EQ(o.status, 0) << o.output;
    return file_bytes(path(name));
  };
  std::string built_in = wav("built_in.wav", {});
  ASSERT_EQ(built_in.size(), 44u + 96000 * 4);
  EXPECT_NE(built_in.find_first_not_of('\0', 44), std::string::npos) << "the built-in song is silent";
  EXPECT_EQ(wav("same.wav", {"--module", CORVANE_MODULE}), built_in);
  std::string other = wav("other.wav", {"--module", write("tiny.mod", tiny_mod())});
  EXPECT_NE(other, built_in);
  EXPECT_NE(other.find_first_not_of('\0', 44), std::string::npos) << "the other song is silent";
}

TEST_F(Corvane, ACutModulePlaysWhatIsThereAndSaysWhatIsMissing) {
  std::ifstream in(CORVANE_MODULE, std::ios::binary);
  const Bytes song{std::istreambuf_iterator<char>(in), {}};
  // The end of the last sample missing: it plays, with one line that says so.
  Outcome o = corvane({"--module", write("cut.mod", Bytes(song.begin(), song.end() - 1000)), "--frames", "100",
                       "--wav", path("cut.wav")});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("cut.mod as the module: 1000 bytes of pattern and sample data are missing (the header "
                          "promises " + std::to_string(song.size()) + " bytes)"),
            std::string::npos)
      << o.output;
  const std::string sound = file_bytes(path("cut.wav"));
  EXPECT_NE(sound.find_first_not_of('\0', 44), std::string::npos) << "the cut song is silent";
  // The header alone: nothing to play.
  o = corvane({"--module", write("header.mod", Bytes(song.begin(), song.begin() + 1084)), "--frames", "1"});
  EXPECT_EQ(o.status, 2) << o.output;
  EXPECT_NE(o.output.find("header.mod as the module: only the 1084-byte header of a module, without any pattern "
                          "data"),
            std::string::npos)
      << o.output;
  // A whole song says nothing.
  o = corvane({"--module", CORVANE_MODULE, "--frames", "1", "--png", path("out")});
  EXPECT_EQ(o.output.find("missing"), std::string::npos) << o.output;
}

TEST_F(Corvane, PicturesFromPngFilesAreShown) {
  // A blue 64x32 banner, centred at the top; a green flash over the screen
  // at frame 89.
  Outcome o = corvane({"--frames", "89", "--png", path("out"), "--png-frames", "1,89", "--banner",
                       write_png(path("banner.png"), 64, 32, 0, 0, 255), "--flash",
                       write_png(path("flash.png"), 32, 32, 0, 255, 0)});
  ASSERT_EQ(o.status, 0) << o.output;
  Picture first = read_png(path("out/frame_00001.png")), flash = read_png(path("out/frame_00089.png"));
  ASSERT_EQ(first.width, 640);
  auto rgb = [](const Picture& p, int x, int y) {
    const std::uint8_t* c = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
    return std::vector<int>{c[0], c[1], c[2]};
  };
  EXPECT_EQ(rgb(first, 320, 30), (std::vector<int>{0, 0, 255}));
  EXPECT_NE(rgb(first, 240, 30), (std::vector<int>{0, 0, 255})) << "the banner is wider than 64 pixels";
  EXPECT_EQ(rgb(flash, 320, 300), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(rgb(flash, 20, 480), (std::vector<int>{0, 255, 0}));
}

// Pictures of several hundred KiB, every texel unlike its neighbours: a
// copy that large once landed above 4 GiB and stopped the machine at boot.
TEST_F(Corvane, LargePicturesAreShownTexelForTexel) {
  auto pattern = [](std::uint32_t width, std::uint32_t height, unsigned seed) {
    iif_codec::Picture p{width, height, {}, false};
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        p.pixels.push_back({static_cast<std::uint8_t>(x * 7 + y * 3 + seed), static_cast<std::uint8_t>(x ^ y),
                            static_cast<std::uint8_t>(y * 5 + seed), 255});
    return p;
  };
  // The PAL field is 640x256: the flash covers it one texel to a pixel. A
  // scene with no objects leaves the banner uncovered.
  const iif_codec::Picture banner = pattern(600, 200, 0), flash = pattern(640, 256, 99);
  Outcome o = corvane({"--region", "pal", "--frames", "89", "--png", path("out"), "--png-frames", "1,89",
                       "--scene", write("none.3ds", scene({})), "--banner", write("banner.iif", iif_codec::encode(banner, 0)), "--flash",
                       write("flash.iif", iif_codec::encode(flash, 0))});
  ASSERT_EQ(o.status, 0) << o.output;
  // Line y of the field is line 2y + 1 of the 512-line frame, as it is;
  // line 2y blends it with the line above (the demo's two read circuits).
  auto mismatches = [](const Picture& shown, const iif_codec::Picture& texels, std::uint32_t left) {
    int n = 0;
    for (std::uint32_t y = 0; y < texels.height; ++y)
      for (std::uint32_t x = 0; x < texels.width; ++x) {
        const iif_codec::Rgba& t = texels.pixels[y * texels.width + x];
        const std::size_t at = (std::size_t{2 * y + 1} * static_cast<std::size_t>(shown.width) + left + x) * 3;
        const std::uint8_t* c = &shown.rgb[at];
        n += c[0] != t.r || c[1] != t.g || c[2] != t.b;
      }
    return n;
  };
  Picture first = read_png(path("out/frame_00001.png")), last = read_png(path("out/frame_00089.png"));
  ASSERT_EQ(first.width, 640);
  ASSERT_EQ(first.height, 512);
  EXPECT_EQ(mismatches(first, banner, 20), 0);
  EXPECT_EQ(mismatches(last, flash, 0), 0);
}

TEST_F(Corvane, BannerAndFlashAreRefusedExactlyWhenTheLoaderCannotPlaceThem) {
  // The demo loads both pictures with a Clut, and the loader reserves a
  // 256-byte palette block for a type 2 image too. A 992x541 32-bit flash
  // takes 1024 x 542 rows x 4 bytes; beside it, a 128x31 16-bit banner
  // (7936 bytes and its palette) fills the PAL texture area to the last
  // byte, and one row more does not fit.
  const std::string flash = write("flash.iif", grid_iif(992, 541, 0, cell_colour));
  for (auto [width, height] : {std::pair{128u, 32u}, std::pair{64u, 64u}}) {
    const std::string banner =
        write("banner" + std::to_string(height) + ".iif", grid_iif(width, height, 2, blue));
    Outcome o = corvane({"--banner", banner, "--flash", flash, "--frames", "89", "--png", path("out")});
    EXPECT_EQ(o.status, 2) << width << "x" << height << ": " << o.output;
    EXPECT_NE(o.output.find("KiB of GS memory; beside the banner"), std::string::npos) << o.output;
    EXPECT_FALSE(fs::exists(path("out"))) << "the machine booted";
  }

  const std::string banner = write("banner31.iif", grid_iif(128, 31, 2, blue));
  Outcome o =
      corvane({"--banner", banner, "--flash", flash, "--frames", "89", "--png", path("out"), "--png-frames", "1,89"});
  ASSERT_EQ(o.status, 0) << o.output;
  Picture first = read_png(path("out/frame_00001.png")), flashed = read_png(path("out/frame_00089.png"));
  ASSERT_EQ(flashed.width, 640);
  ASSERT_EQ(flashed.height, 512);
  EXPECT_EQ(rgb_at(first, 320, 20), (std::vector<int>{0, 0, 248})) << "the banner";
  // The flash stretched over the screen: every cell of its grid in place.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const iif_codec::Rgba c = cell_colour(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      EXPECT_EQ(rgb_at(flashed, 80 + 160 * i, 64 + 128 * j), (std::vector<int>{c.r, c.g, c.b})) << i << "," << j;
    }
}

// RGB pictures (IIF1 type 1) have no palette: bound as banner, flash or
// both, beside the built-in indexed ones, every frame draws them.
TEST_F(Corvane, RgbPicturesAreShownAsBannerAndFlash) {
  const std::string banner = write("banner.iif", grid_iif(128, 32, 1, cell_colour)),
                    flash = write("flash.iif", grid_iif(64, 64, 1, cell_colour));
  const std::vector<std::vector<std::string>> runs = {{"--banner", banner}, {"--flash", flash},
                                                      {"--banner", banner, "--flash", flash}};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string out = path("out" + std::to_string(r));
    std::vector<std::string> args = runs[r];
    args.insert(args.end(), {"--frames", "92", "--png", out, "--png-frames", "1,89,92"});
    Outcome o = corvane(args);
    ASSERT_EQ(o.status, 0) << o.output;
    const bool own_banner = runs[r].front() == "--banner", own_flash = runs[r].back() == flash;
    for (const char* frame : {"frame_00001.png", "frame_00092.png"}) {
      const Picture p = read_png(out + "/" + frame);
      // The banner's cells, 32 pixels wide and 8 field lines high, from x = 256.
      for (int i = 0; i < 4 && own_banner; ++i) {
        const iif_codec::Rgba c = cell_colour(static_cast<std::uint32_t>(i), 1);
        EXPECT_EQ(rgb_at(p, 256 + 32 * i + 16, 2 * 12 + 1), (std::vector<int>{c.r, c.g, c.b})) << frame << " " << i;
      }
    }
    const Picture flashed = read_png(out + "/frame_00089.png");
    for (int i = 0; i < 4 && own_flash; ++i)
      for (int j = 0; j < 4; ++j) {
        const iif_codec::Rgba c = cell_colour(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
        EXPECT_EQ(rgb_at(flashed, 80 + 160 * i, 64 + 128 * j), (std::vector<int>{c.r, c.g, c.b})) << i << "," << j;
      }
  }
}

TEST_F(Corvane, SceneFileIsShownAsIfBuiltIn) {
  // The built-in scene given as a file gives the built-in picture.
  ASSERT_EQ(corvane({"--frames", "90", "--png", path("built_in"), "--png-frames", "1,90"}).status, 0);
  ASSERT_EQ(corvane({"--frames", "90", "--png", path("file"), "--png-frames", "1,90", "--scene", CORVANE_SCENE})
                .status,
            0);
  for (const char* frame : {"frame_00001.png", "frame_00090.png"}) {
    Picture a = read_png(path("built_in/") + frame), b = read_png(path("file/") + frame);
    ASSERT_GT(red_pixels(a), 1000) << frame;
    EXPECT_EQ(a.rgb, b.rgb) << frame;
  }

  // Another scene: two triangles, drawn, and not the built-in picture.
  Outcome o = corvane({"--frames", "1", "--png", path("two"), "--scene", write("two.3ds", two_objects())});
  ASSERT_EQ(o.status, 0) << o.output;
  Picture two = read_png(path("two/frame_00001.png")), built_in = read_png(path("built_in/frame_00001.png"));
  EXPECT_GT(differences(two, built_in), 1000);
  EXPECT_GT(red_pixels(two), 200);
}

TEST_F(Corvane, SceneFitBringsAModelOfAnotherScaleIntoView) {
  // A model made in hundredths of the built-in scene's units, against a
  // scene with nothing in it.
  std::string file = write("tiny.3ds", two_objects(0.01f));
  ASSERT_EQ(corvane({"--frames", "1", "--png", path("none"), "--scene", write("none.3ds", scene({}))}).status, 0);
  ASSERT_EQ(corvane({"--frames", "1", "--png", path("as_is"), "--scene", file}).status, 0);
  ASSERT_EQ(corvane({"--frames", "1", "--png", path("fit"), "--scene", file, "--scene-fit"}).status, 0);
  Picture none = read_png(path("none/frame_00001.png"));
  EXPECT_LT(differences(read_png(path("as_is/frame_00001.png")), none), 50);
  EXPECT_GT(differences(read_png(path("fit/frame_00001.png")), none), 400);

  // Vertices that no face uses, one of them garbage far away, leave the fit
  // as it is without them.
  const float s = 0.01f;
  std::string unused = write(
      "unused.3ds", scene(cat({object("left", {-300 * s, -200 * s, 0, -50 * s, -200 * s, 0, -175 * s, 200 * s, 0, 1.99e35f,
                                              0, -1.99e35f, 7, 7, 7},
                                      {0, 1, 2}),
                               object("right", {50 * s, -200 * s, 0, 300 * s, -200 * s, 0, 175 * s, 200 * s, 0}, {0, 1, 2})})));
  ASSERT_EQ(corvane({"--frames", "1", "--png", path("unused"), "--scene", unused, "--scene-fit"}).status, 0);
  EXPECT_EQ(read_png(path("unused/frame_00001.png")).rgb, read_png(path("fit/frame_00001.png")).rgb);
}

std::string shell(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST_F(Corvane, RecordingHoldsThePictureAndSoundOfTheRun) {
  if (shell("command -v ffmpeg ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* region;
    const char* file;
    double fps;
  } cases[] = {{"pal", "pal.mkv", 50.0},
               {"ntsc", "ntsc.mkv", 60000.0 / 1001},
               {"pal", "pal.mp4", 50.0},
               {"ntsc", "NTSC.MKV", 60000.0 / 1001},
               {"ntsc", "ntsc.Mp4", 60000.0 / 1001}};
  for (const Case& c : cases) {
    std::string video = path(c.file);
    bool mp4 = strcasecmp(video.c_str() + video.size() - 4, ".mp4") == 0;
    Outcome o = corvane({"--region", c.region, "--frames", "12", "--record", video});
    ASSERT_EQ(o.status, 0) << o.output;
    // One picture stream of 12 frames shown at 4:3, one sound stream.
    EXPECT_EQ(shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + video + "' | sort"),
              "audio\nvideo\n");
    int frames = 0, aspect_w = 0, aspect_h = 0;
    std::string picture = shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                "stream=nb_read_frames,display_aspect_ratio -of csv=p=0 '" + video + "'");
    ASSERT_EQ(std::sscanf(picture.c_str(), "%d:%d,%d", &aspect_w, &aspect_h, &frames), 3) << picture;
    EXPECT_EQ(frames, 12) << c.file;
    EXPECT_NEAR(static_cast<double>(aspect_w) / aspect_h, 4.0 / 3, 0.005) << c.file;
    // The sound lasts as long as the picture, to within one frame.
    std::string sound = shell("ffmpeg -v error -i '" + video + "' -map 0:a -f s16le -ac 2 -ar 48000 -");
    double seconds = static_cast<double>(sound.size()) / (48000 * 4);
    EXPECT_NEAR(seconds, 12 / c.fps, 1 / c.fps) << c.file;
    EXPECT_TRUE(fs::exists(video) && !fs::exists(video + ".sound.mka") && !fs::exists(video + ".sound.m4a") &&
                !fs::exists(video + ".picture.mkv") && !fs::exists(video + ".picture.mp4"))
        << "parts left beside " << c.file;
    // Frame k is shown at k / rate: exactly in .mp4, to Matroska's
    // millisecond in .mkv, whose stated frame duration is exact to the
    // nanosecond (ffprobe reduces it to 19001/317 for NTSC).
    std::string times = shell("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                              video + "' | sort -n");
    int k = 0;
    for (std::size_t at = 0, end; (end = times.find('\n', at)) != std::string::npos; at = end + 1, ++k)
      EXPECT_NEAR(std::stod(times.substr(at, end - at)), k / c.fps, mp4 ? 1e-6 : 0.0005) << c.file << " frame " << k;
    EXPECT_EQ(k, 12) << c.file;
    double rate_num = 0, rate_den = 0;
    std::string rate = shell("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 '" +
                             video + "'");
    ASSERT_EQ(std::sscanf(rate.c_str(), "%lf/%lf", &rate_num, &rate_den), 2) << rate;
    EXPECT_NEAR(rate_num / rate_den, c.fps, mp4 ? 1e-12 : 1e-5) << c.file << ": " << rate;
    if (mp4) {
      // The sound is the AAC that ffmpeg makes of the run's own sound,
      // packet for packet: the join copies it as encoded, the last packet
      // too (not cut to an edit list rounded to the millisecond).
      std::string wav = path(std::string(c.region) + "-aac.wav");
      ASSERT_EQ(corvane({"--region", c.region, "--frames", "12", "--wav", wav}).status, 0);
      shell("ffmpeg -v error -y -i '" + wav + "' -c:a aac -b:a 192k -f mp4 '" + wav + ".m4a'");
      auto packets = [](const std::string& file) {
        return shell("ffmpeg -v error -ignore_editlist 1 -i '" + file + "' -map 0:a -c copy -f framemd5 -");
      };
      EXPECT_NE(packets(wav + ".m4a").find("aac"), std::string::npos) << c.file;
      EXPECT_EQ(packets(video), packets(wav + ".m4a")) << c.file;
      continue;
    }

    // Lossless: the sound is the run's own, sample for sample.
    ASSERT_EQ(corvane({"--region", c.region, "--frames", "12", "--wav", path(std::string(c.region) + ".wav")}).status,
              0);
    EXPECT_TRUE(sound == file_bytes(path(std::string(c.region) + ".wav")).substr(44)) << c.file;
    EXPECT_NE(sound.find_first_not_of('\0'), std::string::npos) << c.file << ": silent";

    // Lossless: the first frame is the headless PNG of frame 1.
    ASSERT_EQ(corvane({"--region", c.region, "--frames", "1", "--png", path(c.region)}).status, 0);
    Picture png = read_png(path(c.region) + "/frame_00001.png");
    std::string first = shell("ffmpeg -v error -i '" + video + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_GT(red_pixels(png), 1000);
    EXPECT_TRUE(first == std::string(png.rgb.begin(), png.rgb.end())) << c.file << ": first frame differs";
  }
  Outcome o = corvane({"--frames", "2000", "--record", "/proc/corvane-cannot-write-here.mkv"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.output.find("cannot write the recording /proc/corvane-cannot-write-here.mkv"), std::string::npos)
      << o.output;
}

TEST_F(Corvane, SoundGoesToAWavFile) {
  Outcome o = corvane({"--frames", "25", "--wav", path("run.wav")});
  ASSERT_EQ(o.status, 0) << o.output;
  // Half a second of 48 kHz 16-bit stereo after the 44-byte header.
  EXPECT_EQ(fs::file_size(path("run.wav")), 44u + 24000 * 4);
  o = corvane({"--frames", "25", "--wav", "/proc/corvane-cannot-write-here.wav"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.output.find("cannot write the sound"), std::string::npos) << o.output;
}

// The machine booted: the program prints its title first.
bool booted(const Outcome& o) { return o.output.find("Corvane by") != std::string::npos; }

// A WAV file's header agrees with its size; returns the bytes of samples.
std::uint64_t valid_wav_data(const std::string& file) {
  std::string b = file_bytes(file);
  auto u32 = [&b](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(b[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
  };
  EXPECT_GE(b.size(), 44u) << file;
  if (b.size() < 44) return 0;
  EXPECT_EQ(b.substr(0, 4) + b.substr(8, 4) + b.substr(36, 4), "RIFFWAVEdata") << file;
  EXPECT_EQ(u32(4), b.size() - 8) << file;
  EXPECT_EQ(u32(40), b.size() - 44) << file;
  return b.size() - 44;
}

TEST_F(Corvane, OutputsNeverOverwriteInputsOrEachOther) {
  std::string song = write("song.mod", tiny_mod());
  fs::create_directories(path("sub"));
  fs::create_hard_link(song, path("linked.mod"));
  fs::create_directories(path("out"));
  std::string picture = write_png(path("out/frame_00002.png"), 8, 8, 0, 0, 255);
  // A console executable is an input too; it need not be a valid one to
  // be refused as an output.
  const Bytes elf_bytes = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  const std::string elf = write("e.elf", elf_bytes), elf_mkv = write("e.mkv", elf_bytes);
  fs::create_hard_link(elf, path("linked.elf"));
  fs::create_directories(path("elf_out"));
  const std::string elf_png = write("elf_out/frame_00002.png", elf_bytes);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--module", song, "--wav", path("sub/../song.mod")}, "are the same file: corvane would overwrite what it reads"},
      {{"--module", song, "--wav", path("linked.mod")}, "are the same file"},
      {{"--record", path("run.mkv"), "--wav", path("./run.mkv")}, "would overwrite one output with another"},
      {{"--record", path("run.mkv"), "--wav", path("run.mkv.sound.mka")}, "that --record " + path("run.mkv") + " writes"},
      {{"--record", path("run.mp4"), "--wav", path("run.mp4.picture.mp4")}, "writes while it runs"},
      {{"--png", path("out"), "--flash", picture}, "is where --png " + path("out") + " writes frame 2"},
      {{"--png", path("sub/../out"), "--wav", path("out/frame_00003.png")}, "writes frame 3"},
      {{"--module", song, "--trace", path("linked.mod")}, "are the same file: corvane would overwrite what it reads"},
      {{"--elf", song, "--profile=" + path("sub/../song.mod")}, "--elf " + song + " and --profile="},
      {{"--trace", path("t.json"), "--profile=" + path("./t.json")}, "would overwrite one output with another"},
      {{"--elf", elf, "--wav", elf}, "--elf " + elf + " and --wav " + elf + " are the same file: corvane would "
                                     "overwrite what it reads"},
      {{"--elf", elf, "--wav", path("linked.elf")}, "are the same file: corvane would overwrite what it reads"},
      {{"--elf", elf_mkv, "--record", elf_mkv}, "are the same file: corvane would overwrite what it reads"},
      {{"--elf", elf_png, "--png", path("elf_out")}, "--elf " + elf_png + " is where --png " + path("elf_out") +
                                                    " writes frame 2"},
  };
  for (Case& c : cases) {
    c.args.insert(c.args.end(), {"--frames", "3"});
    Outcome o = corvane(c.args);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_FALSE(booted(o)) << o.output;
  }
  Bytes song_bytes = tiny_mod();
  EXPECT_EQ(file_bytes(song), std::string(song_bytes.begin(), song_bytes.end()));
  EXPECT_EQ(read_png(picture).width, 8);
  for (const std::string& file : {elf, elf_mkv, elf_png})
    EXPECT_EQ(file_bytes(file), std::string(elf_bytes.begin(), elf_bytes.end())) << file;
  EXPECT_FALSE(fs::exists(path("run.mkv")) || fs::exists(path("run.mkv.sound.mka")));
  // Frames the run does not write may sit beside it.
  EXPECT_EQ(corvane({"--png", path("out"), "--frames", "3", "--png-frames", "1", "--flash", picture}).status, 0);
}

TEST_F(Corvane, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
  std::string a_file = write("a_file", {'x'});
  fs::create_symlink(path("loop"), path("loop"));
  fs::create_symlink(path("no/such"), path("dangling"));
  struct Case {
    std::vector<std::string> args;
    std::string env, message;
  } cases[] = {
      {{"--png", a_file, "--png-frames", "2999", "--frames", "3000"}, "",
       "corvane: cannot write PNG files in " + a_file + ": it is not a directory\n"},
      {{"--png", a_file + "/sub", "--frames", "3"}, "", "cannot write PNG files in " + a_file + "/sub: " + a_file},
      // Only the last folder is made: a missing place is refused.
      {{"--png", path("no/such/dir"), "--frames", "3"}, "",
       "corvane: cannot write PNG files in " + path("no/such/dir") + ": " + path("no/such") + " does not exist\n"},
      // A link that leads nowhere is no folder to write in.
      {{"--png", path("loop"), "--frames", "3"}, "",
       "corvane: cannot write PNG files in " + path("loop") + ": Too many levels of symbolic links\n"},
      {{"--png", path("dangling"), "--frames", "3"}, "",
       "corvane: cannot write PNG files in " + path("dangling") + ": it is a symbolic link to " + path("no/such") +
           ", which does not exist\n"},
      {{"--shot-dir", path("no/shots")}, "SDL_VIDEODRIVER=dummy",
       "corvane: cannot write screenshots in " + path("no/shots") + ": " + path("no") + " does not exist\n"},
      // A file's missing folder is named, as --png names it.
      {{"--record", path("no/such/dir/x.mkv"), "--frames", "3"}, "",
       "corvane: cannot write the recording " + path("no/such/dir/x.mkv") + ": " + path("no/such/dir") +
           " does not exist\n"},
      {{"--record", a_file + "/x.mp4", "--frames", "3"}, "",
       "corvane: cannot write the recording " + a_file + "/x.mp4: " + a_file + " is not a directory\n"},
      {{"--record", path(""), "--frames", "3"}, "", "--record writes .mkv"},
      // A folder that takes no new file (a read-only one; /sys even for
      // root): the message names the part the recording needed there.
      {{"--record", "/sys/corvane-cannot-write-here.mkv", "--frames", "3"}, "",
       "corvane: cannot write the recording /sys/corvane-cannot-write-here.mkv: "
       "/sys/corvane-cannot-write-here.mkv.sound.mka: Permission denied\n"},
      {{"--wav", "/dev/full", "--frames", "2"}, "", "corvane: cannot write the sound /dev/full: not a regular file\n"},
      {{"--wav", path("no/such/dir/x.wav"), "--frames", "2"}, "",
       "corvane: cannot write the sound " + path("no/such/dir/x.wav") + ": " + path("no/such/dir") + " does not exist\n"},
      {{"--wav", a_file + "/x.wav", "--frames", "2"}, "",
       "corvane: cannot write the sound " + a_file + "/x.wav: " + a_file + " is not a directory\n"},
      {{"--profile=" + path("no/such/dir/p.csv"), "--frames", "2", "--headless"}, "",
       "corvane: cannot write the profile " + path("no/such/dir/p.csv") + ": " + path("no/such/dir") + " does not exist\n"},
      {{"--trace", path("no/t.json"), "--frames", "2", "--headless"}, "",
       "corvane: cannot write the trace " + path("no/t.json") + ": No such file or directory\n"},
      // The window's screenshots: checked before a window opens.
      {{"--shot-dir", a_file}, "SDL_VIDEODRIVER=dummy",
       "corvane: cannot write screenshots in " + a_file + ": it is not a directory\n"},
  };
  for (const Case& c : cases) {
    if ((c.args[1] == "/dev/full" && !fs::exists("/dev/full")) || (c.args[1].starts_with("/sys/") && !fs::exists("/sys")))
      continue;
    Outcome o = corvane(c.args, c.env);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_FALSE(booted(o)) << o.output;
    // A part of a recording is named only where it is the cause.
    if (c.message.find(".sound.") == std::string::npos) {
      EXPECT_EQ(o.output.find(".sound."), std::string::npos) << o.output;
    }
  }
  EXPECT_FALSE(fs::exists(path("no")));
  // A missing last folder is made, named with or without its slash.
  for (const char* dir : {"new", "newer/"}) {
    Outcome o = corvane({"--png", path(dir), "--frames", "1"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(fs::exists(path(dir) + (std::string(dir).ends_with("/") ? "" : "/") + "frame_00001.png")) << dir;
  }
}

TEST_F(Corvane, AHostFolderThatCannotServeIsRefused) {
  std::string a_file = write("a_file", {'x'});
  struct Case {
    std::string dir, message;
  } cases[] = {
      {path("nonexist"), "cannot use " + path("nonexist") + " as the host folder (--host): No such file or directory"},
      {a_file, "cannot use " + a_file + " as the host folder (--host): not a directory"},
  };
  for (const Case& c : cases) {
    Outcome o = corvane({"--host", c.dir, "--frames", "2", "--png", path("out")});
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_FALSE(booted(o)) << o.output;
  }
  EXPECT_FALSE(fs::exists(path("out")));
}

// The lines corvane's output holds that are not corvane's own (ffmpeg's).
std::string foreign_lines(const std::string& output) {
  std::string foreign;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("corvane: ") && !line.starts_with("Corvane by")) foreign += line + "\n";
  return foreign;
}

// A file size limit (ulimit -f) is met like a full disk: corvane is not
// ended by SIGXFSZ, it stops the run once with status 2, and what it wrote
// is valid (whole WAV fields, whole PNG files, no cut recording).
TEST_F(Corvane, AFileSizeLimitEndsTheRunLikeAFullDisk) {
  bool ffmpeg = !shell("command -v ffmpeg").empty();
  struct Case {
    std::vector<std::string> args;
    int bytes;
    std::string message;
  } cases[] = {
      {{"--frames", "500", "--wav", path("run.wav")}, 200 << 10,
       "corvane: cannot write the sound " + path("run.wav") + ": File too large\n"},
      // Frames 1 and 88 fit (about 24 KB each), the flash frame 90 does not.
      {{"--frames", "92", "--png", path("png"), "--png-frames", "1,88,90"}, 40 << 10,
       "corvane: PNG output failed: cannot write " + path("png/frame_00090.png") + ": File too large\n"},
      {{"--frames", "500", "--record", path("run.mkv")}, 300 << 10,
       "corvane: recording failed: ffmpeg could not write the recording " + path("run.mkv") +
           ": the file size limit (ulimit -f) stopped ffmpeg\n"},
  };
  for (const Case& c : cases) {
    if (c.args[2] == "--record" && !ffmpeg) continue;
    Outcome o = corvane(c.args, "prlimit --fsize=" + std::to_string(c.bytes));
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 2) << "the title and one message\n" << o.output;
    EXPECT_EQ(foreign_lines(o.output), "");
  }
  std::uint64_t data = valid_wav_data(path("run.wav"));
  EXPECT_GT(data, 0u);
  EXPECT_EQ(data % (960 * 4), 0u) << "whole PAL fields only";
  EXPECT_EQ(read_png(path("png/frame_00001.png")).width, 640);
  EXPECT_EQ(read_png(path("png/frame_00088.png")).width, 640);
  EXPECT_FALSE(fs::exists(path("png/frame_00090.png"))) << "a cut picture is left";
  for (const char* name : {"run.mkv", "run.mkv.picture.mkv", "run.mkv.sound.mka"})
    EXPECT_FALSE(fs::exists(path(name))) << name;
}

// Outputs that are not regular files are refused before the run, as
// inputs are: a FIFO would block corvane (or ffmpeg) until a reader comes.
// `timeout` ends a run that hangs.
TEST_F(Corvane, OutputsThatAreNotRegularFilesAreRefusedWithoutWaitingOnThem) {
  for (const char* fifo : {"fifo.wav", "fifo.mkv", "part.mkv.sound.mka", "part.mp4.picture.mp4", "png/frame_00002.png"}) {
    fs::create_directories(fs::path(path(fifo)).parent_path());
    ASSERT_EQ(mkfifo(path(fifo).c_str(), 0600), 0) << fifo;
  }
  fs::create_symlink(path("loop.mkv"), path("loop.mkv"));
  fs::create_symlink(path("loop.wav"), path("loop.wav"));
  // A recording's part is corvane's own: ffmpeg would fill the file a link
  // there names.
  const std::string elsewhere = write("elsewhere.mka", {'k', 'e', 'e', 'p'});
  fs::create_symlink(elsewhere, path("linked.mkv.sound.mka"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--wav", path("fifo.wav")}, "cannot write the sound " + path("fifo.wav") + ": not a regular file"},
      {{"--wav", "/dev/null"}, "cannot write the sound /dev/null: not a regular file"},
      {{"--wav", path("loop.wav")}, "cannot write the sound " + path("loop.wav") + ": Too many levels of symbolic links"},
      {{"--record", path("fifo.mkv")}, "cannot write the recording " + path("fifo.mkv") + ": not a regular file (a FIFO)"},
      {{"--record", path("part.mkv")}, path("part.mkv.sound.mka") + ": not a regular file (a FIFO)"},
      {{"--record", path("part.mp4")}, path("part.mp4.picture.mp4") + ": not a regular file (a FIFO)"},
      {{"--record", path("loop.mkv")}, "cannot write the recording " + path("loop.mkv") + ": Too many levels of symbolic links"},
      {{"--png", path("png")}, path("png/frame_00002.png") + ": not a regular file (a FIFO)"},
      {{"--record", path("linked.mkv")}, "cannot write the recording " + path("linked.mkv") + ": " +
                                             path("linked.mkv.sound.mka") + ": a symbolic link"},
  };
  for (Case& c : cases) {
    c.args.insert(c.args.end(), {"--frames", "3"});
    Outcome o = corvane(c.args, "timeout 20");
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_FALSE(booted(o)) << o.output;
    EXPECT_EQ(foreign_lines(o.output), "");
  }
  EXPECT_EQ(file_bytes(elsewhere), "keep");
}

// The IOP reads its modules (and may read any file) from the host folder:
// no output may be written there, however the folder is named.
TEST_F(Corvane, OutputsAreNeverWrittenIntoTheHostFolder) {
  const fs::path source_host = CORVANE_SOURCE_HOST;
  fs::copy(source_host, path("host"), fs::copy_options::recursive);
  fs::create_symlink(path("host"), path("linked"));
  // Links that lead to nothing yet: a file made through one is made at
  // its target.
  fs::create_symlink(path("host/new.wav"), path("dangling.wav"));
  fs::create_symlink(path("dangling.wav"), path("chain.wav"));
  fs::create_symlink(path("host/new.mkv"), path("dangling.mkv"));
  fs::create_symlink(path("host/new.mka"), path("v.mkv.sound.mka"));
  fs::create_symlink(path("host/new"), path("dangling_dir"));
  fs::create_symlink(source_host / "never-written.wav", path("source.wav"));
  const std::string module = path("host/amigamod.irx"), module_bytes = file_bytes(module);
  ASSERT_FALSE(module_bytes.empty());
  struct Case {
    std::vector<std::string> args;
    std::string env, what;
  } cases[] = {
      {{"--host", path("host"), "--wav", module}, "", "--wav " + module},
      {{"--wav", module}, "CORVANE_HOST='" + path("host") + "'", "--wav " + module},
      {{"--host", path("linked"), "--wav", path("host/../host/new.wav")}, "", "--wav " + path("host/../host/new.wav")},
      {{"--host", path("host"), "--wav", path("linked/amigamod.irx")}, "", "--wav " + path("linked/amigamod.irx")},
      {{"--host", path("host"), "--record", path("host/sub/x.mkv")}, "", "--record " + path("host/sub/x.mkv")},
      {{"--host", path("host"), "--png", path("host")}, "", "--png " + path("host")},
      // The source tree's folder, which a build copies beside corvane.
      {{"--host", path("host"), "--wav", (source_host / "never-written.wav").string()}, "",
       "--wav " + (source_host / "never-written.wav").string()},
      {{"--host", path("host"), "--wav", path("dangling.wav")}, "", "--wav " + path("dangling.wav")},
      {{"--host", path("host"), "--wav", path("chain.wav")}, "", "--wav " + path("chain.wav")},
      {{"--host", path("host"), "--record", path("dangling.mkv")}, "", "--record " + path("dangling.mkv")},
      {{"--host", path("host"), "--record", path("v.mkv")}, "",
       "the file " + path("v.mkv.sound.mka") + " that --record " + path("v.mkv") + " writes while it runs"},
      {{"--host", path("host"), "--png", path("dangling_dir")}, "", "--png " + path("dangling_dir")},
      {{"--host", path("host"), "--wav", path("source.wav")}, "", "--wav " + path("source.wav")},
  };
  for (Case& c : cases) {
    c.args.insert(c.args.end(), {"--frames", "2"});
    Outcome o = corvane(c.args, c.env);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.what + " lies in the IOP's host folder"), std::string::npos) << o.output;
    EXPECT_FALSE(booted(o)) << o.output;
  }
  EXPECT_TRUE(file_bytes(module) == module_bytes) << "the module was overwritten";
  EXPECT_FALSE(fs::remove(source_host / "never-written.wav"));
  for (const char* made : {"new.wav", "new.mkv", "new.mka", "new", "frame_00001.png"})
    EXPECT_FALSE(fs::exists(path("host") + "/" + made)) << made;
  // Beside the folder is fine, and the song still plays from it.
  Outcome o = corvane({"--host", path("host"), "--wav", path("beside.wav"), "--frames", "100"});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output.find("cannot load"), std::string::npos) << o.output;
}

// The temporary file an output is written to until it is whole
// (NAME.PID-N.part beside it), or "".
std::string temporary_of(const std::string& file) {
  const fs::path p(file);
  std::error_code ec;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(p.filename().string() + ".") && name.ends_with(".part")) return it->path().string();
  }
  return {};
}

// A corvane process running in the background, its output in a file.
struct Background {
  pid_t pid = -1;
  std::string log;
  Background(const std::vector<std::string>& args, const std::string& log_file) : log(log_file) {
    std::vector<std::string> all = {CORVANE_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn(&pid, CORVANE_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Waits until the file, or the temporary file it is written to, holds
  // more than `bytes` (false if corvane ended first or a minute passed).
  bool wait_for_size(const std::string& file, std::uintmax_t bytes) {
    for (int i = 0; i < 1200; ++i) {
      std::error_code ec;
      if (fs::file_size(file, ec) > bytes && !ec) return true;
      if (fs::file_size(temporary_of(file), ec) > bytes && !ec) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return pid = -1, false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Sends the signal and waits for the end, at most `seconds` (then kills
  // corvane: status -2). A corvane ended by a signal has status -1.
  Outcome stop(int signal, int seconds = 600) {
    Outcome o;
    if (pid > 0) kill(pid, signal);
    int status = 0;
    for (int i = 0; pid > 0 && i < seconds * 20; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0), o.status = -2;
    pid = -1;
    o.output = file_bytes(log);
    return o;
  }
  ~Background() {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  }
};

TEST_F(Corvane, CtrlCStopsAtTheNextFrameWithTheOutputsFinished) {
  constexpr std::uintmax_t kField = 960 * 4;  // bytes of sound per PAL field
  bool ffmpeg = !shell("command -v ffmpeg ffprobe").empty();
  struct Case {
    int signal, status;
    const char* name;
    bool record;
  } cases[] = {{SIGINT, 130, "Ctrl-C", true}, {SIGTERM, 143, "SIGTERM", false}};
  for (const Case& c : cases) {
    std::string wav = path(std::string(c.name) + ".wav"), video = path(std::string(c.name) + ".mkv");
    std::vector<std::string> args = {"--frames", "100000", "--wav", wav, "--png", path(c.name), "--png-frames", "1-3"};
    if (c.record && ffmpeg) args.insert(args.end(), {"--record", video});
    Background run(args, path("log"));
    ASSERT_TRUE(run.wait_for_size(wav, 44 + 40 * kField)) << file_bytes(path("log"));
    Outcome o = run.stop(c.signal);
    EXPECT_EQ(o.status, c.status) << o.output;
    unsigned long long frames = 0;
    std::size_t at = o.output.find(std::string("corvane: stopped by ") + c.name + " after ");
    ASSERT_NE(at, std::string::npos) << o.output;
    ASSERT_EQ(std::sscanf(o.output.c_str() + at, "%*[^0-9]%llu of 100000 frames", &frames), 1) << o.output;
    EXPECT_GT(frames, 40u);
    // The sound of exactly the frames reported, under a complete header.
    EXPECT_EQ(valid_wav_data(wav), frames * kField);
    EXPECT_EQ(read_png(path(c.name) + "/frame_00003.png").width, 640);
    if (!c.record || !ffmpeg) continue;
    // A shorter recording that plays: all its frames, and sound as long.
    std::string picture = shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + video + "'");
    EXPECT_EQ(std::stoull(picture.empty() ? "0" : picture), frames) << picture;
    std::string sound = shell("ffmpeg -v error -i '" + video + "' -map 0:a -f s16le -ac 2 -ar 48000 -");
    EXPECT_EQ(sound.size(), frames * kField);
    EXPECT_FALSE(fs::exists(video + ".sound.mka") || fs::exists(video + ".picture.mkv")) << "temporaries left";
  }
}

// A console executable that never shows a frame still lets the fields
// pass in console time, so the first signal ends it as any run, with the
// sound of its fields in a whole WAV file.
TEST_F(Corvane, AnEndlessConsoleProgramEndsOnTheFirstSignal) {
  if (std::string(CORVANE_CONSOLE_PROGRAMS).empty()) GTEST_SKIP() << "no cross compiler: the test programs are not built";
  constexpr std::uintmax_t kField = 960 * 4;
  const std::string endless = std::string(CORVANE_CONSOLE_PROGRAMS) + "/endless.elf";
  struct Case {
    int signal, status;
    const char* name;
  } cases[] = {{SIGINT, 130, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}};
  for (const Case& c : cases) {
    const std::string wav = path(std::string(c.name) + ".wav");
    Background run({"--elf", endless, "--frames", "100000", "--wav", wav}, path("log"));
    ASSERT_TRUE(run.wait_for_size(wav, 44 + 10 * kField)) << file_bytes(path("log"));
    Outcome o = run.stop(c.signal, 10);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(std::string("corvane: stopped by ") + c.name), std::string::npos) << o.output;
    EXPECT_GT(valid_wav_data(wav), 10 * kField);
  }
}

// The processes still running whose command line names a file in `dir`
// (corvane, ffmpeg, the stand-in): their names; each is ended.
std::vector<std::string> processes_naming(const fs::path& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string number = entry.path().filename().string();
    if (number.find_first_not_of("0123456789") != std::string::npos || std::stoi(number) == getpid()) continue;
    std::string command = file_bytes((entry.path() / "cmdline").string());
    if (command.find(dir.string()) == std::string::npos) continue;
    std::string stat = file_bytes((entry.path() / "stat").string());
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.substr(close + 2, 1) == "Z") continue;
    left.push_back(command.substr(0, command.find('\0')));
    kill(std::stoi(number), SIGKILL);
  }
  return left;
}

// Signals at any moment of a run: corvane exits with 128 + the signal
// (never ended by it), within seconds, leaves no process behind, and every
// file it leaves is valid: the WAV's header true, no temporaries, no
// recording cut short. A stand-in ffmpeg (first on PATH) that never ends
// its join holds corvane in the finish.
TEST_F(Corvane, SignalsNeverLoseAWrittenFileOrLeaveAChild) {
  constexpr std::uintmax_t kField = 960 * 4;
  bool ffmpeg = !shell("command -v ffmpeg ffprobe").empty();
  fs::create_directories(path("stand-in"));
  {
    std::ofstream script(path("stand-in/ffmpeg"));
    script << "#!/bin/sh\n"
              "for a; do last=$a; done\n"
              "case \" $* \" in *\" pipe:0 \"*) exec cat > \"$last\" ;; esac\n"
              "echo joining > \"${0%/*}/joining\"\n"
              "exec tail -f \"${0%/*}/joining\"\n";
  }
  fs::permissions(path("stand-in/ffmpeg"), fs::perms::owner_all);
  enum When { during_run, while_joining };
  struct Case {
    std::vector<int> signals;  // sent 50 ms apart
    When when;
    bool record, png;
    int status;
  } cases[] = {
      {{SIGINT, SIGINT}, during_run, true, true, 130},
      {{SIGTERM, SIGTERM}, during_run, true, false, 143},
      {{SIGHUP}, during_run, true, true, 129},
      {{SIGQUIT}, during_run, false, true, 131},
      {{SIGINT}, while_joining, true, false, 130},
      {{SIGTERM}, while_joining, true, true, 143},
  };
  const std::string real_path = std::getenv("PATH");
  for (const Case& c : cases) {
    if (c.record && c.when == during_run && !ffmpeg) continue;
    const std::string name = std::to_string(c.signals[0]) + (c.when == during_run ? "-run" : "-join");
    const std::string wav = path(name + ".wav"), video = path(name + ".mkv");
    std::vector<std::string> args = {"--frames", c.when == during_run ? "100000" : "10", "--wav", wav};
    if (c.record) args.insert(args.end(), {"--record", video});
    if (c.png) args.insert(args.end(), {"--png", path(name), "--png-frames", "1-3"});
    if (c.when == while_joining) setenv("PATH", (path("stand-in") + ":" + real_path).c_str(), 1);
    Background run(args, path("log"));
    setenv("PATH", real_path.c_str(), 1);
    if (c.when == during_run)
      ASSERT_TRUE(run.wait_for_size(wav, 44 + 40 * kField)) << file_bytes(path("log"));
    else
      ASSERT_TRUE(run.wait_for_size(path("stand-in/joining"), 0)) << file_bytes(path("log"));
    for (std::size_t i = 0; i + 1 < c.signals.size(); ++i) {
      kill(run.pid, c.signals[i]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Outcome o = run.stop(c.signals.back(), 20);
    SCOPED_TRACE(name + ": " + o.output);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(processes_naming(dir_), std::vector<std::string>{});
    valid_wav_data(wav);
    if (c.png) {
      EXPECT_EQ(read_png(path(name) + "/frame_00001.png").width, 640);
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string file = entry.path().filename().string();
      EXPECT_FALSE(file.find(".sound.") != std::string::npos || file.find(".picture.") != std::string::npos ||
                   file.ends_with(".part"))
          << "left: " << file;
      if (entry.is_directory()) {
        for (const auto& frame : fs::directory_iterator(entry.path())) {
          EXPECT_FALSE(frame.path().extension() == ".part") << "left: " << frame.path();
          if (frame.path().extension() == ".png") {
            EXPECT_EQ(read_png(frame.path().string()).width, 640) << frame.path();
          }
        }
      }
    }
    if (fs::exists(video)) {
      // A recording that is there plays to its end.
      EXPECT_TRUE(ffmpeg && shell("ffmpeg -v error -i '" + video + "' -f null - 2>&1 && echo played").ends_with("played\n"));
    }
    fs::remove(path("stand-in/joining"));
  }
}

// SIGKILL ends corvane where it stands, with no chance to tidy up: every
// output is written under a temporary name until it is whole, so no file
// under a name the user gave is cut short.
TEST_F(Corvane, ASigkillLeavesNoPartialFileUnderAFinalName) {
  const bool ffmpeg = !shell("command -v ffmpeg").empty();
  std::vector<std::string> args = {"--frames", "100000", "--wav", path("run.wav"), "--png", path("png")};
  if (ffmpeg) args.insert(args.end(), {"--record", path("run.mkv")});
  Background run(args, path("log"));
  ASSERT_TRUE(run.wait_for_size(path("run.wav"), 44 + 40 * 960 * 4)) << file_bytes(path("log"));
  EXPECT_EQ(run.stop(SIGKILL, 20).status, -1);
  processes_naming(dir_);  // the encoders, which end once their pipes close
  EXPECT_FALSE(fs::exists(path("run.wav")));
  EXPECT_FALSE(fs::exists(path("run.mkv")));
  int frames = 0;
  for (const auto& frame : fs::directory_iterator(path("png")))
    if (frame.path().extension() == ".png") {
      EXPECT_EQ(read_png(frame.path().string()).width, 640) << frame.path();
      ++frames;
    }
  EXPECT_GE(frames, 40);
}

// Standard output a pipe whose reader is gone (corvane ... | true): the
// run goes on to its end with every file whole, and says at the end that
// its lines were lost.
TEST_F(Corvane, AClosedStandardOutputLosesNoFile) {
  const bool ffmpeg = !shell("command -v ffmpeg").empty();
  std::vector<std::string> args = {CORVANE_EXE, "--frames", "30", "--wav", path("run.wav")};
  if (ffmpeg) args.insert(args.end(), {"--record", path("run.mkv")});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, CORVANE_EXE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string log = file_bytes(path("log"));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 2) << log;
  EXPECT_EQ(log, "corvane: cannot write to standard output (Broken pipe); its lines were lost, the files written are "
                 "whole\n");
  EXPECT_EQ(valid_wav_data(path("run.wav")), 30u * 960 * 4);
  if (ffmpeg) {
    EXPECT_EQ(shell("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
                    "csv=p=0 '" + path("run.mkv") + "'"),
              "30\n");
    EXPECT_FALSE(fs::exists(path("run.mkv.sound.mka")) || fs::exists(path("run.mkv.picture.mkv")));
  }
}

TEST_F(Corvane, CommandLineMistakesAreNamedInTheUsersTerms) {
  std::string in_dir = "cd '" + dir_.string() + "' &&";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--frame", "100"}, 2, "corvane: unknown option --frame: did you mean --frames?"},
      {{"--png-frame", "1"}, 2, "did you mean --png-frames?"},
      {{"-frames", "3"}, 2, "did you mean --frames?"},
      {{"--wobble"}, 2, "unknown option --wobble (corvane --help"},
      {{"--frames", "3", "--wav", "--fast"}, 2, "--wav needs a file name, not the option --fast; write --wav=VALUE"},
      {{"--frames"}, 2, "--frames needs a number of frames"},
      {{"--frames", "--fast"}, 2, "--frames needs a number of frames"},
      {{"--frames", ""}, 2, "--frames needs a number of frames, such as --frames 500, not ''"},
      {{"--frames=", "--headless"}, 2, "--frames needs a number of frames"},
      {{"--frames", "3", "--png", "out", "--png-frames", ""}, 2, "--png-frames needs a list of frames"},
      {{"--frames", "3", "--frames", "4"}, 2, "--frames is given twice"},
      {{"100"}, 2, "'100' is not an option"},
      {{"--headless=yes"}, 2, "--headless takes no value"},
      {{"--frames", "-1"}, 2, "whole number"},
      // Dashes alone resemble no option in particular.
      {{"--"}, 2, "corvane: unknown option -- (corvane --help"},
      {{"---"}, 2, "corvane: unknown option --- (corvane --help"},
      {{"--=x"}, 2, "corvane: unknown option --=x (corvane --help"},
      {{"--frames", "2", "--headless", "--"}, 2, "corvane: unknown option -- (corvane --help"},
      {{"--help=x"}, 2, "corvane: --help takes no value"},
      {{"--version=1"}, 2, "corvane: --version takes no value"},
      {{"--frames", "2", "--wav=-odd"}, 0, "s of sound in -odd"},
      {{"--version"}, 0, "corvane 1.0\n"},
      {{"-V"}, 0, "corvane 1.0\n"},
      {{"-h"}, 0, "Examples:"},
  };
  for (const Case& c : cases) {
    Outcome o = corvane(c.args, in_dir);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    if (c.status == 2) {
      EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
    }
  }
  EXPECT_FALSE(fs::exists(path("--fast")));
  EXPECT_TRUE(fs::exists(path("-odd")));

  // The help fits 80 columns when it is not shown on a terminal.
  Outcome help = corvane({"--help"});
  EXPECT_EQ(help.status, 0);
  std::size_t start = 0, longest = 0;
  for (std::size_t end; (end = help.output.find('\n', start)) != std::string::npos; start = end + 1)
    longest = std::max(longest, end - start);
  EXPECT_LE(longest, 80u);
  EXPECT_NE(help.output.find("  --scene FILE.3ds"), std::string::npos) << help.output;
  EXPECT_LT(help.output.find("--scene-fit"), help.output.find("--module FILE.mod"));
  EXPECT_GT(help.output.find("--scene-fit"), help.output.find("  --scene FILE.3ds"));
  // Pictures are shown with each row on two TV lines; the help says so.
  EXPECT_NE(help.output.find("rows on two lines"), std::string::npos) << help.output;
}

// A console executable that cannot run is refused before anything runs,
// in one line, and so are the options that would replace the assets it
// carries inside it. With the cross compiler there, the built executable
// runs with the outputs of the host build.
TEST_F(Corvane, ConsoleExecutablesAreCheckedBeforeTheRun) {
  fs::create_directories(path("a_directory"));
  // 2 GiB that take no room: read whole, they took half a minute.
  write("huge.elf", {0x7f, 'E', 'L', 'F', 1, 1, 1});
  fs::resize_file(path("huge.elf"), 2ull << 30);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--elf", path("missing.elf"), "--frames", "2", "--png", path("out")}, "missing.elf: No such file or directory"},
      {{"--elf", path("a_directory"), "--frames", "2", "--png", path("out")}, "a_directory: not a regular file"},
      {{"--elf", CORVANE_SCENE, "--frames", "2", "--png", path("out")}, "scene.3ds: not an ELF file (no ELF signature)"},
      {{"--elf", write("cut.elf", {0x7f, 'E', 'L', 'F', 1, 1, 1}), "--frames", "2", "--png", path("out")},
       "cut.elf: cut short: 7 bytes, less than the 52-byte ELF header"},
      {{"--elf", path("huge.elf"), "--frames", "2", "--png", path("out")}, "huge.elf: larger than 64 MiB"},
      {{"--elf", path("any.elf"), "--module", CORVANE_MODULE, "--frames", "2", "--png", path("out")},
       "--module replaces a built-in asset, which --elf FILE carries inside it"},
  };
  for (const Case& c : cases) {
    // Within 100 MB of address space: nothing is read whole.
    Outcome o = corvane(c.args, "ulimit -v " + std::to_string(100000 + CORVANE_EMULATOR_KIB) + ";");
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
  }
  EXPECT_FALSE(fs::exists(path("out/frame_00001.png")));
  // The build's own console executable, not built yet: corvane says how to
  // build it (a copy of corvane in a build of its own, whose ee/ is empty).
  fs::create_directories(path("build/app"));
  fs::copy_file(CORVANE_EXE, path("build/app/corvane"));
  for (const std::string& elf : {path("build/ee/corvane.elf"), path("build/app/../ee/corvane.elf")}) {
    Outcome o = run_exe(path("build/app/corvane"), {"--elf", elf, "--frames", "2", "--png", path("out")});
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(elf + ": No such file or directory (the console executable of this build: "
                                  "scripts/build-ee.sh builds it)\n"),
              std::string::npos)
        << o.output;
  }
  if (std::string(CORVANE_EE_ELF).empty()) GTEST_SKIP() << "no cross compiler: the console executable is not built";
  Outcome run = corvane({"--elf", CORVANE_EE_ELF, "--frames", "2", "--png", path("out")});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("2 frames; 2 PNG files"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Corvane by Orrin Vastel"), std::string::npos) << run.output;
}

}  // namespace
