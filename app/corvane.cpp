// corvane: boots the machine and runs the demo, in a window or headless.
#include <csignal>

#include "app/run.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail like a full disk
  // instead of ending corvane with its files cut; so does a closed
  // standard output (corvane ... | true), which is said at the end.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  Run run;
  if (std::optional<int> status = check_options(argc, argv, run)) return *status;
  if (std::optional<int> status = open_outputs(run)) return *status;
  if (std::optional<int> status = run_machine(run)) return *status;
  return report_run(run);
}
