// The machine configured for the run, with its observers and sinks, and the
// program run on it: the host-built program, or the console executable on
// the EE core.
#include "app/run.h"
#include "demo/startup.h"

std::optional<int> run_machine(Run& run) {
  const Options& options = run.options;
  machine::Config config;
  config.region = options.region;
  config.frame_limit = options.frames;
  // A window keeps its own pace (it pauses and runs fast on keys).
  config.pacing = run.window ? machine::Pacing::fast : options.pacing.value_or(machine::Pacing::fast);
  config.program_args = {"host0:corvane.elf"};
  config.host_dir = options.host_dir;
  config.ee_memory = run.ram.get();
  run.machine = std::make_unique<machine::Machine>(config);
  machine::Machine& m = *run.machine;
  if (run.ram) run.program = std::make_unique<machine::ElfRunner>(m, *run.ram, run.image);
  // The board's observers, for console programmers.
  if (!options.trace.empty()) {
    run.trace = std::make_unique<TraceFile>(options.trace, m.clock(), options.trace_fields);
    if (!run.trace->error().empty())
      return refuse("cannot write the trace " + options.trace + ": " + run.trace->error());
    run.guard.watch([&trace = run.trace] { return trace->error(); });
  }
  if (options.profile) run.profile = std::make_unique<Profile>(m.clock());
  if (run.trace && run.profile) run.both = std::make_unique<machine::ObserverPair>(*run.trace, *run.profile);
  m.observe(run.both    ? static_cast<machine::Observer*>(run.both.get())
            : run.trace ? static_cast<machine::Observer*>(run.trace.get())
                        : run.profile.get());
  // A console executable's functions, profiled on its core.
  if (run.program && (run.trace || run.profile)) {
    run.functions = std::make_unique<machine::r5900::FunctionProfiler>(run.functions_named);
    run.functions->attach(run.program->core());
    if (run.trace) run.trace->show_functions(*run.functions);
    if (run.profile) run.profile->show_functions(run.functions.get());
  }

  // Ctrl-C ends the run at the next frame, with its outputs finished; a
  // window closes.
  catch_stop_signals();
  if (!run.window) {
    m.add_sink(&run.guard);
    run.progress = std::make_unique<Progress>(options.frames);
    m.add_sink(run.progress.get());
  }
  if (run.png) m.add_sink(run.png.get());
  if (run.recorder) {
    m.add_sink(run.recorder.get());
    m.add_audio_sink(run.recorder.get());
  }
  if (run.wav) m.add_audio_sink(run.wav.get());
  if (run.window) {
    m.add_sink(run.window.get());
    m.add_audio_sink(run.window.get());
  }

  run.result = run.program ? run.program->boot() : m.boot(crt0_start);
  return std::nullopt;
}
