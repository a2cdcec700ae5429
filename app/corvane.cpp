// corvane: boots the machine and runs the demo, in a window or headless.
#include <cstdio>
#include <memory>

#include "app/asset_files.h"
#include "app/image_files.h"
#include "app/options.h"
#include "app/png_output.h"
#include "app/progress.h"
#include "app/recorder.h"
#include "app/wav_output.h"
#include "app/window.h"
#include "demo/startup.h"
#include "machine/iop/mod_player.h"
#include "machine/machine.h"

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
  return kExitBadUsage;
}

}  // namespace

int main(int argc, char** argv) {
  ParsedCommandLine command = parse_command_line(argc, argv);
  if (command.help) {
    std::fputs(help_text().c_str(), stdout);
    return kExitDone;
  }
  if (!command.options) return refuse(command.error + " (corvane --help lists the options)");
  const Options& options = *command.options;

  // Everything that can be refused is refused before the machine boots.
  std::string ffmpeg;
  if (!options.record.empty()) {
    ffmpeg = find_ffmpeg();
    if (ffmpeg.empty()) return refuse("--record needs the ffmpeg program, which is not installed");
  }
  struct AssetFile {
    const std::string& path;
    const char* slot;
    AssetRules rules;
  } asset_files[] = {
      {options.scene, "scene", {nullptr, scene_rejection, options.scene_fit ? fit_to_built_in_scene : nullptr}},
      {options.module, "module", {nullptr, module_rejection, nullptr}},
      {options.banner, "banner", {png_to_iif, banner_rejection, nullptr}},
      {options.flash, "flash", {png_to_iif, flash_rejection, nullptr}},
  };
  for (const AssetFile& a : asset_files) {
    if (a.path.empty()) continue;
    std::string error = use_asset_file(a.slot, a.path, a.rules);
    if (!error.empty()) return refuse(error);
  }
  std::unique_ptr<Window> window;
  if (!options.headless) {
    std::string error;
    window = Window::open(options, error);
    if (!window) return refuse(error + ": use --png DIR --frames N to render frames as PNG files instead");
  }

  machine::Config config;
  config.region = options.region;
  config.frame_limit = options.frames;
  // A window keeps its own pace (it pauses and runs fast on keys).
  config.pacing = window ? machine::Pacing::fast : options.pacing.value_or(machine::Pacing::fast);
  config.program_args = {"host0:corvane.elf"};
  config.host_dir = options.host_dir;
  machine::Machine m(config);

  std::unique_ptr<PngOutput> png;
  if (!options.png_dir.empty()) {
    png = std::make_unique<PngOutput>(options.png_dir, options.png_frames);
    m.add_sink(png.get());
  }
  std::unique_ptr<Recorder> recorder;
  if (!options.record.empty()) {
    recorder = std::make_unique<Recorder>(ffmpeg, options.record, options.region);
    m.add_sink(recorder.get());
    m.add_audio_sink(recorder.get());
  }
  std::unique_ptr<WavOutput> wav;
  if (!options.wav.empty()) {
    wav = std::make_unique<WavOutput>(options.wav);
    if (!wav->error().empty()) return refuse("cannot write the sound: " + wav->error());
    m.add_audio_sink(wav.get());
  }
  std::unique_ptr<Progress> progress;
  if (!window) {
    progress = std::make_unique<Progress>(options.frames);
    m.add_sink(progress.get());
  }
  if (window) {
    m.add_sink(window.get());
    m.add_audio_sink(window.get());
  }

  machine::RunResult r = m.boot(crt0_start);
  progress.reset();
  std::string record_error = recorder ? recorder->finish() : "";
  if (wav) wav->close();
  if (r.kind == machine::StopKind::fault) {
    std::fprintf(stderr, "corvane: the machine stopped on a program fault after %llu frames: %s\n",
                 static_cast<unsigned long long>(r.frames), r.message.c_str());
    return kExitFault;
  }
  if (!r.unfinished_handshake.empty())
    std::fprintf(stderr, "corvane: the run ended after %llu frames, but %s\n",
                 static_cast<unsigned long long>(r.frames), r.unfinished_handshake.c_str());
  if (png && !png->error().empty()) return refuse("PNG output failed: " + png->error());
  if (!record_error.empty()) return refuse("recording failed: " + record_error);
  if (wav && !wav->error().empty()) return refuse("cannot write the sound: " + wav->error());
  if (png)
    std::printf("corvane: %llu frames; %llu PNG files in %s\n", static_cast<unsigned long long>(r.frames),
                static_cast<unsigned long long>(png->written()), options.png_dir.c_str());
  if (wav)
    std::printf("corvane: %.2f s of sound in %s\n", static_cast<double>(wav->frames()) / machine::ModPlayer::kRate,
                options.wav.c_str());
  if (recorder)
    std::printf("corvane: %llu frames recorded to %s\n", static_cast<unsigned long long>(recorder->frames()),
                options.record.c_str());
  return kExitDone;
}
