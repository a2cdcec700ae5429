// The page cannot block the browser, so it runs the machine in slices: each
// call of run_slice() goes on with the run where the last one paused, until
// the code pauses again (pause_slice(), called from a sink on the EE) or the
// run's body returns. Built on the fibers of ee_context_fiber.cpp.
#pragma once

namespace machine {

// A new run: body (which boots a machine and returns when it stops) starts
// on a fiber of its own at the next run_slice(). An earlier run must have
// ended (run_slice() returned false).
void start_slices(void (*body)());
// Runs the run until it pauses or ends; false once the body has returned.
bool run_slice();
// Back to run_slice()'s caller; returns when the next slice starts.
void pause_slice();

}  // namespace machine
