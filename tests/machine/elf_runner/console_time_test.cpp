// Console time: an executable's time follows the cycles it runs, so a
// program that waits the way console programs do, polling with nothing
// else in the loop, sees the vertical blank come at its moment. The
// programs are written by hand (tests/machine/elf_runner/programs/).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"

namespace {

// Where the programs keep their data (programs/program.ld).
constexpr std::uint32_t kData = 0x00101000;
// A PAL field: 20 ms of the EE's 294.912 MHz clock.
constexpr std::uint32_t kFieldCycles = 5'898'240;

std::string program(const char* name) { return std::string(CORVANE_CONSOLE_PROGRAMS) + "/" + name + ".elf"; }

#define SKIP_WITHOUT_PROGRAMS()                       \
  if (std::string(CORVANE_CONSOLE_PROGRAMS).empty()) \
  GTEST_SKIP() << "no cross compiler (mipsel-linux-gnu-g++): the test programs are not built"

struct Outcome {
  machine::RunResult result;
  std::uint64_t vblanks = 0;
  std::uint32_t data = 0;  // the program's first word of data, after the run
};

// Runs the program until it exits, or for at most 50 fields.
Outcome run(const char* name) {
  std::vector<std::uint8_t> file;
  machine::ElfImage image;
  std::string error = machine::read_file(program(name), file);
  if (error.empty()) error = machine::parse_elf(file, image);
  EXPECT_EQ(error, "") << program(name);
  machine::EeRam ram;
  machine::load_elf(file, image, ram);
  machine::Machine m({.frame_limit = 50, .gs_thread = false, .ee_memory = &ram});
  machine::ElfRunner executable(m, ram, image);
  Outcome r;
  r.result = executable.boot();
  r.vblanks = m.clock().vblanks();
  std::memcpy(&r.data, ram.data() + kData, 4);
  return r;
}

TEST(ConsoleTime, PollingCsrForVsintSeesEachBlankAtItsMoment) {
  SKIP_WITHOUT_PROGRAMS();
  const Outcome r = run("vsint_poll");
  ASSERT_EQ(r.result.kind, machine::StopKind::exited) << r.result.message;
  EXPECT_EQ(r.vblanks, 3u);
  // Count counted the cycles from the start to the third blank (60 ms),
  // and the poll saw it within a pass of its loop.
  EXPECT_GE(r.data, 3 * kFieldCycles - 10);
  EXPECT_LE(r.data, 3 * kFieldCycles + 100);
}

TEST(ConsoleTime, ALoopOnAFlagTheBlankHandlerSetsEndsAtTheFirstBlank) {
  SKIP_WITHOUT_PROGRAMS();
  const Outcome r = run("vblank_flag");
  ASSERT_EQ(r.result.kind, machine::StopKind::exited) << r.result.message;
  EXPECT_EQ(r.vblanks, 1u);
  EXPECT_EQ(r.data, 1u);
}

// A loop that stores is run pass by pass: its count in memory is what the
// console's would be when the first blank comes, a field's cycles over the
// six of a pass, less the few the start-up took.
TEST(ConsoleTime, ALoopThatStoresWhileItWaitsRunsEveryPass) {
  SKIP_WITHOUT_PROGRAMS();
  const Outcome r = run("counting_wait");
  ASSERT_EQ(r.result.kind, machine::StopKind::exited) << r.result.message;
  EXPECT_EQ(r.vblanks, 1u);
  EXPECT_GE(r.data, kFieldCycles / 6 - 200);
  EXPECT_LE(r.data, kFieldCycles / 6 + 1);
}

// A program that never shows a frame still lets the fields pass: the
// machine's outputs and its user reach it at every one.
TEST(ConsoleTime, AnEndlessLoopLetsTheFieldsPass) {
  SKIP_WITHOUT_PROGRAMS();
  const Outcome r = run("endless");
  EXPECT_EQ(r.result.kind, machine::StopKind::frame_limit) << r.result.message;
  EXPECT_EQ(r.result.frames, 50u);
}

}  // namespace
