// The window's sound queue: it grows by a field each time the card runs dry
// while playing (up to about 100 ms), counts the silence put in, and
// shrinks back after steady running.
#include <gtest/gtest.h>

#include "app/sound_queue.h"

namespace {

using std::chrono::nanoseconds;
const nanoseconds kPal{20'000'000};
const nanoseconds kNtsc{1'001'000'000 / 60};

// Feeds `fields` fields with the card fed in time.
void steady(SoundQueue& q, int fields) {
  for (int i = 0; i < fields; ++i) ASSERT_EQ(q.on_field(false), 0);
}

TEST(SoundQueue, StartsAtTwoFieldsWithUncountedSilenceForTheIdleCard) {
  SoundQueue q(kPal);
  EXPECT_EQ(q.depth(), 2);
  EXPECT_EQ(q.on_field(true), 1) << "the idle card gets a field of silence first";
  EXPECT_EQ(q.depth(), 2);
  EXPECT_EQ(q.silent_fields(), 0u);
}

TEST(SoundQueue, GrowsAFieldEachTimeTheCardRunsDryUpToAbout100Ms) {
  struct Case {
    nanoseconds period;
    int most;
  };
  for (Case c : {Case{kPal, 5}, Case{kNtsc, 6}}) {
    SoundQueue q(c.period);
    q.on_field(true);
    steady(q, 10);
    for (int dry = 1; dry <= 8; ++dry) {
      EXPECT_EQ(q.on_field(true), 1);
      EXPECT_EQ(q.depth(), std::min(2 + dry, c.most)) << "after " << dry << " dry cards";
      EXPECT_EQ(q.silent_fields(), static_cast<unsigned>(dry));
      steady(q, 3);
    }
    EXPECT_EQ(q.most_fields(), c.most);
  }
}

TEST(SoundQueue, ShrinksAFieldAfterEachStretchOfSteadyRunning) {
  SoundQueue q(kPal);
  q.on_field(true);
  for (int i = 0; i < 3; ++i) q.on_field(true);
  ASSERT_EQ(q.depth(), 5);
  steady(q, SoundQueue::kSteadyFields - 1);
  EXPECT_EQ(q.depth(), 5);
  steady(q, 1);
  EXPECT_EQ(q.depth(), 4);
  steady(q, 10 * SoundQueue::kSteadyFields);
  EXPECT_EQ(q.depth(), 2) << "never below two fields";
  EXPECT_EQ(q.silent_fields(), 3u) << "the count stays";
}

TEST(SoundQueue, ADryCardAfterAStopIsNotADropout) {
  SoundQueue q(kPal);
  q.on_field(true);
  steady(q, 5);
  q.stop();  // a pause or a fast spell
  EXPECT_EQ(q.on_field(true), 1);
  EXPECT_EQ(q.silent_fields(), 0u);
  EXPECT_EQ(q.depth(), 2);
  EXPECT_EQ(q.on_field(true), 1) << "running dry once playing again is";
  EXPECT_EQ(q.silent_fields(), 1u);
}

}  // namespace
