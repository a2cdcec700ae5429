// The demo's song as the machine plays it: the embedded module is the
// four-channel song of the right size, runs over a minute before it loops,
// and sounds (neither silent nor clipped) through the sound output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "machine/iop/sound_out.h"

namespace {

struct Level : machine::AudioSink {
  double sum_squares = 0;
  int peak = 0, clipped = 0;
  std::uint64_t samples = 0;
  void play(std::uint64_t, std::span<const std::int16_t> s) override {
    for (std::int16_t v : s) {
      sum_squares += double(v) * v;
      peak = std::max(peak, std::abs(int(v)));
      clipped += v == 32767 || v == -32768;
    }
    samples += s.size();
  }
  double rms_dbfs() const { return 20 * std::log10(std::sqrt(sum_squares / double(samples)) / 32768); }
};

TEST(DemoSong, IsAFourChannelModuleOfTheDemosSize) {
  ASSERT_EQ(demo_mod_size, 91170u);
  EXPECT_EQ(std::memcmp(demo_mod + 1080, "M.K.", 4), 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(demo_mod) % 16, 0u);
}

TEST(DemoSong, PlaysForOverAMinuteAtAHealthyLevel) {
  machine::SoundOut sound;
  ASSERT_TRUE(sound.player().load({demo_mod, demo_mod_size})) << sound.player().error();
  EXPECT_GT(sound.player().length_seconds(), 60);
  Level level;
  sound.add_sink(&level);
  sound.player().play();
  // Ten seconds in 2-second stretches: music throughout, never clipping.
  for (int stretch = 0; stretch < 5; ++stretch) {
    level = {};
    for (int field = 1; field <= 100; ++field) sound.on_field(field, true);
    EXPECT_GT(level.rms_dbfs(), -35) << "seconds " << 2 * stretch;
    EXPECT_LT(level.rms_dbfs(), -10) << "seconds " << 2 * stretch;
    EXPECT_EQ(level.clipped, 0);
  }
}

}  // namespace
