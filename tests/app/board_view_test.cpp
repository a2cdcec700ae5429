// The trace and the profile of a demo run against the bus trace of the
// same run: every channel-2 transfer the program started, with its size,
// every kernel call, every RPC request it handed to the SIF.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "app/profile.h"
#include "app/trace_file.h"
#include "demo/startup.h"
#include "kernel/registers.h"
#include "machine/machine.h"

namespace {

// Notes where the bus trace stands at each vertical blank.
struct BlankMarks : machine::Observer {
  machine::Machine& m;
  std::vector<std::size_t> at{0};  // at[k]: the bus trace's length at vertical blank k
  explicit BlankMarks(machine::Machine& machine) : m(machine) {}
  void vblank(std::uint64_t) override { at.push_back(m.bus().traced().size()); }
};

struct Fanout : machine::Observer {
  machine::ObserverPair pair;
  machine::Observer& third;
  Fanout(machine::Observer& a, machine::Observer& b, machine::Observer& c) : pair(a, b), third(c) {}
  void vblank(std::uint64_t n) override { pair.vblank(n), third.vblank(n); }
  void kernel_call(std::string_view name, bool h) override { pair.kernel_call(name, h), third.kernel_call(name, h); }
  void dma_start(int c, std::uint64_t s, std::uint32_t a, std::uint64_t b, bool chain) override {
    pair.dma_start(c, s, a, b, chain);
  }
  void dma_end(int c, std::uint64_t s, std::uint64_t b) override { pair.dma_end(c, s, b); }
  void gs_work(std::uint64_t s, std::uint64_t p, std::uint64_t x) override { pair.gs_work(s, p, x); }
  void sif_command(bool t, std::uint32_t c, std::uint32_t s, std::uint32_t e) override { pair.sif_command(t, c, s, e); }
  void rpc(const machine::RpcEvent& e) override { pair.rpc(e); }
  void iop_service(std::string_view s, std::string_view w) override { pair.iop_service(s, w); }
};

// The events of one track, a line each in the file, in order.
std::vector<std::string> track(const std::string& file, int tid) {
  std::ifstream in(file);
  std::vector<std::string> events;
  const std::string key = "\"tid\":" + std::to_string(tid) + ",";
  for (std::string line; std::getline(in, line);)
    if (line.find(key) != std::string::npos && line.find("\"ph\":\"M\"") == std::string::npos) events.push_back(line);
  return events;
}

std::string field(const std::string& event, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(event, m, std::regex("\"" + name + "\":\"?([^,\"}]*)"))) return "";
  return m[1];
}

// Left out of the comparison: the kernel's polls, which the bus trace
// leaves out, and VU0's control register, which is no kernel call.
bool poll(const std::string& name) {
  return name.starts_with("SifGetReg") || name.starts_with("SifDmaStat") || name.starts_with("vu0_");
}

