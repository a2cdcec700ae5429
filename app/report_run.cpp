// The end of a run: the outputs finished, how the run ended and what it
// wrote said, and corvane's exit status.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/run.h"
#include "machine/iop/mod_player.h"
#include "machine/sinks/output_file.h"

// Without a window, the guard is told first that the outputs are being finished, so from here on a
// signal ends corvane at once. Every output is finished before any error is reported. A program
// fault returns next; then errors are refused in the order PNG, recording, WAV, trace, profile,
// and only then are the summary lines printed.
int report_run(Run& run) {
  const Options& options = run.options;
  const machine::RunResult& r = run.result;
  if (!run.window) finishing_outputs();
  run.progress.reset();
  // Any error from finishing the recording is kept and refused further down, after the WAV and
  // trace have been finished as well.
  run.record_error = run.recorder ? run.recorder->finish() : "";
  if (run.wav) {
    // The temporary name is read before close(), and the guard forgets it afterwards, so an end at
    // once during closing still renames or removes it.
    const std::string temporary = run.wav->temporary();
    run.wav->close();
    forget_unfinished(temporary);
  }
  if (run.functions) run.functions->finish();
  run.trace_error = run.trace ? run.trace->finish() : "";
  // A program fault returns kExitFault before any output error or summary, though the outputs were
  // finished above.
  if (r.kind == machine::StopKind::fault) {
    std::fprintf(stderr, "corvane: the machine stopped on a program fault after %llu frames: %s\n",
                 static_cast<unsigned long long>(r.frames), r.message.c_str());
    return kExitFault;
  }
  // A run stopped by the guard took the frames before the one it stopped at.
  const std::uint64_t frames = run.guard.stopped() ? run.guard.stopped_after() : r.frames;
  int signal = stop_signal();
  // The frames count comes from the guard when it stopped the run: a stop asked at frame 301 gives
  // 300, the whole frames that every output holds.
  if (signal && run.guard.stopped())
    std::fprintf(stderr, "corvane: stopped by %s after %llu of %llu frames; the outputs hold those frames\n",
                 signal_name(signal).c_str(), static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(options.frames));
  else if (signal && run.window)
    std::fprintf(stderr, "corvane: stopped by %s after %llu frames\n", signal_name(signal).c_str(),
                 static_cast<unsigned long long>(r.frames));
  if (!r.unfinished_handshake.empty())
    std::fprintf(stderr, "corvane: the run ended after %llu frames, but %s\n",
                 static_cast<unsigned long long>(frames), r.unfinished_handshake.c_str());
  // These are refused only after every output was finished, so the outputs that worked are still
  // whole.
  if (run.png && !run.png->error().empty()) return refuse("PNG output failed: " + run.png->error());
  if (!run.record_error.empty()) return refuse("recording failed: " + run.record_error);
  if (run.wav && !run.wav->error().empty()) return refuse(run.wav->error());
  if (!run.trace_error.empty()) return refuse("cannot write the trace " + options.trace + ": " + run.trace_error);
  if (run.profile && !options.profile_csv.empty()) {
    // Written under a temporary name and given its own when whole.
    machine::OutputFile csv(options.profile_csv);
    const std::string text = run.profile->csv();
    std::FILE* stream = csv.stream("w");
    std::string why = csv.why();
    if (stream) {
      const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
      // The stream is closed even after a short write, and either failure is reported with errno's
      // text.
      if (std::fclose(stream) != 0 || !written) why = std::strerror(errno);
      // keep() gives the file its own name, and is tried only when the write and the close
      // succeeded.
      if (why.empty() && !csv.keep()) why = csv.why();
    }
    if (!why.empty()) return refuse("cannot write the profile " + options.profile_csv + ": " + why);
  } else if (run.profile) {
    std::fputs(run.profile->report(!options.elf.empty()).c_str(), stdout);
  }
  if (run.png)
    std::printf("corvane: %llu frame%s; %llu PNG file%s in %s\n", static_cast<unsigned long long>(frames),
                frames == 1 ? "" : "s", static_cast<unsigned long long>(run.png->written()),
                run.png->written() == 1 ? "" : "s", options.png_dir.c_str());
  if (run.wav)
    std::printf("corvane: %.2f s of sound in %s\n",
                static_cast<double>(run.wav->frames()) / machine::ModPlayer::kRate, options.wav.c_str());
  if (run.recorder)
    std::printf("corvane: %llu frame%s recorded to %s\n", static_cast<unsigned long long>(run.recorder->frames()),
                run.recorder->frames() == 1 ? "" : "s", options.record.c_str());
  // The last traced field is clamped to the frames run: fields 10-1000 in a run stopped after 300
  // frames print as 10-300.
  if (run.trace)
    std::printf("corvane: fields %llu-%llu traced to %s\n", static_cast<unsigned long long>(options.trace_fields.first),
                static_cast<unsigned long long>(std::min<std::uint64_t>(options.trace_fields.last, frames)),
                options.trace.c_str());
  if (run.profile && !options.profile_csv.empty())
    std::printf("corvane: profile written to %s\n", options.profile_csv.c_str());
  // Its lines were lost; the run went on and its files are whole.
  const int flushed = std::fflush(stdout) == 0 ? 0 : errno;
  // fflush's errno is saved before ferror is called. A failed flush, or an earlier failed write to
  // standard output, gives kExitBadUsage even though the files are complete.
  if (flushed != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "corvane: cannot write to standard output (%s); its lines were lost, the files written "
                 "are whole\n", flushed != 0 ? std::strerror(flushed) : "a write failed");
    return kExitBadUsage;
  }
  // A run stopped by a signal exits with 128 plus its number, so SIGINT (2) gives 130, even though
  // its outputs are whole.
  return signal ? signal_exit_status(signal) : kExitDone;
}
