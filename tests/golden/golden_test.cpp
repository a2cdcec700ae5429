// Golden frames: hashes of the TV picture at chosen frames of a whole run,
// and of the first 10 seconds of its sound, PAL and NTSC, against the
// committed table golden/frames.txt. A change that
// alters the picture on purpose regenerates the table with
//   CORVANE_GOLDEN_UPDATE=1 build/tests/golden_test
// after the new pictures have been looked at (corvane --png DIR --frames 361
// --png-frames 1,88-90,92,361) and the sound listened to (corvane --wav
// FILE --frames 500).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "demo/startup.h"
#include "machine/machine.h"
#include "machine/sinks/audio_sink.h"

namespace {

constexpr std::uint64_t kFrames[] = {1, 88, 89, 90, 92, 361};
constexpr std::size_t kSoundValues = 48000 * 2 * 10;  // 10 s of stereo samples
constexpr std::uint64_t kFields = 600;                 // at least 10 s on NTSC too

// FNV-1a, one byte at a time.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void mix(std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ull; }
};

std::uint64_t picture_hash(const machine::TvPicture& p) {
  Fnv f;
  for (int v : {p.width, p.height})
    for (int i = 0; i < 4; ++i) f.mix(static_cast<std::uint8_t>(v >> (8 * i)));
  for (std::uint8_t byte : p.rgb) f.mix(byte);
  return f.h;
}

class SoundHash : public machine::AudioSink {
 public:
  void play(std::uint64_t, std::span<const std::int16_t> samples) override {
    for (std::int16_t v : samples) {
      if (values == kSoundValues) return;
      fnv.mix(static_cast<std::uint8_t>(v));
      fnv.mix(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
      ++values;
    }
  }
  Fnv fnv;
  std::size_t values = 0;
};

class Hashes : public machine::FrameSink {
 public:
  bool wants(std::uint64_t frame) const override {
    for (std::uint64_t f : kFrames)
      if (f == frame) return true;
    return false;
  }
  void show(std::uint64_t frame, const machine::TvPicture& picture) override { hashes[frame] = picture_hash(picture); }
  std::map<std::uint64_t, std::uint64_t> hashes;
};

// "pal 89 0123456789abcdef" lines.
std::string table_line(const char* region, std::uint64_t frame, std::uint64_t hash) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %llu %016llx\n", region, static_cast<unsigned long long>(frame),
                static_cast<unsigned long long>(hash));
  return line;
}

TEST(Golden, FramesOfAWholeRunMatchTheTable) {
  std::string table;
  for (machine::Region region : {machine::Region::pal, machine::Region::ntsc}) {
    Hashes hashes;
    SoundHash sound;
    machine::Machine m({.region = region, .frame_limit = kFields});
    m.add_sink(&hashes);
    m.add_audio_sink(&sound);
    ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
    const char* name = region == machine::Region::pal ? "pal" : "ntsc";
    for (auto [frame, hash] : hashes.hashes) table += table_line(name, frame, hash);
    ASSERT_EQ(sound.values, kSoundValues);
    char line[64];
    std::snprintf(line, sizeof line, "%s sound-10s %016llx\n", name, static_cast<unsigned long long>(sound.fnv.h));
    table += line;
  }

  const char* file = CORVANE_GOLDEN_DIR "/frames.txt";
  if (std::getenv("CORVANE_GOLDEN_UPDATE")) {
    std::ofstream(file) << table;
    GTEST_SKIP() << "wrote " << file;
  }
  std::ifstream in(file);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(table, expected.str()) << "the TV picture changed; if on purpose, look at the new frames and "
                                      "regenerate the table (tests/golden/golden_test.cpp)";
}

}  // namespace
