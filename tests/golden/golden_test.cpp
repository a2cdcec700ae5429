// Golden frames: hashes of the TV picture at chosen frames of a whole run,
// PAL and NTSC, against the committed table golden/frames.txt. A change that
// alters the picture on purpose regenerates the table with
//   CORVANE_GOLDEN_UPDATE=1 build/tests/golden_test
// after the new pictures have been looked at (corvane --png DIR --frames 361
// --png-frames 1,88-90,92,361).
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

namespace {

constexpr std::uint64_t kFrames[] = {1, 88, 89, 90, 92, 361};

// FNV-1a over the size and the pixels.
std::uint64_t picture_hash(const machine::TvPicture& p) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ull; };
  for (int v : {p.width, p.height})
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(v >> (8 * i)));
  for (std::uint8_t byte : p.rgb) mix(byte);
  return h;
}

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
    machine::Machine m({.region = region, .frame_limit = kFrames[std::size(kFrames) - 1]});
    m.add_sink(&hashes);
    ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
    for (auto [frame, hash] : hashes.hashes)
      table += table_line(region == machine::Region::pal ? "pal" : "ntsc", frame, hash);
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
