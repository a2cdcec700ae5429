// The page's side of the machine: the demo runs in slices that the page's
// JavaScript (web/corvane.js) asks for, a number of fields at a time, and
// reads the picture, the sound and the hashes back from wasm memory.
//
// The machine runs single-threaded (no GS or sound thread) and as fast as
// it can; the page paces it by the sound card, as the window does.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/asset_files.h"
#include "app/image_files.h"
#include "app/scene_fit.h"
#include "machine/asset_slots/asset_slots.h"
#include "demo/startup.h"
#include "web/fiber_slices.h"
#include "machine/machine.h"
#include "machine/sinks/audio_sink.h"
#include "machine/sinks/golden_hash.h"
#include "web/decoded_png.h"

namespace {

// Takes each slice's last picture, the fields' sound and the hashes, and
// pauses the run when the slice's fields are done.
class PageSink : public machine::FrameSink, public machine::AudioSink {
 public:
  bool wants(std::uint64_t frame) const override { return frame == slice_end || frame == hash_frame; }
  void show(std::uint64_t frame, const machine::TvPicture& p) override {
    if (frame == hash_frame) frame_hash = machine::hash_text(machine::picture_hash(p));
    if (frame == slice_end) take(frame, p);
    if (!heard) field_done(frame);
  }
  void take(std::uint64_t frame, const machine::TvPicture& p) {
    width = p.width;
    height = p.height;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    rgba.resize(n * 4);
    // Little-endian words: R G B A in memory, as ImageData takes them.
    auto* out = reinterpret_cast<std::uint32_t*>(rgba.data());
    const std::uint8_t* in = p.rgb.data();
    for (std::size_t i = 0; i < n; ++i, in += 3)
      out[i] = in[0] | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | 0xff000000u;
    picture_frame = frame;
  }
  void play(std::uint64_t field, std::span<const std::int16_t> samples) override {
    if (keep_sound) sound.insert(sound.end(), samples.begin(), samples.end());
    if (!sound_hasher.complete()) {
      sound_hasher.add(samples);
      if (sound_hasher.complete()) sound_hash = machine::hash_text(sound_hasher.value());
    }
    field_done(field);
  }
  // The field's picture and sound (if heard) are out: a slice may end.
  void field_done(std::uint64_t field) {
    last_field = field;
    if (stop_asked) machine::Machine::current().stop(machine::StopKind::closed);
    if (field >= slice_end) machine::pause_slice();
  }

  std::uint64_t last_field = 0, slice_end = 0, hash_frame = 0, picture_frame = 0;
  bool keep_sound = true, stop_asked = false;
  bool heard = true;  // an audio sink: fields end in play()
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // 4-byte aligned (the allocator's alignment)
  std::vector<std::int16_t> sound;
  machine::SoundHash sound_hasher;
  std::string frame_hash, sound_hash;
};

struct Run {
  machine::Region region = machine::Region::pal;
  PageSink sink;
  machine::RunResult result;
  bool running = false;
  bool sound = true;
};
std::unique_ptr<Run> g_run;
std::string g_message;

void run_body() {
  machine::Config config;
  config.region = g_run->region;
  config.pacing = machine::Pacing::fast;
  config.gs_thread = false;
  config.sound_thread = false;
  config.program_args = {"host0:corvane.elf"};
  config.host_dir = "/host";
  machine::Machine m(config);
  m.add_sink(&g_run->sink);
  if (g_run->sound) m.add_audio_sink(&g_run->sink);
  g_run->result = m.boot(crt0_start);
}

// What corvane's --scene (with --scene-fit), --module, --banner and
// --flash do with a file given for the slot; square_pixels: a PNG picture's
// rows are averaged in pairs first, as iifconv to-iif --square-pixels does.
AssetRules asset_rules(const std::string& slot, const char* region, int scene_fit, int square_pixels) {
  if (slot == "scene") return {nullptr, scene_rejection, scene_fit ? fit_scene : nullptr, nullptr};
  if (slot == "module") return {nullptr, module_rejection, nullptr, module_shortfall};
  const auto convert = square_pixels ? square_png_to_iif : png_to_iif;
  if (slot == "banner")
    return {convert,
            banner_rejection(std::strcmp(region, "ntsc") == 0 ? machine::Region::ntsc : machine::Region::pal), nullptr,
            nullptr};
  return {convert, flash_rejection, nullptr, nullptr};
}

}  // namespace

DecodedPng& decoded_png() {
  static DecodedPng png;
  return png;
}

