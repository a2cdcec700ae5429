// The function profile of a console executable: each instruction the core
// runs is charged to the function that holds it (exclusive) and to every
// function on the call stack (inclusive), with the cycles the cost model
// gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"
#include "machine/r5900/elf_symbols.h"
#include "machine/r5900/profiler.h"
#include "tests/machine/elf_runner/elf_file.h"

namespace {

using machine::r5900::FunctionProfiler;

struct Profiled {
  machine::RunResult result;
  std::uint64_t executed = 0;
  FunctionProfiler::Counts total;
  std::map<std::string, FunctionProfiler::Function> functions;
};

// Runs the executable at path for at most `frames` fields with a profiler
// on its core.
Profiled run_profiled(const std::string& path, std::uint64_t frames) {
  Profiled p;
  std::vector<std::uint8_t> file;
  machine::ElfImage image;
  std::string error = machine::read_file(path, file);
  if (error.empty()) error = machine::parse_elf(file, image);
  EXPECT_EQ(error, "") << path;
  if (!error.empty()) return p;
  machine::EeRam ram;
  machine::load_elf(file, image, ram);
  machine::Machine m({.frame_limit = frames, .gs_thread = false, .ee_memory = &ram});
  machine::ElfRunner executable(m, ram, image);
  FunctionProfiler profiler(machine::r5900::read_function_symbols(file));
  profiler.attach(executable.core());
  p.result = executable.boot();
  profiler.finish();
  p.executed = executable.core().executed();
  p.total = profiler.total();
  for (const FunctionProfiler::Function& f : profiler.functions()) p.functions[f.name] = f;
  return p;
}

TEST(FunctionProfile, AKnownCallStructureGivesExactCounts) {
  if (std::string(CORVANE_CONSOLE_PROGRAMS).empty())
    GTEST_SKIP() << "no cross compiler (mipsel-linux-gnu-g++): the test programs are not built";
  const Profiled p = run_profiled(std::string(CORVANE_CONSOLE_PROGRAMS) + "/calls.elf", 5);
  ASSERT_EQ(p.result.kind, machine::StopKind::exited) << p.result.message;
  // b: passes of three instructions and its return (two): from 5 twice,
  // from 2 once. a: nine instructions of its own and c in its tail; c:
  // seven and its call of b. _start: four, its syscall 200 cycles; a's
  // frame (and c's with it) closed when c returned to _start.
  struct Row {
    const char* name;
    std::uint64_t exclusive, exclusive_cycles, inclusive, inclusive_cycles;
  } rows[] = {
      {"b", 42, 42, 42, 42},
      {"c", 7, 7, 15, 15},
      {"a", 9, 9, 58, 58},
      {"_start", 4, 203, 62, 261},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(p.functions.count(r.name));
    const FunctionProfiler::Function& f = p.functions.at(r.name);
    EXPECT_EQ(f.exclusive.instructions, r.exclusive);
    EXPECT_EQ(f.exclusive.cycles, r.exclusive_cycles);
    EXPECT_EQ(f.inclusive.instructions, r.inclusive);
    EXPECT_EQ(f.inclusive.cycles, r.inclusive_cycles);
  }
  EXPECT_EQ(p.executed, 62u);
}

TEST(FunctionProfile, TheDemoExecutablesInstructionsAllReachItsFunctions) {
  SKIP_WITHOUT_ELF();
  const Profiled p = run_profiled(console_test::elf_path(), 4);
  ASSERT_EQ(p.result.kind, machine::StopKind::frame_limit) << p.result.message;
  FunctionProfiler::Counts exclusive;
  for (const auto& [name, f] : p.functions) {
    exclusive += f.exclusive;
    EXPECT_GE(f.inclusive.instructions, f.exclusive.instructions) << name;
    EXPECT_GE(f.inclusive.cycles, f.exclusive.cycles) << name;
    EXPECT_LE(f.inclusive.cycles, p.total.cycles) << name;
  }
  // Summed over the functions, the run's count: what elf_bench counts.
  EXPECT_EQ(exclusive.instructions, p.executed);
  EXPECT_EQ(exclusive.cycles, p.total.cycles);
  // The entry holds the whole run; the demo's main nearly all of it (the
  // start-up code and the interrupt handlers outside it are small).
  EXPECT_EQ(p.functions.at("_start").inclusive.instructions, p.executed);
  EXPECT_GT(p.functions.at("demo_main").inclusive.instructions, p.executed * 9 / 10);
  // Little lies outside the symbols.
  EXPECT_LT(p.functions.at(FunctionProfiler::kOutside).exclusive.instructions, p.executed / 100);
  // C++ names as the source writes them.
  EXPECT_GT(p.functions.at("mat_multiply").exclusive.instructions, 0u);
}

// The symbol table is user input: cut anywhere, the reader finds what it
// can and reads nothing past the end.
TEST(FunctionProfile, ACutSymbolTableIsReadWithinTheFile) {
  SKIP_WITHOUT_ELF();
  bool ok = false;
  const console_test::ElfFile f = console_test::read_elf(ok);
  ASSERT_TRUE(ok);
  const auto whole = machine::r5900::read_function_symbols(f.bytes);
  ASSERT_GT(whole.size(), 10u);
  EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end(), [](const auto& a, const auto& b) { return a.addr < b.addr; }));
  for (std::size_t cut : {std::size_t{0}, std::size_t{51}, f.bytes.size() / 2, f.bytes.size() - 1}) {
    const std::vector<std::uint8_t> part(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_LE(machine::r5900::read_function_symbols(part).size(), whole.size()) << cut;
  }
}

}  // namespace
