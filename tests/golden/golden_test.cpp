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

TEST(Golden, FramesOfAWholeRunMatchTheTable) {
  std::string table;
  for (machine::Region region : {machine::Region::pal, machine::Region::ntsc}) {
    machine::GoldenRun golden;
    machine::Machine m({.region = region, .frame_limit = machine::GoldenRun::kFields});
    m.add_sink(&golden);
    m.add_audio_sink(&golden);
    ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
    ASSERT_TRUE(golden.sound_complete());
    table += golden.table(region == machine::Region::pal ? "pal" : "ntsc");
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
