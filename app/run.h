// One run of corvane, in the order main takes it: the options checked and
// the inputs read (check_options.cpp), the outputs opened (open_outputs.cpp),
// the machine configured and run (run_machine.cpp), the outcome reported
// (report_run.cpp). Each step but the last returns the exit status when the
// run ends there: everything that can be refused is refused before the
// machine boots.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/png_output.h"
#include "app/profile.h"
#include "app/progress.h"
#include "app/recorder.h"
#include "app/run_guard.h"
#include "app/trace_file.h"
#include "app/window.h"
#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"
#include "machine/r5900/elf_symbols.h"
#include "machine/r5900/profiler.h"
#include "machine/sinks/wav_sink.h"

// What a run holds from its checks to its report, in the order it is made
// (and so taken down in the reverse order).
struct Run {
  Options options;
  std::string ffmpeg;                     // --record's encoder
  std::unique_ptr<machine::EeRam> ram;    // --elf: the executable loaded into EE RAM
  machine::ElfImage image;
  std::vector<machine::r5900::FunctionSymbol> functions_named;  // its symbols, for the profile and the trace
  std::unique_ptr<Window> window;
  RunGuard guard;
  std::unique_ptr<PngOutput> png;
  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<machine::WavSink> wav;
  std::unique_ptr<machine::Machine> machine;
  std::unique_ptr<machine::ElfRunner> program;
  std::unique_ptr<TraceFile> trace;
  std::unique_ptr<Profile> profile;
  std::unique_ptr<machine::ObserverPair> both;
  std::unique_ptr<machine::r5900::FunctionProfiler> functions;  // the executable's functions on its core
  std::unique_ptr<Progress> progress;
  machine::RunResult result;
  std::string record_error;
  std::string trace_error;
};

// Says why corvane will not run, and gives the exit status for it.
int refuse(const std::string& message);

// Reads the command line (help and version end the run there), then checks
// what may be refused before any output is made: the host folder, the
// console executable (loaded into run.ram) and the asset files.
std::optional<int> check_options(int argc, char** argv, Run& run);
// Opens the window and the output files, or refuses under the user's name
// for them.
std::optional<int> open_outputs(Run& run);
// Builds the machine with the run's observers and sinks and runs the
// program on it (the host-built program, or the console executable on the
// EE core).
std::optional<int> run_machine(Run& run);
// Finishes the outputs, says how the run ended and what it wrote, and gives
// corvane's exit status.
int report_run(Run& run);
