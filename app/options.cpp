#include "app/options.h"

#include <charconv>

const char* const kUsage =
    "usage: corvane [options]\n"
    "  --frames N         stop after N TV frames (default: run until the window closes)\n"
    "  --region pal|ntsc  console region: the boot ROM's region letter (default: pal)\n"
    "  --png DIR          write the TV frames as PNG files into DIR (runs headless)\n"
    "  --png-frames LIST  frames to write, e.g. 1,89-91,200 (default: every frame)\n"
    "  --headless         no window\n"
    "  --fast | --paced   run as fast as possible, or in step with the wall clock\n"
    "                     (default: paced with a window, fast without)\n"
    "  --scale PERCENT    window size relative to 640x512 (default: 150)\n";

namespace {

bool parse_number(const std::string& s, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

bool parse_frame_list(const std::string& text, std::set<std::uint64_t>& frames) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    std::size_t dash = item.find('-');
    std::uint64_t lo, hi;
    if (dash == std::string::npos) {
      if (!parse_number(item, lo)) return false;
      hi = lo;
    } else if (!parse_number(item.substr(0, dash), lo) || !parse_number(item.substr(dash + 1), hi) || hi < lo ||
               hi - lo > 1'000'000) {
      return false;
    }
    for (std::uint64_t f = lo; f <= hi; ++f) frames.insert(f);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  auto fail = [&error](std::string message) -> std::optional<Options> {
    error = std::move(message);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--frames") {
      if (!value(v)) return std::nullopt;
      if (!parse_number(v, o.frames)) return fail("bad --frames " + v);
    } else if (arg == "--region") {
      if (!value(v)) return std::nullopt;
      if (v == "pal")
        o.region = machine::Region::pal;
      else if (v == "ntsc")
        o.region = machine::Region::ntsc;
      else
        return fail("--region takes pal or ntsc");
    } else if (arg == "--png") {
      if (!value(o.png_dir)) return std::nullopt;
      o.headless = true;
    } else if (arg == "--png-frames") {
      if (!value(v)) return std::nullopt;
      if (!parse_frame_list(v, o.png_frames)) return fail("bad --png-frames " + v);
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--fast") {
      o.pacing = machine::Pacing::fast;
    } else if (arg == "--paced") {
      o.pacing = machine::Pacing::paced;
    } else if (arg == "--scale") {
      std::uint64_t s;
      if (!value(v)) return std::nullopt;
      if (!parse_number(v, s) || s < 25 || s > 800) return fail("bad --scale " + v);
      o.scale_percent = static_cast<int>(s);
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (o.headless && o.frames == 0) return fail("running without a window needs --frames N");
  return o;
}
