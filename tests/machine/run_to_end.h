// Runs program code on the machine and fails the test unless the code ran
// to its end: an expectation written inside a run that stopped early (on a
// fault, or a wait nothing ends) is never reached, and would pass unseen.
// Machine::run is [[nodiscard]] for the same reason.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "machine/machine.h"

inline void run_to_end(machine::Machine& m, const std::function<void()>& program) {
  const machine::RunResult r = m.run(program);
  ASSERT_EQ(r.kind, machine::StopKind::returned) << "the program code did not run to its end: " << r.message;
}
