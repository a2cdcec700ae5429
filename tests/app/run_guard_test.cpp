// The run guard on a running machine: it looks at the outputs and the
// signal once per frame, the first time the machine asks about that frame,
// and stops the run before it.
#include "app/run_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "machine/machine.h"

namespace {

// The machine asks about a frame again when it shows the picture, after
// the frame's sound has gone out: a failure met in between waits for the
// next frame, so every output holds the same frames.
TEST(RunGuard, LooksOncePerFrameAndStopsBeforeTheNext) {
  machine::Machine m;
  RunGuard guard;
  std::string failure;
  int looks = 0;
  guard.watch([&] { return ++looks, failure; });
  auto r = m.run([&] {
    EXPECT_FALSE(guard.wants(1));
    failure = "the disk is full";
    EXPECT_FALSE(guard.wants(1)) << "frame 1 asked about again";
    EXPECT_FALSE(guard.wants(1)) << "frame 1 asked about again";
    guard.wants(2);
    ADD_FAILURE() << "frame 2 was taken";
  });
  EXPECT_EQ(r.kind, machine::StopKind::closed);
  EXPECT_EQ(r.message, "the disk is full");
  EXPECT_EQ(looks, 2);
  EXPECT_TRUE(guard.stopped());
  EXPECT_EQ(guard.stopped_after(), 1u);
}

// A first Ctrl-C stops the run at the next frame it is asked about, with
// the frames before it finished.
TEST(RunGuard, AFirstCtrlCStopsTheRunAtTheNextFrame) {
  catch_stop_signals();
  machine::Machine m;
  RunGuard guard;
  auto r = m.run([&] {
    EXPECT_FALSE(guard.wants(5));
    std::raise(SIGINT);
    EXPECT_FALSE(guard.wants(5)) << "frame 5 asked about again";
    guard.wants(6);
    ADD_FAILURE() << "frame 6 was taken";
  });
  EXPECT_EQ(stop_signal(), SIGINT);
  EXPECT_EQ(r.kind, machine::StopKind::closed);
  EXPECT_EQ(r.message, "stopped by Ctrl-C");
  EXPECT_EQ(guard.stopped_after(), 5u);
}

}  // namespace
