// The corvane executable's command line.
#include <gtest/gtest.h>

#include <vector>

#include "app/options.h"
#include "app/recorder.h"

namespace {

// Prepends the program name as argv[0], which parse_command_line expects before the options; the
// const_cast fits the string literals to its char** parameter.
ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "corvane");
  return parse_command_line(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

// parse_frame_list checks each number against the run's last frame, here 200, and fills the ranges
// in the order written, returning an empty string on success. frame_listed answers true only
// inside a range, so 92 and 199, in the gaps, are out.
TEST(Options, FrameListsAreRangesWithinTheRun) {
  std::vector<FrameRange> ranges;
  EXPECT_EQ(parse_frame_list("1,89-91,200", 200, ranges), "");
  EXPECT_EQ(ranges, (std::vector<FrameRange>{{1, 1}, {89, 91}, {200, 200}}));
  EXPECT_TRUE(frame_listed(ranges, 90));
  EXPECT_FALSE(frame_listed(ranges, 92));
  EXPECT_FALSE(frame_listed(ranges, 199));

  // A range up to the largest number is refused at once: nothing is
  // expanded, so no list can take time or memory.
  for (const char* bad : {"", "1,", ",1", "a", "5-3", "1-", "-4", "0", "0-3", "1--2", " 1", "1-18446744073709551615",
                          "18446744073709551616", "201", "150-201"}) {
    // A fresh vector for each case, so a partial fill from one bad list cannot carry into the
    // next; only the returned message is checked.
    std::vector<FrameRange> none;
    EXPECT_NE(parse_frame_list(bad, 200, none), "") << bad;
  }
}

TEST(Options, CapturesRunHeadlessWithAFrameCount) {
  // --png-frames may come before --frames; 89 lies within the 90 frames, and --png together with
  // --frames makes the run headless.
  ParsedCommandLine c = parse({"--png-frames", "89", "--frames", "90", "--png", "out", "--region", "ntsc"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_TRUE(c.options->headless);
  EXPECT_EQ(c.options->frames, 90u);
  EXPECT_EQ(c.options->region, machine::Region::ntsc);
  EXPECT_EQ(c.options->png_frames, (std::vector<FrameRange>{{89, 89}}));

  // The regions as they are usually written, in capitals or not.
  for (const char* name : {"PAL", "Pal", "pal"}) {
    c = parse({"--region", name});
    ASSERT_TRUE(c.options) << name << ": " << c.error;
    EXPECT_EQ(c.options->region, machine::Region::pal) << name;
  }
  c = parse({"--region", "NTSC"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_EQ(c.options->region, machine::Region::ntsc);

  // --record also runs headless, while display options alone, as below, keep the window.
  c = parse({"--record", "run.mkv", "--frames", "3"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_TRUE(c.options->headless);

  c = parse({"--aspect", "square", "--integer-scale"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_FALSE(c.options->headless);
  EXPECT_EQ(c.options->aspect, Aspect::square);
}

TEST(Options, RecordingFormatComesFromTheExtensionInAnyCase) {
  struct Case {
    const char* file;
    VideoFormat format;
  } cases[] = {
      {"run.mkv", VideoFormat::mkv},      {"RUN.MKV", VideoFormat::mkv},    {"dir/Run.Mp4", VideoFormat::mp4},
      {"a.mkv.mp4", VideoFormat::mp4},    {"run.mkv.avi", VideoFormat::none}, {"runmkv", VideoFormat::none},
      {".mkv", VideoFormat::none},        {"dir/.MP4", VideoFormat::none},  {"dir.mkv/", VideoFormat::none},
  };
  // video_format looks only at the last extension, in any case, and needs a name before its dot:
  // '.mkv', 'dir/.MP4' and a name ending in a slash give none. --record is accepted exactly when
  // the format is known.
  for (const Case& c : cases) {
    EXPECT_EQ(video_format(c.file), c.format) << c.file;
    ParsedCommandLine p = parse({"--record", c.file, "--frames", "3"});
    EXPECT_EQ(p.options.has_value(), c.format != VideoFormat::none) << c.file << ": " << p.error;
  }
}

TEST(Options, TraceCoversTheFirstTenFieldsOrTheRangeAskedAndProfileIsAFlagOrAFile) {
  // Without --trace-frames the traced range is the first ten fields, cut to --frames when that is
  // shorter, so 4 gives 1..4; a bare --profile turns profiling on with no CSV file.
  ParsedCommandLine c = parse({"--trace", "t.json", "--frames", "500", "--profile"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_EQ(c.options->trace_fields, (FrameRange{1, 10}));
  EXPECT_TRUE(c.options->profile);
  EXPECT_EQ(c.options->profile_csv, "");
  c = parse({"--trace", "t.json", "--frames", "4"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_EQ(c.options->trace_fields, (FrameRange{1, 4}));
  EXPECT_FALSE(c.options->profile);
  // --trace-frames may come before --trace, and --profile=p.csv names the CSV file.
  c = parse({"--frames", "400", "--trace-frames", "89-92", "--trace", "t.json", "--profile=p.csv"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_EQ(c.options->trace_fields, (FrameRange{89, 92}));
  EXPECT_EQ(c.options->profile_csv, "p.csv");
}

TEST(Options, HelpIsFoundAnywhere) {
  // Help wins over any error on the line, a bad value or an unknown option, and -V sets version.
  EXPECT_TRUE(parse({"--frames", "x", "--help"}).help);
  EXPECT_TRUE(parse({"--wobble", "-h"}).help);
  EXPECT_FALSE(parse({"--frames", "3"}).help);
  EXPECT_TRUE(parse({"--frames", "3", "-V"}).version);
}

TEST(Options, HelpIsWrappedToTheWidthGiven) {
  for (int width : {50, 60, 80, 100}) {
    // Each line is measured between newlines; it must be at most the width yet within ten of it,
    // so the text fills the width it is given.
    std::string help = help_text(width);
    std::size_t start = 0, longest = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
      longest = std::max(longest, end - start);
    EXPECT_LE(longest, static_cast<std::size_t>(width)) << help;
    EXPECT_GT(longest, static_cast<std::size_t>(width) - 10) << "the width is used";
  }
}

TEST(Options, ValuesThatLookLikeOptionsAreWrittenWithAnEqualsSign) {
  // A value joined by '=' is taken as written even when it starts with '-'; given as a separate
  // word, '-odd.wav' is refused.
  ParsedCommandLine c = parse({"--frames=3", "--wav=-odd.wav", "--png=./-dir"});
  ASSERT_TRUE(c.options) << c.error;
  EXPECT_EQ(c.options->wav, "-odd.wav");
  EXPECT_EQ(c.options->png_dir, "./-dir");
  EXPECT_EQ(c.options->frames, 3u);
  EXPECT_FALSE(parse({"--frames", "3", "--wav", "-odd.wav"}).options);
}

TEST(Options, BadUsageIsRefusedWithAReason) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--png", "out"}, "needs --frames"},
      {{"--headless"}, "needs --frames"},
      {{"--record", "run.mkv"}, "needs --frames"},
      {{"--png", "", "--frames", "3"}, "--png needs a directory name"},
      {{"--scene", ""}, "--scene needs"},
      {{"--frames"}, "--frames"},
      {{"--frames", "x"}, "whole number"},
      {{"--frames", "0"}, "whole number"},
      {{"--frames", "-1"}, "whole number"},
      {{"--frames", "18446744073709551616"}, "whole number"},
      {{"--frames", "3", "--png", "out", "--png-frames", "99"}, "past the run's last frame 3"},
      {{"--frames", "3", "--png-frames", "1"}, "--png DIR, which is missing"},
      {{"--record", "run.avi", "--frames", "3"}, ".mkv"},
      {{"--scene-fit"}, "--scene FILE, which is missing"},
      {{"--region", "secam"}, "pal or ntsc"},
      {{"--aspect", "16:9"}, "4:3 or square"},
      {{"--scale", "5"}, "25 to 800"},
      {{"--volume", "101"}, "0 to 100"},
      {{"--wav", "run.wav"}, "needs --frames"},
      {{"--fast", "--paced"}, "exclude each other"},
      {{"--wobble"}, "--wobble"},
      {{"--trace"}, "--trace needs a file name"},
      {{"--trace-frames", "1-3"}, "--trace FILE, which is missing"},
      {{"--trace", "t.json", "--frames", "5", "--trace-frames", "2-9"}, "past the run's last frame 5"},
      {{"--trace", "t.json", "--trace-frames", "3-1"}, "not a frame number"},
      {{"--trace", "t.json", "--trace-frames", "0-4"}, "not a frame number"},
      {{"--trace", "t.json", "--trace-frames", "1-2,5"}, "more than one range"},
      {{"--profile="}, "--profile needs a file name"},
      {{"--profile", "p.csv"}, "'p.csv' is not an option"},
  };
  for (const Case& c : cases) {
    // Every case must leave options empty and carry an error holding the expected words;
    // '--profile p.csv' fails because --profile takes its file only after '=', leaving p.csv as a
    // stray argument.
    ParsedCommandLine p = parse(c.args);
    EXPECT_FALSE(p.options) << c.error;
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
}

}  // namespace
