// The window and the output files, each made or refused under the user's
// name for it before the machine boots.
#include "app/output_files.h"
#include "app/run.h"

// Checks or opens each output the options ask for, in this order: window, PNG frames, video, WAV,
// then the profile's folder. The first refusal returns what refuse gives; nullopt lets the run go
// on.
std::optional<int> open_outputs(Run& run) {
  const Options& options = run.options;
  if (!options.headless) {
    // The screenshot directory is checked before the window opens, so a bad --shot-dir refuses the
    // run before any window appears.
    if (std::string why = check_writable_directory(options.shot_dir); !why.empty())
      return refuse("cannot write screenshots in " + options.shot_dir + ": " + why);
    std::string error;
    run.window = Window::open(options, error);
    if (!run.window) return refuse(error + ": use --png DIR --frames N to render frames as PNG files instead");
  }

  if (!options.png_dir.empty()) {
    std::string why = check_writable_directory(options.png_dir);
    // The PNG file check runs only once the directory itself is writable, so each refusal names a
    // single cause.
    if (why.empty()) why = check_png_files(options);
    if (!why.empty()) return refuse("cannot write PNG files in " + options.png_dir + ": " + why);
    run.png = std::make_unique<PngOutput>(options.png_dir, options.png_frames);
    // The lambda captures run.png by reference and reads the pointer each time the guard calls it;
    // the recorder and WAV watches below work the same way.
    run.guard.watch([&png = run.png] { return png->error(); });
  }
  if (!options.record.empty()) {
    if (std::string why = check_output_folder(options.record); !why.empty())
      return refuse("cannot write the recording " + options.record + ": " + why);
    run.recorder = std::make_unique<Recorder>(run.ffmpeg, options.record, options.region);
    // A failed start shows only in error(), so it is read straight after construction.
    if (!run.recorder->error().empty()) return refuse(run.recorder->error());
    run.guard.watch([&recorder = run.recorder] { return recorder->error(); });
  }
  if (!options.wav.empty()) {
    if (std::string why = check_output_folder(options.wav); !why.empty())
      return refuse("cannot write the sound " + options.wav + ": " + why);
    run.wav = std::make_unique<machine::WavSink>(options.wav);
    if (!run.wav->error().empty()) return refuse(run.wav->error());
    run.guard.watch([&wav = run.wav] { return wav->error(); });
    watch_unfinished(run.wav->temporary(), run.wav->destination());
  }
  // The profile's file is written at the end: its place is checked now.
  if (!options.profile_csv.empty())
    if (std::string why = check_output_folder(options.profile_csv); !why.empty())
      return refuse("cannot write the profile " + options.profile_csv + ": " + why);
  return std::nullopt;
}
