/*
 * Turns the command line into Options, or into a request for help or the version, or into a
 * one-line refusal; it also writes the help text. parse_command_line looks for the help and
 * version words first. Otherwise build binds each option to an Options field or a Raw string on a
 * CLI11 App, and check_words reads the words in the program's own terms before CLI11 parses them.
 * Empty values are then refused, and check converts the Raw strings and tests the options against
 * each other. help_text builds the same App, so the help lists exactly the options that parsing
 * accepts.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <sstream>

#include "app/recorder.h"

namespace {

constexpr const char* kVersion = "corvane 1.0\n";

constexpr const char* kAbout =
    "The Corvane demo on a stand-in for its console: in a window with its sound, or without one, writing PNG "
    "frames, a WAV file or a video. -h or --help anywhere on the line prints this; -V or --version the version.";

// One row of a help section after the options: the left column, indented by two spaces, and the
// text wrapped beside it.
struct HelpEntry {
  const char* left;
  const char* text;
};

// Laid out with descriptions at column 20, so each left text must be at most 18 characters after
// its two-space indent.
constexpr HelpEntry kKeys[] = {
    {"Esc, Q", "quit"},
    {"Space", "pause / resume"},
    {".", "one frame forward while paused"},
    {"F12", "screenshot of the TV picture: frame_NNNNN.png in --shot-dir"},
    {"Tab (held)", "run as fast as the machine goes (silent meanwhile)"},
    {"F11, Alt+Enter", "fullscreen on / off"},
    {"M", "sound off / on"},
    {"-, =", "volume down / up"},
};

// Laid out at column 7: "  143" is five characters and gets two spaces of padding.
constexpr HelpEntry kExitStatuses[] = {
    {"0", "the run ended: frame count reached, window closed or program exited"},
    {"1", "the machine stopped on a program fault (the message says what and where)"},
    {"2", "bad usage, no display for a window, or a file that cannot be read, used or written"},
    {"130", "stopped by Ctrl-C (SIGINT); a run without a window stops at the next frame and finishes its PNG, "
            "WAV and video files up to there"},
    {"143", "stopped by SIGTERM, in the same way; a second signal ends corvane at once, removing unfinished files"},
    {"129", "ended at once by SIGHUP, as by a second signal"},
    {"131", "ended at once by SIGQUIT, in the same way"},
};

// Commands that fit the narrowest help (50 columns), each with what it does.
constexpr HelpEntry kExamples[] = {
    {"corvane", "the demo in a window, with its sound"},
    {"corvane --frames 3000 --record demo.mkv", "its first 60 s as a lossless video, without a window"},
    {"corvane --frames 100 --png out --png-frames 89", "TV frame 89, the flash, as out/frame_00089.png"},
};

// What each option's value is, for the message when it is missing.
const std::map<std::string, std::string> kNeeds = {
    {"--frames", "a number of frames, such as --frames 500"},
    {"--region", "pal or ntsc"},
    {"--aspect", "4:3 or square"},
    {"--scale", "a percentage from 25 to 800"},
    {"--volume", "a percentage from 0 to 100"},
    {"--shot-dir", "a directory name"},
    {"--wav", "a file name"},
    {"--png", "a directory name"},
    {"--png-frames", "a list of frames, such as 1,89-91,200"},
    {"--record", "a file name ending in .mkv or .mp4"},
    {"--scene", "a .3ds file name"},
    {"--module", "a .mod file name"},
    {"--banner", "an IIF1 or PNG file name"},
    {"--flash", "an IIF1 or PNG file name"},
    {"--host", "a directory name"},
    {"--elf", "a console executable's file name"},
    {"--trace", "a file name"},
    {"--trace-frames", "a range of fields, such as 1-10"},
    {"--profile", "a file name"},
};

// Unsigned decimal without sign, spaces or overflow.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // from_chars on an unsigned type takes no sign and no leading space, and reports a value above
  // 2^64-1 as an error; the end check refuses trailing text. So "500" passes, while "+5", " 5",
  // "5x" and "-1" fail.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The raw strings of the command line, before their meaning is checked.
struct Raw {
  // The defaults are kept as text so that check converts them exactly as it converts typed values;
  // frames has no default, because it is read only when given.
  std::string frames, region = "pal", png_frames, aspect = "4:3", scale = "150", volume = "100";
  std::string trace_frames;
  bool fast = false, paced = false;
  // Set from CLI11's counts after parsing, because the strings alone cannot tell a given value
  // from a default.
  bool frames_given = false, png_frames_given = false, trace_frames_given = false;
};

// Binds each option either straight to an Options field or, where its text needs checking, to a
// Raw string. Both parsing and the help build their App here, so the order of these calls is the
// order of --help.
void build(CLI::App& app, Options& o, Raw& raw) {
  // Called without a name, it removes CLI11's own help option, so -h and --help are not among
  // get_options and never reach CLI11's parser.
  app.set_help_flag();  // --help is found anywhere on the line before parsing
  // Each group heads the options added after it in --help.
  app.option_defaults()->group("Run");
  app.add_option("--frames", raw.frames, "stop after N TV frames (default with a window: until it closes)")
      ->type_name("N");
  app.add_option("--region", raw.region, "console region: pal (50 Hz, 640x512) or ntsc (59.94 Hz, 640x448)")
      ->type_name("pal|ntsc");
  app.add_flag("--fast", raw.fast, "run as fast as the machine goes (default without a window)");
  app.add_flag("--paced", raw.paced, "run in step with the wall clock (default with a window)");
  app.add_flag("--headless", o.headless, "no window (needs --frames)");
  app.add_option("--elf", o.elf,
                 "run a console executable (the demo built for the console) instruction by instruction in place "
                 "of the built-in program")
      ->type_name("FILE");

  app.option_defaults()->group("Picture");
  app.add_option("--aspect", raw.aspect,
                 "4:3 (default): the shape a TV gives the picture. square: each of the console's pixels as a "
                 "square, so the picture is a little narrower (PAL) or wider (NTSC) than on a TV")
      ->type_name("4:3|square");
  app.add_flag("--integer-scale", o.integer_scale, "scale the picture by whole multiples only (crisp pixels)");
  app.add_option("--scale", raw.scale, "initial window height relative to the picture (default: 150)")
      ->type_name("PERCENT");
  app.add_flag("--fullscreen", o.fullscreen, "start in fullscreen");
  app.add_option("--shot-dir", o.shot_dir, "directory for F12 screenshots, made if its parent exists (default: screenshots)")
      ->type_name("DIR");

  app.option_defaults()->group("Sound");
  app.add_flag("--mute", o.mute, "start with the window's sound muted (M)");
  app.add_option("--volume", raw.volume, "the window's sound volume (default: 100; - and = change it)")
      ->type_name("PERCENT");
  app.add_option("--wav", o.wav, "write the machine's sound as a 48 kHz stereo WAV file (runs headless, needs --frames)")
      ->type_name("FILE");

  app.option_defaults()->group("Capture");
  app.add_option("--png", o.png_dir, "write TV frames as DIR/frame_NNNNN.png (runs headless, needs --frames)")
      ->type_name("DIR");
  app.add_option("--png-frames", raw.png_frames, "frames to write, e.g. 1,89-91,200 (default: every frame)")
      ->type_name("LIST");
  app.add_option("--record", o.record,
                 "video of the run with its sound through ffmpeg: .mkv lossless (FFV1, FLAC), .mp4 H.264 "
                 "and AAC at 4:3 (runs headless, needs --frames)")
      ->type_name("FILE");

  app.option_defaults()->group("For console programmers");
  app.add_option("--trace", o.trace,
                 "write a Chrome trace of the run in machine time (vertical blanks, DMA, GS work, SIF and RPC, IOP "
                 "services); open it in Perfetto or chrome://tracing")
      ->type_name("FILE");
  app.add_option("--trace-frames", raw.trace_frames,
                 "the fields the trace covers (default: 1-10); field k ends at vertical blank k")
      ->type_name("A-B");
  // With expected(0, 1) a value can only be attached with '='. check_words treats a bare --profile
  // as a flag, so in "--profile out.csv" the word out.csv is refused as not an option.
  app.add_option("--profile", o.profile_csv,
                 "print the board's figures per field at the end of the run (kernel calls, DMA, GS primitives and "
                 "pixels); --profile=FILE writes them as CSV")
      ->expected(0, 1)
      ->type_name("[=FILE]");

  app.option_defaults()->group("Assets");
  app.add_option("--scene", o.scene, "3D Studio file shown in place of the built-in scene")
      ->type_name("FILE.3ds");
  app.add_flag("--scene-fit", o.scene_fit,
               "centre the --scene file's model and scale it to fill the middle of the screen (a preview of a "
               "model made at another scale)");
  app.add_option("--module", o.module, "Protracker module played in place of the built-in song")
      ->type_name("FILE.mod");
  app.add_option("--banner", o.banner,
                 "picture drawn at its own size at the top of the screen: an IIF1 file or a PNG file; the TV "
                 "shows each of its rows on two lines, so draw it at half height (iifconv --square-pixels "
                 "halves a picture)")
      ->type_name("FILE");
  app.add_option("--flash", o.flash, "picture flashed over the whole screen: an IIF1 file or a PNG file")
      ->type_name("FILE");
  app.add_option("--host", o.host_dir,
                 "folder the IOP's host0: device serves, with the sound modules (default: CORVANE_HOST, else "
                 "host0/ beside corvane, else the source tree's machine/iop/host0/)")
      ->type_name("DIR");
}

// Checks what the options mean together; returns an error or "".
std::string check(Options& o, const Raw& raw) {
  // Parsed only when given; 0 is refused so that frames == 0 keeps meaning a window run with no
  // end.
  if (raw.frames_given && (!parse_number(raw.frames, o.frames) || o.frames == 0))
    return "--frames takes a whole number of frames from 1, not '" + raw.frames + "'";
  // Written in capitals too, as the regions are usually named.
  std::string region = raw.region;
  // Goes through unsigned char, as std::tolower needs for bytes above 127. "PAL" and "Ntsc" both
  // pass, and a refusal quotes the text as it was typed.
  std::transform(region.begin(), region.end(), region.begin(), [](unsigned char c) { return std::tolower(c); });
  if (region == "pal")
    o.region = machine::Region::pal;
  else if (region == "ntsc")
    o.region = machine::Region::ntsc;
  else
    return "--region takes pal or ntsc, not '" + raw.region + "'";
  // With neither flag set, o.pacing stays empty.
  if (raw.fast && raw.paced) return "--fast and --paced exclude each other";
  if (raw.fast) o.pacing = machine::Pacing::fast;
  if (raw.paced) o.pacing = machine::Pacing::paced;

  // Compared exactly as typed, unlike the region: "Square" is refused.
  if (raw.aspect == "4:3")
    o.aspect = Aspect::tv;
  else if (raw.aspect == "square")
    o.aspect = Aspect::square;
  else
    return "--aspect takes 4:3 or square, not '" + raw.aspect + "'";
  std::uint64_t scale = 0;
  // parse_number refuses "150%" and "-5", and the bounds keep the value well within int for the
  // cast below.
  if (!parse_number(raw.scale, scale) || scale < 25 || scale > 800)
    return "--scale takes a percentage from 25 to 800, not '" + raw.scale + "'";
  o.scale_percent = static_cast<int>(scale);
  std::uint64_t volume = 0;
  if (!parse_number(raw.volume, volume) || volume > 100)
    return "--volume takes a percentage from 0 to 100, not '" + raw.volume + "'";
  o.volume = static_cast<int>(volume);

  if (o.scene_fit && o.scene.empty()) return "--scene-fit resizes the --scene FILE, which is missing";
  // A console executable carries its assets inside it.
  if (!o.elf.empty())
    for (const auto& [name, value] : {std::pair{"--scene", &o.scene}, std::pair{"--module", &o.module},
                                      std::pair{"--banner", &o.banner}, std::pair{"--flash", &o.flash}})
      if (!value->empty()) return std::string(name) + " replaces a built-in asset, which --elf FILE carries inside it";
  // Decided from the name alone, since video_format is given nothing else.
  if (!o.record.empty() && video_format(o.record) == VideoFormat::none)
    return "--record writes .mkv (lossless) or .mp4 (H.264) files, not '" + o.record + "'";

  // Any PNG, video or WAV output makes the run headless even without --headless. So "--wav a.wav"
  // on its own is refused with "writing frames needs --frames N".
  if (o.captures()) o.headless = true;
  if (o.headless && o.frames == 0)
    return o.captures() ? "writing frames needs --frames N" : "running without a window needs --frames N";
  if (raw.trace_frames_given) {
    if (o.trace.empty()) return "--trace-frames chooses fields for --trace FILE, which is missing";
    std::vector<FrameRange> ranges;
    // A window run without --frames has no last field, so any range up to UINT64_MAX is accepted.
    std::string error = parse_frame_list(raw.trace_frames, o.frames ? o.frames : UINT64_MAX, ranges);
    // parse_frame_list either adds at least one range or returns an error, so front() below always
    // has a range to read. "1-5,8" is refused here.
    if (error.empty() && ranges.size() != 1) error = "'" + raw.trace_frames + "' is more than one range";
    if (!error.empty()) return "--trace-frames: " + error;
    o.trace_fields = ranges.front();
  } else if (o.frames && o.frames < o.trace_fields.last) {
    o.trace_fields.last = o.frames;
  }
  if (raw.png_frames_given) {
    if (o.png_dir.empty()) return "--png-frames chooses frames for --png DIR, which is missing";
    // o.frames is at least 1 here, because a PNG directory makes the run headless and a headless
    // run without --frames was refused above.
    std::string error = parse_frame_list(raw.png_frames, o.frames, o.png_frames);
    if (!error.empty()) return "--png-frames: " + error;
  }
  return {};
}

}  // namespace

// Splits the text at commas and reads each item as N or A-B, appending to ranges without clearing
// it first; overlapping or repeated ranges are kept. With last_frame 100, "1,89-91" gives {1,1}
// and {89,91}, while "5-3", "0", "1,,2", a trailing comma and "95-120" are refused.
std::string parse_frame_list(const std::string& text, std::uint64_t last_frame, std::vector<FrameRange>& ranges) {
  std::string_view rest = text;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    std::size_t dash = item.find('-');
    FrameRange r;
    // A single number sets last to first inside the expression, through the comma operator, giving
    // the range N-N. In "1--2" the second part, "-2", fails parse_number.
    bool ok = dash == std::string_view::npos
                  ? parse_number(item, r.first) && (r.last = r.first, true)
                  : parse_number(item.substr(0, dash), r.first) && parse_number(item.substr(dash + 1), r.last);
    if (!ok || r.first == 0 || r.last < r.first)
      return "'" + std::string(item) + "' is not a frame number from 1 or a range such as 89-91";
    if (r.last > last_frame)
      return "frame " + std::to_string(r.last) + " is past the run's last frame " + std::to_string(last_frame);
    ranges.push_back(r);
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

// An empty list, which is the Options default, stands for every frame; otherwise the inclusive
// ranges are searched one by one.
bool frame_listed(const std::vector<FrameRange>& ranges, std::uint64_t frame) {
  if (ranges.empty()) return true;
  for (const FrameRange& r : ranges)
    if (frame >= r.first && frame <= r.last) return true;
  return false;
}

namespace {

// Edits (insert, delete or change one letter) that turn a into b.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // A single row of the Levenshtein table: before pass i, row[j] holds the distance from the first
  // i-1 letters of a to the first j letters of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      // The three choices are delete from a, insert into a, or change one letter, which costs
      // nothing when the letters match; "frame" to "frames" costs 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool takes_no_value(const CLI::Option* option) { return option->get_expected_max() == 0; }

std::string long_name(const CLI::Option* option) { return "--" + option->get_lnames().front(); }

// " (did you mean --frames?)" for a near miss, or "".
std::string suggestion(const CLI::App& app, const std::string& word) {
  // Leading dashes are dropped, so "-frams" and "--frams" are both compared as "frams".
  const std::size_t letters = word.find_first_not_of('-');
  if (letters == std::string::npos) return "";  // dashes alone resemble every option equally
  std::string typed = word.substr(letters);
  std::string best;
  // Only a strictly smaller distance replaces the best, so a suggestion is at most two edits away,
  // and on a tie the option built first wins.
  std::size_t best_distance = 3;  // at most two edits away
  for (const CLI::Option* option : app.get_options()) {
    std::string name = option->get_lnames().front();
    std::size_t d = edit_distance(typed, name);
    // A typed prefix of three letters or more counts as one edit: "--tra" suggests --trace, which
    // is found before --trace-frames.
    if (typed.size() >= 3 && name.starts_with(typed)) d = std::min<std::size_t>(d, 1);
    if (d < best_distance) best_distance = d, best = "--" + name;
  }
  // --help and --version are not among the App's options, so they are compared here; extra + 2
  // skips their dashes.
  for (const char* extra : {"--help", "--version"})
    if (edit_distance(typed, extra + 2) < best_distance) best_distance = edit_distance(typed, extra + 2), best = extra;
  return best.empty() ? "" : ": did you mean " + best + "?";
}

// A dash followed only by digits, such as "-5", is read as a value rather than as an option word.
bool negative_number(const std::string& w) {
  return w.size() > 1 && w[0] == '-' && std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the words as options and values before CLI11 does, so that every
// mistake gets a message in the user's terms: a word that is no option,
// an option without its value (the next word is an option), a value given
// to a flag, an option given twice. A value that starts with '-' must be
// written --option=value.
std::string check_words(const CLI::App& app, int argc, char** argv) {
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Each value is skipped together with its option, so every word met here must be an option; a
    // stray value, a lone dash or "-5" is out of place.
    if (word.size() < 2 || word[0] != '-' || negative_number(word))
      return "'" + word + "' is not an option; a value follows its option, as in --frames 500";
    std::size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
    std::string name = word.substr(0, equals);
    // --help and --version act alone; written with a value they are only
    // met here (parse_command_line looks for the bare words).
    if ((name == "--help" || name == "--version") && equals != std::string::npos) return name + " takes no value";
    // Single-dash words and a bare "--" are never looked up, so they are reported as unknown
    // options.
    const CLI::Option* option = word.starts_with("--") && name.size() > 2 ? app.get_option_no_throw(name) : nullptr;
    // "--=x" names no option at all: the whole word is quoted.
    if (!option) return "unknown option " + (name == "--" ? word : name) + suggestion(app, name);
    // Flags, and --profile written without '=', take no following word and are not recorded in
    // seen, so they may be repeated.
    if (takes_no_value(option) || (name == "--profile" && equals == std::string::npos)) {
      if (equals != std::string::npos) return name + " takes no value";
      continue;
    }
    if (!seen.insert(name).second) return name + " is given twice";
    auto needs = kNeeds.find(name);
    std::string what = needs != kNeeds.end() ? needs->second : option->get_type_name();
    if (equals != std::string::npos) {
      if (equals + 1 == word.size()) return name + " needs " + what + ", not ''";
      continue;
    }
    if (i + 1 == argc) return name + " needs " + what;
    std::string next = argv[i + 1];
    // A next word that looks like an option is taken as a missing value: "--region --fast" asks
    // for pal or ntsc, while "--frames -5" goes on as a value.
    if (next.size() > 1 && next[0] == '-' && !negative_number(next))
      return name + " needs " + what + ", not the option " + next + "; write " + name +
             "=VALUE for a value that starts with -";
    ++i;
  }
  return {};
}

// The text wrapped into lines of at most `width` columns; lines after the
// first start with `indent` spaces.
std::string wrap(const std::string& text, std::size_t indent, std::size_t width) {
  // Reading with >> splits at any whitespace, so runs of spaces and newlines in the text collapse
  // to a single space.
  std::istringstream words(text);
  std::string out, line, word;
  while (words >> word) {
    // The first line is also measured from indent, since callers have already padded the left
    // column to it; a word longer than the width stays whole on a line of its own.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line + "\n";
}

int terminal_width() {
  winsize size{};
  // Falls back to 80 when standard output is not a terminal, when the ioctl fails, or when it
  // reports zero columns.
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string help_text(int width) {
  if (width <= 0) width = terminal_width();
  // Clamped, so a 200-column terminal wraps at 100 and a 40-column one at 50.
  const std::size_t columns = static_cast<std::size_t>(std::clamp(width, 50, 100));
  constexpr std::size_t kDescriptionColumn = 24;
  // A throwaway App filled by build, so the listing follows the same options and groups as parsing
  // does.
  CLI::App app;
  Options o;
  Raw raw;
  build(app, o, raw);

  std::string text = "Usage: corvane [OPTION]...\n" + wrap(kAbout, 0, columns);
  std::string group;
  for (const CLI::Option* option : app.get_options()) {
    // A header is written whenever the group changes; build sets each group once, before its
    // options, so each header appears once.
    if (option->get_group() != group) text += "\n" + (group = option->get_group()) + ":\n";
    std::string left = "  " + long_name(option);
    // A type name in brackets joins the option name without a space, as in "--profile[=FILE]".
    if (!takes_no_value(option)) left += (option->get_type_name()[0] == '[' ? "" : " ") + option->get_type_name();
    // Descriptions start at column 24, and a left part that would leave fewer than two spaces
    // before that column goes on its own line. "  --aspect 4:3|square" is 21 characters long and
    // gets 3 spaces of padding.
    left = left.size() + 2 > kDescriptionColumn ? left + "\n" + std::string(kDescriptionColumn, ' ')
                                                 : left + std::string(kDescriptionColumn - left.size(), ' ');
    text += left + wrap(option->get_description(), kDescriptionColumn, columns);
  }
  auto section = [&](const char* title, std::span<const HelpEntry> entries, std::size_t column) {
    text += std::string("\n") + title + ":\n";
    for (const HelpEntry& e : entries) {
      std::string left = std::string("  ") + e.left;
      text += left + std::string(column - left.size(), ' ') + wrap(e.text, column, columns);
    }
  };
  section("Keys (window)", kKeys, 20);
  section("Exit status", kExitStatuses, 7);
  text += "\nExamples:\n";
  for (const HelpEntry& e : kExamples) text += std::string("  ") + e.left + "\n      " + wrap(e.text, 6, columns);
  return text;
}

std::string version_text() { return kVersion; }

// The help and version words are looked for before anything else, so "--frobnicate --help" prints
// the help, and both flags can be set at once.
ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine result;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) result.help = true;
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) result.version = true;
  }
  if (result.help || result.version) return result;
  CLI::App app{"corvane", "corvane"};
  Options o;
  Raw raw;
  build(app, o, raw);
  // check_words runs first so that most mistakes get the program's own message; CLI11's message is
  // used only for what it still refuses.
  result.error = check_words(app, argc, argv);
  if (!result.error.empty()) return result;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    result.error = e.what();
    return result;
  }
  // An empty value (--wav '' or --frames=) is a mistake, never the default.
  for (const CLI::Option* option : app.get_options())
    if (!takes_no_value(option) && long_name(option) != "--profile" && option->count() &&
        option->as<std::string>().empty()) {
      auto needs = kNeeds.find(long_name(option));
      return ParsedCommandLine{{}, false, false, long_name(option) + " needs " + needs->second + ", not ''"};
    }
  raw.frames_given = app.count("--frames") > 0;
  raw.png_frames_given = app.count("--png-frames") > 0;
  raw.trace_frames_given = app.count("--trace-frames") > 0;
  // Set by the bare word and by =FILE alike; only =FILE fills profile_csv.
  o.profile = app.count("--profile") > 0;
  result.error = check(o, raw);
  if (result.error.empty()) result.options = o;
  return result;
}
