// The golden table run on the console executable: the TV picture at the
// table's frames and the first 10 seconds of sound, PAL and NTSC, hashed as
// tests/golden/golden_test.cpp hashes the host build's, must equal the
// committed table tests/golden/frames.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"
#include "machine/sinks/golden_hash.h"
#include "tests/machine/elf_runner/elf_file.h"

namespace {

TEST(ConsoleGolden, TheExecutableShowsAndPlaysTheGoldenTable) {
  SKIP_WITHOUT_ELF();
  bool ok = false;
  const console_test::ElfFile elf = console_test::read_elf(ok);
  ASSERT_TRUE(ok);
  std::string table;
  for (machine::Region region : {machine::Region::pal, machine::Region::ntsc}) {
    machine::EeRam ram;
    machine::load_elf(elf.bytes, elf.image, ram);
    machine::GoldenRun golden;
    machine::Machine m({.region = region, .frame_limit = machine::GoldenRun::kFields, .ee_memory = &ram});
    machine::ElfRunner program(m, ram, elf.image);
    m.add_sink(&golden);
    m.add_audio_sink(&golden);
    const machine::RunResult r = program.boot();
    ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
    ASSERT_TRUE(golden.sound_complete());
    table += golden.table(region == machine::Region::pal ? "pal" : "ntsc");
  }
  std::ifstream in(CORVANE_GOLDEN_DIR "/frames.txt");
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(table, expected.str()) << "the console executable's frames or sound differ from the host build's table";
}

}  // namespace
