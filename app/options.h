// Command-line options of the corvane executable.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "machine/machine.h"

struct Options {
  machine::Region region = machine::Region::pal;
  std::uint64_t frames = 0;  // 0: until the window closes
  std::string png_dir;
  std::set<std::uint64_t> png_frames;  // empty: every frame
  bool headless = false;
  std::optional<machine::Pacing> pacing;
  int scale_percent = 150;
};

// Parses argv; on error returns nothing and sets error.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
// Parses a frame list such as "1,89-91,200".
bool parse_frame_list(const std::string& text, std::set<std::uint64_t>& frames);

extern const char* const kUsage;
