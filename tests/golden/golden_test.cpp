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
#include "machine/sinks/golden_hash.h"

namespace {

constexpr std::uint64_t kFrames[] = {1, 88, 89, 90, 92, 361};
constexpr std::uint64_t kFields = 600;  // at least 10 s on NTSC too

class SoundHash : public machine::AudioSink {
 public:
  void play(std::uint64_t, std::span<const std::int16_t> samples) override { hash.add(samples); }
  machine::SoundHash hash;
};

class Hashes : public machine::FrameSink {
 public:
  bool wants(std::uint64_t frame) const override {
    for (std::uint64_t f : kFrames)
      if (f == frame) return true;
    return false;
  }
  void show(std::uint64_t frame, const machine::TvPicture& picture) override { hashes[frame] = machine::picture_hash(picture); }
  std::map<std::uint64_t, std::uint64_t> hashes;
};

// "pal 89 0123456789abcdef" lines.
std::string table_line(const char* region, const std::string& what, std::uint64_t hash) {
  return std::string(region) + " " + what + " " + machine::hash_text(hash) + "\n";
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
    for (auto [frame, hash] : hashes.hashes) table += table_line(name, std::to_string(frame), hash);
    ASSERT_TRUE(sound.hash.complete());
    table += table_line(name, "sound-10s", sound.hash.value());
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