TEST(BoardView, TraceAndProfileShowWhatTheBusTraceShows) {
  constexpr int kFields = 5;
  const std::string file = (std::filesystem::temp_directory_path() / "board_view_test.json").string();
  std::vector<machine::BusAccess> bus;
  std::vector<std::size_t> marks;
  Profile::Field totals;
  std::map<std::string, std::uint64_t, std::less<>> profile_calls;
  {
    machine::Machine m({.frame_limit = kFields});
    m.bus().trace(D2_CHCR, D2_TADR + 4, true);
    TraceFile trace(file, m.clock(), {1, kFields});
    Profile profile(m.clock());
    BlankMarks blanks(m);
    Fanout all(trace, profile, blanks);
    m.observe(&all);
    ASSERT_EQ(m.boot(crt0_start).kind, machine::StopKind::frame_limit);
    ASSERT_EQ(trace.finish(), "");
    bus = m.bus().traced();
    marks = blanks.at;
    ASSERT_GE(profile.fields().size(), std::size_t{kFields});
    for (const Profile::Field& f : std::span(profile.fields()).first(kFields)) {
      totals.gif_transfers += f.gif_transfers, totals.gif_bytes += f.gif_bytes, totals.rpc_calls += f.rpc_calls;
      totals.primitives += f.primitives, totals.pixels += f.pixels;
    }
    profile_calls = profile.kernel_calls();
  }
  ASSERT_GE(marks.size(), kFields + 1u);

  // Channel 2: each STR written, with the size the program gave it.
  std::vector<std::string> gif = track(file, TraceFile::kGif), gs = track(file, TraceFile::kGs);
  std::vector<std::string> expected_sizes, sizes;
  std::uint64_t qwc = 0, normal_bytes = 0;
  std::size_t starts = 0, rpc_requests = 0;
  std::vector<std::string> calls;
  std::map<std::string, std::uint64_t, std::less<>> counted;  // the whole run's
  for (std::size_t i = 0; i < bus.size(); ++i) {
    const machine::BusAccess& a = bus[i];
    if (a.width == 0) {
      std::string name = a.call.substr(a.call.starts_with("in handler: ") ? 12 : 0);
      ++counted[name.substr(0, name.find('('))];
    }
    if (i >= marks[kFields]) continue;  // after the fields traced
    if (a.write && a.addr == D2_QWC) qwc = a.value;
    if (a.write && a.addr == D2_CHCR && (a.value & CHCR_STR)) {
      ++starts;
      const bool chain = a.value & CHCR_MOD_CHAIN;
      expected_sizes.push_back(chain ? "chain" : std::to_string(qwc * 16));
      if (!chain) normal_bytes += qwc * 16;
    }
    if (a.width == 0) {
      std::string name = a.call.substr(a.call.starts_with("in handler: ") ? 12 : 0);
      name = name.substr(0, name.find('('));
      if (!poll(name)) calls.push_back(name);
      // Each RPC request goes to the SIF as one submission that carries a
      // command packet bound for the IOP's receive area.
      if (name == "SifSetDma" && a.call.find("0x1000, 0x40") != std::string::npos) ++rpc_requests;
    }
  }
  ASSERT_EQ(gif.size(), starts);
  for (std::size_t i = 0; i < gif.size(); ++i) {
    EXPECT_EQ(field(gif[i], "transfer"), std::to_string(i + 1));
    if (expected_sizes[i] != "chain") {
      EXPECT_EQ(field(gif[i], "bytes"), expected_sizes[i]) << gif[i];
    }
  }
  // The GS's work, one slice a transfer; the demo clears the screen with a
  // sprite first, 640x256 pixels.
  ASSERT_EQ(gs.size(), gif.size());
  EXPECT_EQ(field(gs[0], "pixels"), "163840");
  EXPECT_EQ(totals.gif_transfers, starts);
  EXPECT_GE(totals.gif_bytes, normal_bytes);
  EXPECT_GT(totals.primitives, 0u);

  // Kernel calls, in order and by name.
  std::vector<std::string> traced_calls;
  for (const std::string& e : track(file, TraceFile::kKernel))
    if (std::string name = field(e, "name"); !poll(name)) traced_calls.push_back(name);
  EXPECT_EQ(traced_calls.size(), calls.size());
  for (std::size_t i = 0; i < std::min(calls.size(), traced_calls.size()); ++i)
    ASSERT_EQ(traced_calls[i], calls[i]) << i;
  for (auto& [name, count] : profile_calls)
    if (!poll(name)) {
      EXPECT_EQ(count, counted[name]) << name;
    }

  // RPC: a slice per bind or call, each named for its service.
  std::vector<std::string> rpc = track(file, TraceFile::kRpc);
  EXPECT_EQ(rpc.size(), rpc_requests);
  EXPECT_EQ(totals.rpc_calls, rpc_requests);
  EXPECT_NE(rpc.front().find("bind"), std::string::npos) << rpc.front();
  std::filesystem::remove(file);
}

}  // namespace
