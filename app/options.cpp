#include "app/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstring>

#include "app/recorder.h"

namespace {

constexpr const char* kKeys =
    "Keys (window):\n"
    "  Esc, Q             quit\n"
    "  Space              pause / resume\n"
    "  .                  one frame forward while paused\n"
    "  F12                screenshot of the TV picture: frame_NNNNN.png in --shot-dir\n"
    "  Tab (held)         run as fast as the machine goes (silent meanwhile)\n"
    "  F11, Alt+Enter     fullscreen on / off\n"
    "  M                  sound off / on\n"
    "  -, =               volume down / up\n";

constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0  the run ended: frame count reached, window closed or program exited\n"
    "  1  the machine stopped on a program fault (the message says what and where)\n"
    "  2  bad usage, no display for a window, or a file that cannot be read,\n"
    "     used or written\n";

// Unsigned decimal without sign, spaces or overflow.
bool parse_number(std::string_view s, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The raw strings of the command line, before their meaning is checked.
struct Raw {
  std::string frames, region = "pal", png_frames, aspect = "4:3", scale = "150", volume = "100";
  bool fast = false, paced = false;
};

void build(CLI::App& app, Options& o, Raw& raw) {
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

  app.option_defaults()->group("Picture");
  app.add_option("--aspect", raw.aspect, "4:3 shows the picture as a TV does (default); square: one pixel, one pixel")
      ->type_name("4:3|square");
  app.add_flag("--integer-scale", o.integer_scale, "scale the picture by whole multiples only (crisp pixels)");
  app.add_option("--scale", raw.scale, "initial window height relative to the picture (default: 150)")
      ->type_name("PERCENT");
  app.add_flag("--fullscreen", o.fullscreen, "start in fullscreen");
  app.add_option("--shot-dir", o.shot_dir, "directory for F12 screenshots (default: the current directory)")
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

  app.option_defaults()->group("Assets");
  app.add_option("--scene", o.scene, "3D Studio file shown in place of the built-in scene")
      ->type_name("FILE.3ds");
  app.add_option("--module", o.module, "Protracker module played in place of the built-in song")
      ->type_name("FILE.mod");
  app.add_option("--banner", o.banner, "picture drawn at the top of the screen: an IIF1 file or a PNG file")
      ->type_name("FILE");
  app.add_option("--flash", o.flash, "picture flashed over the whole screen: an IIF1 file or a PNG file")
      ->type_name("FILE");
  app.add_flag("--scene-fit", o.scene_fit,
               "centre the --scene file's model and scale it to the built-in scene's size (a preview of a model "
               "made at another scale)");
}

// Checks what the options mean together; returns an error or "".
std::string check(Options& o, const Raw& raw) {
  if (!raw.frames.empty() && (!parse_number(raw.frames, o.frames) || o.frames == 0))
    return "--frames takes a whole number of frames from 1, not '" + raw.frames + "'";
  if (raw.region == "pal")
    o.region = machine::Region::pal;
  else if (raw.region == "ntsc")
    o.region = machine::Region::ntsc;
  else
    return "--region takes pal or ntsc, not '" + raw.region + "'";
  if (raw.fast && raw.paced) return "--fast and --paced exclude each other";
  if (raw.fast) o.pacing = machine::Pacing::fast;
  if (raw.paced) o.pacing = machine::Pacing::paced;

  if (raw.aspect == "4:3")
    o.aspect = Aspect::tv;
  else if (raw.aspect == "square")
    o.aspect = Aspect::square;
  else
    return "--aspect takes 4:3 or square, not '" + raw.aspect + "'";
  std::uint64_t scale = 0;
  if (!parse_number(raw.scale, scale) || scale < 25 || scale > 800)
    return "--scale takes a percentage from 25 to 800, not '" + raw.scale + "'";
  o.scale_percent = static_cast<int>(scale);
  std::uint64_t volume = 0;
  if (!parse_number(raw.volume, volume) || volume > 100)
    return "--volume takes a percentage from 0 to 100, not '" + raw.volume + "'";
  o.volume = static_cast<int>(volume);

  if (o.scene_fit && o.scene.empty()) return "--scene-fit resizes the --scene FILE, which is missing";
  if (!o.record.empty() && video_format(o.record) == VideoFormat::none)
    return "--record writes .mkv (lossless) or .mp4 (H.264) files, not '" + o.record + "'";

  if (o.captures()) o.headless = true;
  if (o.headless && o.frames == 0)
    return o.captures() ? "writing frames needs --frames N" : "running without a window needs --frames N";
  if (!raw.png_frames.empty()) {
    if (o.png_dir.empty()) return "--png-frames chooses frames for --png DIR, which is missing";
    std::string error = parse_frame_list(raw.png_frames, o.frames, o.png_frames);
    if (!error.empty()) return "--png-frames: " + error;
  }
  return {};
}

}  // namespace

std::string parse_frame_list(const std::string& text, std::uint64_t last_frame, std::vector<FrameRange>& ranges) {
  std::string_view rest = text;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    std::size_t dash = item.find('-');
    FrameRange r;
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

bool frame_listed(const std::vector<FrameRange>& ranges, std::uint64_t frame) {
  if (ranges.empty()) return true;
  for (const FrameRange& r : ranges)
    if (frame >= r.first && frame <= r.last) return true;
  return false;
}

std::string help_text() {
  CLI::App app{"corvane: the Corvane demo on a stand-in for its console. -h or --help anywhere prints this.",
               "corvane"};
  Options o;
  Raw raw;
  build(app, o, raw);
  return app.help() + kKeys + "\n" + kExitStatuses;
}

ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine result;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      result.help = true;
      return result;
    }
  CLI::App app{"corvane", "corvane"};
  Options o;
  Raw raw;
  build(app, o, raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    result.error = e.what();
    return result;
  }
  for (const char* name : {"--png", "--record", "--wav", "--scene", "--module", "--banner", "--flash", "--shot-dir"})
    if (app.count(name) && app.get_option(name)->as<std::string>().empty())
      return ParsedCommandLine{{}, false, std::string(name) + " needs a file or directory name, not ''"};
  result.error = check(o, raw);
  if (result.error.empty()) result.options = o;
  return result;
}
