// corvane: boots the machine and runs the demo, in a window or headless.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/asset_files.h"
#include "app/image_files.h"
#include "app/scene_fit.h"
#include "app/options.h"
#include "app/output_files.h"
#include "app/png_output.h"
#include "app/profile.h"
#include "app/progress.h"
#include "app/recorder.h"
#include "app/run_guard.h"
#include "app/trace_file.h"
#include "app/window.h"
#include "demo/startup.h"
#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/iop/mod_player.h"
#include "machine/machine.h"
#include "machine/sinks/output_file.h"
#include "machine/sinks/wav_sink.h"

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
  return kExitBadUsage;
}

// Why the folder given with --host cannot serve host0:, or "" (also when
// none was given: the machine then looks in its usual places).
std::string host_folder_problem(const std::string& dir) {
  struct stat info {};
  if (dir.empty()) return "";
  if (stat(dir.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (access(dir.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// True when path names the console executable of the build corvane was run
// from (build/ee/corvane.elf beside build/app/corvane) and it is not there.
bool is_missing_build_elf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path build = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  if (ec || fs::exists(path, ec)) return false;
  return fs::weakly_canonical(fs::absolute(path), ec) == fs::weakly_canonical(build / "ee" / "corvane.elf", ec);
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail like a full disk
  // instead of ending corvane with its files cut; so does a closed
  // standard output (corvane ... | true), which is said at the end.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  ParsedCommandLine command = parse_command_line(argc, argv);
  if (command.help || command.version) {
    std::fputs((command.help ? help_text() : version_text()).c_str(), stdout);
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
  if (std::string clash = output_clash(options); !clash.empty()) return refuse(clash);
  if (std::string why = host_folder_problem(options.host_dir); !why.empty())
    return refuse("cannot use " + options.host_dir + " as the host folder (--host): " + why);
  // A console executable is checked and loaded into its RAM before anything
  // else is made.
  std::unique_ptr<machine::EeRam> ram;
  machine::ElfImage image;
  if (!options.elf.empty()) {
    // Read as an asset is: a regular file, refused above the assets' size
    // limit before a byte is read (a console executable fills at most the
    // EE's 32 MiB).
    std::vector<std::uint8_t> file;
    std::string error = read_asset_file(options.elf, file);
    if (error.empty()) error = machine::parse_elf(file, image);
    if (!error.empty() && is_missing_build_elf(options.elf))
      error += " (the console executable of this build: scripts/build-ee.sh builds it)";
    if (!error.empty()) return refuse(options.elf + ": " + error);
    ram = std::make_unique<machine::EeRam>();
    machine::load_elf(file, image, *ram);
  }
  struct AssetFile {
    const std::string& path;
    const char* slot;
    AssetRules rules;
  } asset_files[] = {
      {options.scene, "scene", {nullptr, scene_rejection, options.scene_fit ? fit_scene : nullptr}},
      {options.module, "module", {nullptr, module_rejection, nullptr, module_shortfall}},
      {options.banner, "banner", {png_to_iif, banner_rejection(options.region), nullptr}},
      {options.flash, "flash", {png_to_iif, flash_rejection, nullptr}},
  };
  for (const AssetFile& a : asset_files) {
    if (a.path.empty()) continue;
    std::string error = use_asset_file(a.slot, a.path, a.rules);
    if (!error.empty()) return refuse(error);
  }
  std::unique_ptr<Window> window;
  if (!options.headless) {
    if (std::string why = check_writable_directory(options.shot_dir); !why.empty())
      return refuse("cannot write screenshots in " + options.shot_dir + ": " + why);
    std::string error;
    window = Window::open(options, error);
    if (!window) return refuse(error + ": use --png DIR --frames N to render frames as PNG files instead");
  }

  // Every output is made, or refused under the user's name for it, before
  // the machine boots.
  RunGuard guard;
  std::unique_ptr<PngOutput> png;
  if (!options.png_dir.empty()) {
    std::string why = check_writable_directory(options.png_dir);
    if (why.empty()) why = check_png_files(options);
    if (!why.empty()) return refuse("cannot write PNG files in " + options.png_dir + ": " + why);
    png = std::make_unique<PngOutput>(options.png_dir, options.png_frames);
    guard.watch([&png] { return png->error(); });
  }
  std::unique_ptr<Recorder> recorder;
  if (!options.record.empty()) {
    if (std::string why = check_output_folder(options.record); !why.empty())
      return refuse("cannot write the recording " + options.record + ": " + why);
    recorder = std::make_unique<Recorder>(ffmpeg, options.record, options.region);
    if (!recorder->error().empty()) return refuse(recorder->error());
    guard.watch([&recorder] { return recorder->error(); });
  }
  std::unique_ptr<machine::WavSink> wav;
  if (!options.wav.empty()) {
    if (std::string why = check_output_folder(options.wav); !why.empty())
      return refuse("cannot write the sound " + options.wav + ": " + why);
    wav = std::make_unique<machine::WavSink>(options.wav);
    if (!wav->error().empty()) return refuse(wav->error());
    guard.watch([&wav] { return wav->error(); });
    watch_unfinished(wav->temporary(), wav->destination());
  }
  // The profile's file is written at the end: its place is checked now.
  if (!options.profile_csv.empty())
    if (std::string why = check_output_folder(options.profile_csv); !why.empty())
      return refuse("cannot write the profile " + options.profile_csv + ": " + why);

  machine::Config config;
  config.region = options.region;
  config.frame_limit = options.frames;
  // A window keeps its own pace (it pauses and runs fast on keys).
  config.pacing = window ? machine::Pacing::fast : options.pacing.value_or(machine::Pacing::fast);
  config.program_args = {"host0:corvane.elf"};
  config.host_dir = options.host_dir;
  config.ee_memory = ram.get();
  machine::Machine m(config);
  std::unique_ptr<machine::ElfRunner> program;
  if (ram) program = std::make_unique<machine::ElfRunner>(m, *ram, image);
  // The board's observers, for console programmers.
  std::unique_ptr<TraceFile> trace;
  if (!options.trace.empty()) {
    trace = std::make_unique<TraceFile>(options.trace, m.clock(), options.trace_fields);
    if (!trace->error().empty()) return refuse("cannot write the trace " + options.trace + ": " + trace->error());
    guard.watch([&trace] { return trace->error(); });
  }
  std::unique_ptr<Profile> profile;
  if (options.profile) profile = std::make_unique<Profile>(m.clock());
  std::unique_ptr<machine::ObserverPair> both;
  if (trace && profile) both = std::make_unique<machine::ObserverPair>(*trace, *profile);
  m.observe(both ? static_cast<machine::Observer*>(both.get())
                 : trace ? static_cast<machine::Observer*>(trace.get()) : profile.get());

  std::unique_ptr<Progress> progress;
  // Ctrl-C ends the run at the next frame, with its outputs finished; a
  // window closes.
  catch_stop_signals();
  if (!window) {
    m.add_sink(&guard);
    progress = std::make_unique<Progress>(options.frames);
    m.add_sink(progress.get());
  }
  if (png) m.add_sink(png.get());
  if (recorder) {
    m.add_sink(recorder.get());
    m.add_audio_sink(recorder.get());
  }
  if (wav) m.add_audio_sink(wav.get());
  if (window) {
    m.add_sink(window.get());
    m.add_audio_sink(window.get());
  }

  machine::RunResult r = program ? program->boot() : m.boot(crt0_start);
  if (!window) finishing_outputs();
  progress.reset();
  std::string record_error = recorder ? recorder->finish() : "";
  if (wav) {
    const std::string temporary = wav->temporary();
    wav->close();
    forget_unfinished(temporary);
  }
  std::string trace_error = trace ? trace->finish() : "";
  if (r.kind == machine::StopKind::fault) {
    std::fprintf(stderr, "corvane: the machine stopped on a program fault after %llu frames: %s\n",
                 static_cast<unsigned long long>(r.frames), r.message.c_str());
    return kExitFault;
  }
  // A run stopped by the guard took the frames before the one it stopped at.
  const std::uint64_t frames = guard.stopped() ? guard.stopped_after() : r.frames;
  int signal = stop_signal();
  if (signal && guard.stopped())
    std::fprintf(stderr, "corvane: stopped by %s after %llu of %llu frames; the outputs hold those frames\n",
                 signal_name(signal).c_str(), static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(options.frames));
  else if (signal && window)
    std::fprintf(stderr, "corvane: stopped by %s after %llu frames\n", signal_name(signal).c_str(),
                 static_cast<unsigned long long>(r.frames));
  if (!r.unfinished_handshake.empty())
    std::fprintf(stderr, "corvane: the run ended after %llu frames, but %s\n",
                 static_cast<unsigned long long>(frames), r.unfinished_handshake.c_str());
  if (png && !png->error().empty()) return refuse("PNG output failed: " + png->error());
  if (!record_error.empty()) return refuse("recording failed: " + record_error);
  if (wav && !wav->error().empty()) return refuse(wav->error());
  if (!trace_error.empty()) return refuse("cannot write the trace " + options.trace + ": " + trace_error);
  if (profile && !options.profile_csv.empty()) {
    // Written under a temporary name and given its own when whole.
    machine::OutputFile csv(options.profile_csv);
    const std::string text = profile->csv();
    std::FILE* stream = csv.stream("w");
    std::string why = csv.why();
    if (stream) {
      const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
      if (std::fclose(stream) != 0 || !written) why = std::strerror(errno);
      if (why.empty() && !csv.keep()) why = csv.why();
    }
    if (!why.empty()) return refuse("cannot write the profile " + options.profile_csv + ": " + why);
  } else if (profile) {
    std::fputs(profile->report(!options.elf.empty()).c_str(), stdout);
  }
  if (png)
    std::printf("corvane: %llu frame%s; %llu PNG file%s in %s\n", static_cast<unsigned long long>(frames),
                frames == 1 ? "" : "s", static_cast<unsigned long long>(png->written()),
                png->written() == 1 ? "" : "s", options.png_dir.c_str());
  if (wav)
    std::printf("corvane: %.2f s of sound in %s\n", static_cast<double>(wav->frames()) / machine::ModPlayer::kRate,
                options.wav.c_str());
  if (recorder)
    std::printf("corvane: %llu frame%s recorded to %s\n", static_cast<unsigned long long>(recorder->frames()),
                recorder->frames() == 1 ? "" : "s", options.record.c_str());
  if (trace)
    std::printf("corvane: fields %llu-%llu traced to %s\n", static_cast<unsigned long long>(options.trace_fields.first),
                static_cast<unsigned long long>(std::min<std::uint64_t>(options.trace_fields.last, frames)),
                options.trace.c_str());
  if (profile && !options.profile_csv.empty()) std::printf("corvane: profile written to %s\n", options.profile_csv.c_str());
  // Its lines were lost; the run went on and its files are whole.
  const int flushed = std::fflush(stdout) == 0 ? 0 : errno;
  if (flushed != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "corvane: cannot write to standard output (%s); its lines were lost, the files written "
                 "are whole\n", flushed != 0 ? std::strerror(flushed) : "a write failed");
    return kExitBadUsage;
  }
  return signal ? signal_exit_status(signal) : kExitDone;
}