extern "C" {

// A new run of the demo in the region ("pal" or "ntsc"); hash_frame: the
// frame whose picture hash web_frame_hash gives (0: none); sound: 0 when
// nobody hears the run, which then renders no sound (as corvane headless
// without --wav). An earlier run must have ended (web_stop, then web_run
// until it returns).
EMSCRIPTEN_KEEPALIVE void web_start(const char* region, double hash_frame, int sound) {
  g_run = std::make_unique<Run>();
  g_run->sound = sound != 0;
  g_run->sink.heard = g_run->sound;
  g_run->region = std::strcmp(region, "ntsc") == 0 ? machine::Region::ntsc : machine::Region::pal;
  g_run->sink.hash_frame = static_cast<std::uint64_t>(hash_frame);
  g_run->running = true;
  machine::start_slices(run_body);
}

// Runs the demo until frame `until` has ended (its picture and its sound
// are then ready), or the run ends. Returns nothing: check web_running.
EMSCRIPTEN_KEEPALIVE void web_run(double until) {
  if (!g_run || !g_run->running) return;
  g_run->sink.slice_end = static_cast<std::uint64_t>(until);
  g_run->running = machine::run_slice();
}

// Asks the run to stop at the end of the next field.
EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (g_run) g_run->sink.stop_asked = true;
}

EMSCRIPTEN_KEEPALIVE int web_running() { return g_run && g_run->running; }
EMSCRIPTEN_KEEPALIVE double web_frame() { return g_run ? static_cast<double>(g_run->sink.last_field) : 0; }
// "" while running or after a stop asked for; why the run ended otherwise.
EMSCRIPTEN_KEEPALIVE const char* web_end_message() {
  g_message.clear();
  if (!g_run || g_run->running || g_run->sink.stop_asked) return g_message.c_str();
  const machine::RunResult& r = g_run->result;
  if (r.kind == machine::StopKind::fault)
    g_message = "the machine stopped on a program fault after " + std::to_string(r.frames) + " frames: " + r.message;
  else
    g_message = "the program ended after " + std::to_string(r.frames) + " frames";
  return g_message.c_str();
}

// The last slice's picture: RGBA, web_picture_width x web_picture_height.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_picture() { return g_run ? g_run->sink.rgba.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE int web_picture_width() { return g_run ? g_run->sink.width : 0; }
EMSCRIPTEN_KEEPALIVE int web_picture_height() { return g_run ? g_run->sink.height : 0; }
EMSCRIPTEN_KEEPALIVE double web_picture_frame() { return g_run ? static_cast<double>(g_run->sink.picture_frame) : 0; }

// The sound made since the last web_sound_clear: 48 kHz stereo, 16-bit,
// interleaved, web_sound_values values. Off: no sound is kept (fast runs).
EMSCRIPTEN_KEEPALIVE const std::int16_t* web_sound() { return g_run ? g_run->sink.sound.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE int web_sound_values() { return g_run ? static_cast<int>(g_run->sink.sound.size()) : 0; }
EMSCRIPTEN_KEEPALIVE void web_sound_clear() {
  if (g_run) g_run->sink.sound.clear();
}
EMSCRIPTEN_KEEPALIVE void web_keep_sound(int on) {
  if (g_run) g_run->sink.keep_sound = on != 0;
}

// The hashes of tests/golden/frames.txt, "" until known.
EMSCRIPTEN_KEEPALIVE const char* web_frame_hash() { return g_run ? g_run->sink.frame_hash.c_str() : ""; }
EMSCRIPTEN_KEEPALIVE const char* web_sound_hash() { return g_run ? g_run->sink.sound_hash.c_str() : ""; }

// The pixels of the PNG file that web_use_file is about to read (RGBA,
// copied from rgba); width 0 when the browser could not decode it.
EMSCRIPTEN_KEEPALIVE void web_decoded_png(int width, int height, const std::uint8_t* rgba) {
  DecodedPng& png = decoded_png();
  png.width = static_cast<std::uint32_t>(width);
  png.height = static_cast<std::uint32_t>(height);
  png.rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
}

// Why the file at path (in the page's file system) cannot be the asset
// slot ("scene", "module", "banner" or "flash"), checked as corvane --scene
// and friends check it, or "": the command line's message. The run going
// on, if any, is not touched. A PNG file's pixels stay for web_use_file.
EMSCRIPTEN_KEEPALIVE const char* web_check_file(const char* slot, const char* path, const char* region, int scene_fit,
                                                int square_pixels) {
  g_message = asset_file_problem(slot, path, asset_rules(slot, region, scene_fit, square_pixels));
  if (!g_message.empty()) decoded_png() = {};
  return g_message.c_str();
}

// Uses the file at path as the asset slot of the next run, checked as
// web_check_file checks it; scene_fit as --scene-fit, square_pixels as
// iifconv's --square-pixels. Returns "" or the command line's message. No
// run may be going on.
EMSCRIPTEN_KEEPALIVE const char* web_use_file(const char* slot, const char* path, const char* region, int scene_fit,
                                              int square_pixels) {
  g_message = use_asset_file(slot, path, asset_rules(slot, region, scene_fit, square_pixels));
  decoded_png() = {};
  return g_message.c_str();
}

// The demo's own assets in every slot again. No run may be going on.
EMSCRIPTEN_KEEPALIVE void web_use_built_in_assets() { asset_restore_all(); }

}  // extern "C"

int main() {
  std::printf("corvane: the page's machine is ready\n");
  return 0;
}
