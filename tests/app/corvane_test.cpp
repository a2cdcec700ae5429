// The corvane executable as a user meets it: exit statuses, messages,
// files written and the picture, for good and bad command lines and files.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/machine/tiny_mod.h"
#include "tools/iif_codec.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs corvane with the arguments (each quoted for the shell) after the
// environment assignments in `env`.
Outcome corvane(const std::vector<std::string>& args, const std::string& env = "") {
  std::string command = env + " '" CORVANE_EXE "'";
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
Bytes chunk(unsigned id, const Bytes& contents) {
  Bytes b;
  put16(b, id);
  put32(b, static_cast<std::uint32_t>(contents.size() + 6));
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// A named object with one triangle mesh: vertices (x, y, z) and faces
// (a, b, c) with their flags word.
Bytes object(const char* name, const std::vector<float>& xyz, const std::vector<unsigned>& faces) {
  Bytes vertices, face_list;
  put16(vertices, static_cast<unsigned>(xyz.size() / 3));
  for (float f : xyz) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(vertices, bits);
  }
  put16(face_list, static_cast<unsigned>(faces.size() / 3));
  for (std::size_t i = 0; i < faces.size(); i += 3) {
    for (int k = 0; k < 3; ++k) put16(face_list, faces[i + k]);
    put16(face_list, 7);
  }
  Bytes named(name, name + std::strlen(name) + 1);
  return chunk(0x4000, cat({named, chunk(0x4100, cat({chunk(0x4110, vertices), chunk(0x4120, face_list)}))}));
}
Bytes scene(const Bytes& objects) { return chunk(0x4D4D, chunk(0x3D3D, objects)); }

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

TEST_F(Corvane, ExitStatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string env;
    int status;
    const char* message;
  } cases[] = {
      {{"--frames", "x", "--help"}, "", 0, "Exit status:"},
      {{"--frames", "2", "--png", path("out")}, "", 0, "2 frames; 2 PNG files"},
      {{"--wobble"}, "", 2, "--help lists the options"},
      {{"--png", "", "--frames", "2"}, "", 2, "--png needs"},
      {{"--png", path("out"), "--frames", "3", "--png-frames", "18446744073709551615"}, "", 2, "past the run's last"},
      {{"--png", path("out"), "--frames", "3", "--png-frames", "99"}, "", 2, "past the run's last frame 3"},
      {{"--frames", "3", "--png-frames", "1"}, "", 2, "--png DIR, which is missing"},
      // No display: SDL would fall back to a driver that shows nothing.
      {{}, "SDL_VIDEODRIVER=offscreen", 2, "use --png DIR --frames N"},
      {{"--frames", "5"}, "SDL_VIDEODRIVER=dummy", 2, "use --png DIR --frames N"},
      // A PNG directory that cannot be written ends a long run at once.
      {{"--png", "/proc/corvane-cannot-write-here", "--frames", "100000"}, "", 2, "PNG output failed"},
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
      {"--scene", "scene", write("empty.3ds", {}), "not a 3D Studio file"},
      {"--scene", "scene", write("picture.3ds", {0x89, 'P', 'N', 'G'}), "not a 3D Studio file"},
      {"--scene", "scene", write("truncated.3ds", truncated), "malformed"},
      {"--scene", "scene", write("zero_length.3ds", zero_length), "malformed"},
      {"--scene", "scene", write("past_vertices.3ds", past_vertices), "malformed"},
      {"--module", "module", path("missing.mod"), "No such file or directory"},
      {"--module", "module", write("empty.mod", {}), "an empty file"},
      {"--module", "module", write("cut.mod", first_kib), "not a module"},
      {"--module", "module", write("scene.mod", valid), "not a module"},
      {"--module", "module", write("eight.mod", eight_channels), "four-channel"},
      {"--module", "module", write("padded.mod", padded_song), "the IOP heap the song is copied into holds 1024 KiB"},
      {"--banner", "banner", write("text.iif", {'h', 'e', 'l', 'l', 'o'}), "shorter than the 16-byte IIF1 header"},
      {"--banner", "banner", write("scene.iif", valid), "not an IIF1 image"},
      {"--banner", "banner", write_png(path("wide.png"), 700, 16, 0, 0, 255), "does not fit the 640x224 screen"},
      {"--banner", "banner", write("tall.iif", iif(64, 300, 1, 64 * 300 * 3)), "does not fit the 640x224 screen"},
      {"--flash", "flash", write("type9.iif", iif(8, 8, 9, 64)), "unknown type"},
      {"--flash", "flash", write("cut.iif", iif(64, 64, 0, 64 * 64 * 4 - 1)), "cut short"},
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
    EXPECT_TRUE(fs::exists(video) && !fs::exists(video + ".sound.raw") && !fs::exists(video + ".picture.mkv") &&
                !fs::exists(video + ".picture.mp4"))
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
    if (mp4) continue;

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
  EXPECT_NE(o.output.find("recording failed"), std::string::npos) << o.output;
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

}  // namespace
