// The bus trace of the first frames, register accesses and kernel calls,
// is the same for the host build and the console executable: the same
// calls with the same arguments, the same registers written with the same
// values, in the same order. The calls interrupt handlers make are a
// sequence of their own: the console executable runs in console time, so
// an interrupt comes between the instructions where its moment falls (the
// IOP's answer before the program's WaitSema for it), where the host
// build takes it at the program's next kernel call. Values that are
// addresses of the program's own buffers (DMA channel 2's MADR and TADR,
// the command buffer the SIF register 0x80000001 is told of) differ
// between the two forms by nature and are compared as present, not by
// value; EndOfHeap, which only the console runtime's heap asks (the host
// form's heap is the host's), is left out of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/startup.h"
#include "kernel/registers.h"
#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"
#include "tests/machine/elf_runner/elf_file.h"

namespace {

constexpr std::uint64_t kFrames = 4;

std::vector<std::string> lines(const std::vector<machine::BusAccess>& trace) {
  std::vector<std::string> out;
  for (const machine::BusAccess& a : trace) {
    if (a.width == 0) {
      if (a.call == "EndOfHeap()") continue;
      const std::string buffer = "SifSetReg(0x80000001, ";
      out.push_back(a.call.starts_with(buffer) ? buffer + "(address))" : a.call);
      continue;
    }
    const bool address = a.addr == D2_MADR || a.addr == D2_TADR;
    out.push_back(std::string(a.write ? "write " : "read ") + std::to_string(a.width * 8) + " " +
                  machine::hex(a.addr) + " = " + (address ? "(address)" : machine::hex(a.value)));
  }
  return out;
}

void expect_same(const std::vector<std::string>& host, const std::vector<std::string>& console, const char* what) {
  const std::size_t n = std::min(host.size(), console.size());
  int shown = 0;
  for (std::size_t i = 0; i < n && shown < 30; ++i)
    if (console[i] != host[i]) {
      ++shown;
      ADD_FAILURE() << what << " entry " << i << " of " << host.size() << ": " << console[i]
                    << " where the host build has " << host[i];
    }
  EXPECT_EQ(console.size(), host.size()) << what;
}

// The entries that interrupt handlers made, taken out of the trace.
std::vector<std::string> take_handlers(std::vector<std::string>& trace) {
  std::vector<std::string> handlers, program;
  for (std::string& line : trace) (line.starts_with("in handler: ") ? handlers : program).push_back(std::move(line));
  trace = std::move(program);
  return handlers;
}

TEST(ConsoleTrace, FirstFramesMatchTheHostBuild) {
  SKIP_WITHOUT_ELF();
  bool ok = false;
  const console_test::ElfFile elf = console_test::read_elf(ok);
  ASSERT_TRUE(ok);

  std::vector<std::string> host, console;
  {
    machine::Machine m({.frame_limit = kFrames, .gs_thread = false});
    m.bus().trace(0, 0xffffffff, true);
    ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
    host = lines(m.bus().traced());
  }
  {
    machine::EeRam ram;
    machine::load_elf(elf.bytes, elf.image, ram);
    machine::Machine m({.frame_limit = kFrames, .gs_thread = false, .ee_memory = &ram});
    machine::ElfRunner program(m, ram, elf.image);
    m.bus().trace(0, 0xffffffff, true);
    const machine::RunResult r = program.boot();
    ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
    console = lines(m.bus().traced());
  }
  ASSERT_GT(host.size(), 300u) << "the first frames draw and call the kernel";
  const std::vector<std::string> host_handlers = take_handlers(host), console_handlers = take_handlers(console);
  ASSERT_GT(host_handlers.size(), 10u) << "the IOP's answers reach the program's handler";
  expect_same(host, console, "program");
  expect_same(host_handlers, console_handlers, "handler");
}

}  // namespace
