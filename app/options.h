// Command-line options of the corvane executable.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

// Exit statuses, the same for the same kind of failure everywhere.
enum ExitStatus {
  kExitDone = 0,       // ran to its end (frame count, window closed, program exited)
  kExitFault = 1,      // the machine stopped on a program fault
  kExitBadUsage = 2,   // bad usage, or a file that cannot be read or written
  // A run stopped by a signal exits with 128 + its number: 130 for Ctrl-C
  // (SIGINT), 143 for SIGTERM.
};

// Inclusive range of TV frame numbers.
struct FrameRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const FrameRange&) const = default;
};

enum class Aspect { tv, square };

struct Options {
  machine::Region region = machine::Region::pal;
  std::uint64_t frames = 0;  // 0: until the window closes
  std::optional<machine::Pacing> pacing;
  bool headless = false;

  std::string png_dir;
  std::vector<FrameRange> png_frames;  // empty: every frame

  // Window.
  Aspect aspect = Aspect::tv;
  bool integer_scale = false;
  int scale_percent = 150;
  bool fullscreen = false;
  std::string shot_dir = "screenshots";  // made on the first F12

  // Sound.
  bool mute = false;
  int volume = 100;  // percent
  std::string wav;     // the machine's sound as a WAV file

  std::string record;  // video file (.mkv or .mp4), written through ffmpeg
  std::string scene;   // .3ds file in place of the embedded scene
  bool scene_fit = false;  // resize it to the embedded scene's size
  std::string module;  // Protracker module in place of the embedded song
  std::string banner;  // IIF1 or PNG pictures in place of the embedded ones
  std::string flash;
  std::string host_dir;  // the host0: folder (empty: looked for; machine/iop/host_fs.h)
  std::string elf;       // a console executable run in place of the built-in program

  // The board's view of the run (app/trace_file.h, app/profile.h).
  std::string trace;                  // Chrome trace event file
  FrameRange trace_fields{1, 10};     // the fields it covers
  bool profile = false;               // print the profile at the end of the run
  std::string profile_csv;            // or write it to this file as CSV

  // Frames the run writes anywhere without a window (PNG, video).
  bool captures() const { return !png_dir.empty() || !record.empty() || !wav.empty(); }
};

// What the command line asks for: a run, the help text, the version or a
// refusal.
struct ParsedCommandLine {
  std::optional<Options> options;
  bool help = false;
  bool version = false;
  std::string error;  // one line, set when none of the above
};

ParsedCommandLine parse_command_line(int argc, char** argv);
// The help, wrapped to `width` columns (0: the terminal's width when
// standard output is one, else 80).
std::string help_text(int width = 0);
std::string version_text();

// Parses a frame list such as "1,89-91,200" (frames count from 1). Every
// frame must be at most last_frame. Returns an error message, or an empty
// string with ranges filled.
std::string parse_frame_list(const std::string& text, std::uint64_t last_frame, std::vector<FrameRange>& ranges);
bool frame_listed(const std::vector<FrameRange>& ranges, std::uint64_t frame);
