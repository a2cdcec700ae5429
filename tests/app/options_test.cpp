// The corvane executable's command line.
#include <gtest/gtest.h>

#include <vector>

#include "app/options.h"

namespace {

std::optional<Options> parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "corvane");
  return parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), error);
}

TEST(Options, FrameListsTakeNumbersAndRanges) {
  std::set<std::uint64_t> frames;
  EXPECT_TRUE(parse_frame_list("1,89-91,200", frames));
  EXPECT_EQ(frames, (std::set<std::uint64_t>{1, 89, 90, 91, 200}));
  for (const char* bad : {"", "1,", "a", "5-3", "1-", "-4", "1-2000000"}) {
    std::set<std::uint64_t> none;
    EXPECT_FALSE(parse_frame_list(bad, none)) << bad;
  }
}

TEST(Options, PngOutputRunsHeadlessAndNeedsAFrameCount) {
  std::string error;
  auto o = parse({"--frames", "90", "--png", "out", "--region", "ntsc", "--png-frames", "89"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->frames, 90u);
  EXPECT_EQ(o->region, machine::Region::ntsc);
  EXPECT_EQ(o->png_frames, (std::set<std::uint64_t>{89}));

  struct Case {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--png", "out"}, "needs --frames"},
      {{"--frames"}, "needs a value"},
      {{"--frames", "x"}, "bad --frames"},
      {{"--region", "secam"}, "pal or ntsc"},
      {{"--scale", "5"}, "bad --scale"},
      {{"--wobble"}, "unknown option"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(parse(c.args, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
