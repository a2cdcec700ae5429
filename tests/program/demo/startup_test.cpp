// The start-up sequence: cleared data, the main thread's stack and
// arguments, interrupts on, and the exit sequence after main returns.
#include <gtest/gtest.h>

#include <cstring>

#include "demo/startup.h"
#include "kernel/hardware.h"
#include "machine/machine.h"

namespace {

EE_BSS int leftover;
int seen_argc;
char seen_arg0[32];
bool interrupts_on;
bool on_new_stack;
int leftover_at_main;

}  // namespace

int demo_main(int argc, char** argv) {
  seen_argc = argc;
  std::strncpy(seen_arg0, argv[0], sizeof seen_arg0 - 1);
  interrupts_on = ee_read_status() & EE_STATUS_EIE;
  int local;
  on_new_stack = reinterpret_cast<char*>(&local) > static_cast<char*>(machine::Machine::current().kernel().stack_bottom);
  leftover_at_main = leftover;
  return 0;
}

namespace {

TEST(Startup, RunsMainOnItsOwnThreadAndSignalsTheLoaderOnExit) {
  machine::Machine m({.program_args = {"host0:corvane.elf"}});
  leftover = 42;  // what an earlier run left behind
  auto r = m.boot(crt0_start);
  EXPECT_EQ(r.kind, machine::StopKind::exited) << r.message;
  EXPECT_EQ(leftover_at_main, 0) << "uninitialised data not cleared";
  EXPECT_EQ(seen_argc, 1);
  EXPECT_STREQ(seen_arg0, "host0:corvane.elf");
  EXPECT_TRUE(interrupts_on);
  EXPECT_TRUE(on_new_stack);
  EXPECT_EQ(m.kernel().sema(1)->count, 1) << "the loader's semaphore is signalled at exit";
}

}  // namespace
