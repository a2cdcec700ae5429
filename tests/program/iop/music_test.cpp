// The demo's start-up of the IOP side, end to end through the machine: the
// module fallback, the greeting, the music, the host0: directory and the
// machine's fault switches.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo/startup.h"
#include "iop/host_console.h"
#include "machine/iop/host_fs.h"
#include "machine/iop/iop.h"
#include "machine/iop/mod_player.h"
#include "machine/iop/services.h"
#include "machine/iop/sound_out.h"
#include "machine/machine.h"
#include "machine/sinks/audio_sink.h"
#include "sif/sif_cmd.h"
#include "tests/program/sif/sif_fixture.h"

namespace {

namespace fs = std::filesystem;
using machine::Iop;
using sif_test::word;

// The line that must appear exactly once in the console or on stdout.
const std::string kGreeting = "Corvane by Orrin Vastel, dec. 2003\n";

// A scratch host0: directory holding the chosen stand-in modules.
class HostDir {
 public:
  // A process id and a counter make each instance's path unique, so the two directories of the
  // matrix test do not collide. Modules go into host/, which is what host() hands to the config;
  // root() is for files placed outside it.
  explicit HostDir(std::initializer_list<const char*> modules) {
    path_ = fs::temp_directory_path() / ("corvane-host-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
    fs::create_directories(path_ / "host");
    for (const char* name : modules) write("host/" + std::string(name) + ".irx", "corvane-irx\nmodule " + std::string(name) + "\n");
  }
  ~HostDir() { fs::remove_all(path_); }
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(path_ / relative) << text;
  }
  std::string host() const { return (path_ / "host").string(); }
  const fs::path& root() const { return path_; }

 private:
  fs::path path_;
  static inline int count_ = 0;
};

// The paths the module loader was asked for, in order.
std::vector<std::string> loader_paths(machine::Machine& m) {
  // The loader request carries its path from byte 8.
  std::vector<std::string> out;
  for (const Iop::Received& r : m.iop().received(SIF_CMD_RPC_CALL))
    if (word(r.packet, 13) == m.iop().server_record(IOP_LOADER_SERVER))
      out.emplace_back(reinterpret_cast<const char*>(r.extra.data() + 8));
  return out;
}

std::size_t player_binds(machine::Machine& m) {
  std::size_t n = 0;
  // A bind packet names the server id in word 8, unlike a call, which names the server record in
  // word 13.
  for (const Iop::Received& r : m.iop().received(SIF_CMD_RPC_BIND)) n += word(r.packet, 8) == MOD_PLAYER_SERVER;
  return n;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Each search resumes one character after the last match, so overlapping matches are counted
  // too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Music, ModuleFallbackMatrix) {
  HostDir empty({}), libsd_only({"libsd"});
  struct Case {
    const char* name;
    machine::Config config;
    std::vector<std::string> paths;
    bool player_asked;  // the MOD player is bound at all
    bool plays;
    bool greeting;
  };
  const std::vector<Case> cases = {
      {"ROM loads", {}, {"rom0:LIBSD", "host0:amigamod.irx"}, true, true, true},
      {"ROM fails, host loads",
       {.rom_libsd = false},
       {"rom0:LIBSD", "host0:libsd.irx", "host0:amigamod.irx"},
       true,
       true,
       true},
      {"both fail", {.rom_libsd = false, .host_dir = empty.host()}, {"rom0:LIBSD", "host0:libsd.irx"}, false, false, true},
      {"no player module",
       {.host_dir = libsd_only.host()},
       {"rom0:LIBSD", "host0:amigamod.irx"},
       true,
       false,
       true},
      {"no host link", {.host_link = false}, {"rom0:LIBSD", "host0:amigamod.irx"}, true, false, false},
  };
  // Each case is copied so its frame limit of 2 can be set without touching the table.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.config.frame_limit = 2;
    machine::Machine m(c.config);
    machine::RunResult r = m.boot(crt0_start);
    ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
    EXPECT_EQ(loader_paths(m), c.paths);
    // In "no player module" the player is still bound but does not play. When neither LIBSD loads,
    // the player module is never asked for.
    EXPECT_EQ(player_binds(m) > 0, c.player_asked);
    EXPECT_EQ(m.sound().player().playing(), c.plays);
    EXPECT_EQ(count(m.iop().console(), kGreeting), c.greeting ? 1u : 0u);
  }
}

// Collects the sound of every field.
class Recorder : public machine::AudioSink {
 public:
  // Counts one call per field, keeps the largest magnitude and the sum of squares, and counts
  // values over both channels.
  void play(std::uint64_t, std::span<const std::int16_t> s) override {
    ++fields;
    for (std::int16_t v : s) {
      peak = std::max(peak, std::abs(static_cast<int>(v)));
      energy += static_cast<double>(v) * v;
    }
    values += s.size();
  }
  std::uint64_t fields = 0, values = 0;
  int peak = 0;
  double energy = 0;
};

TEST(Music, DemoRunsTenSecondsWithOneGreetingAndSound) {
  machine::Machine m({.frame_limit = 500});
  Recorder rec;
  m.add_audio_sink(&rec);
  testing::internal::CaptureStdout();
  machine::RunResult r = m.boot(crt0_start);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
  EXPECT_EQ(count(out, kGreeting), 1u) << out;
  EXPECT_EQ(out.rfind(kGreeting, 0), 0u) << "the greeting is a line of its own";
  EXPECT_EQ(rec.fields, 500u);
  // 48000 / 50 = 960 values per channel per field, times 2 channels.
  EXPECT_EQ(rec.values, 500u * 960 * 2) << "10 s of 48 kHz stereo";
  EXPECT_GT(rec.peak, 4000) << "not silent";
  // RMS is the square root of the mean square over all values.
  const double rms = std::sqrt(rec.energy / static_cast<double>(rec.values));
  EXPECT_GT(rms, 500.0);
  RecordProperty("peak", rec.peak);
  RecordProperty("rms", static_cast<int>(rms));
}

// The stop names what the program waited for and where the start-up
// handshake stands; a run shorter than the stall says the same at its end.
TEST(Machine, FaultSwitchesStopTheMachineWithAMessage) {
  // waiting and says are matched as substrings of the stop message.
  struct Case {
    const char* name;
    machine::Config config;
    std::string waiting;            // what the program waits for in the handshake
    std::vector<std::string> says;  // and what else the stop says
  } cases[] = {
      {"IOP never answers",
       {.iop_answers = false},
       "waiting for the IOP's command layer to show ready (flag 0x20000 of SIF register 4); the IOP does not answer",
       {"polled for 10 s", "it polls SIF register 0x4, which reads 0x0"}},
      {"SIF DMA refuses",
       {.sif_dma_refuses = true},
       "waiting for software register 0, which the IOP sets in answer to the RPC layer's start",
       {"polled for 10 s", "the RPC layer's start packet never reached the IOP",
        "its last command to the IOP was command 0x80000002 (the RPC layer's start), refused (the SIF DMA queue "
        "has refused 2 of its submissions)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      machine::Machine m(c.config);
      machine::RunResult r = m.boot(crt0_start);
      ASSERT_EQ(r.kind, machine::StopKind::fault);
      EXPECT_NE(r.message.find("the start-up handshake with the IOP has not finished: " + c.waiting),
                std::string::npos)
          << r.message;
      for (const std::string& s : c.says) EXPECT_NE(r.message.find(s), std::string::npos) << s << "\n" << r.message;
      // The stop message already describes the handshake, so unfinished_handshake stays empty.
      EXPECT_EQ(r.unfinished_handshake, "") << "the stop says it already";
    }
    // Limited to 5 frames, the run ends before the stall is declared, and its result reports the
    // unfinished handshake instead.
    machine::Config shorter = c.config;
    shorter.frame_limit = 5;
    machine::Machine m(shorter);
    machine::RunResult r = m.boot(crt0_start);
    ASSERT_EQ(r.kind, machine::StopKind::frame_limit);
    EXPECT_EQ(r.unfinished_handshake.rfind("the start-up handshake with the IOP has not finished: " + c.waiting, 0),
              0u)
        << r.unfinished_handshake;
  }
  machine::Machine m({.frame_limit = 5});
  // A normal boot finishes the handshake within 5 frames.
  EXPECT_EQ(m.boot(crt0_start).unfinished_handshake, "") << "a finished handshake is not mentioned";
}

TEST(HostDevice, PathsStayInsideTheHostDirectory) {
  HostDir dir({"libsd"});
  dir.write("outside.irx", "corvane-irx\nmodule libsd\n");
  fs::create_directories(dir.root() / "host" / "sub");
  dir.write("host/sub/inner.irx", "corvane-irx\nmodule libsd\n");
  // A link inside host/ to a file outside it is treated as outside.
  fs::create_symlink(dir.root() / "outside.irx", dir.root() / "host" / "link.irx");
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"libsd.irx", true},       {"/libsd.irx", true},         {"sub/inner.irx", true},
      {"sub/../libsd.irx", true}, {"../outside.irx", false},   {"sub/../../outside.irx", false},
      {"link.irx", false},       {"", false},                  {"..", false},
  };
  // A leading slash stays inside the host directory, and ".." is allowed while the path stays
  // inside. Anything that leaves it, the empty path and ".." alone do not resolve.
  for (const Case& c : cases) EXPECT_EQ(machine::resolve_host_path(dir.host(), c.path).has_value(), c.inside) << c.path;

  // Through the module loader: the file outside is never read.
  machine::Machine m({.host_dir = dir.host()});
  // The same rules hold through the IOP's loader: the paths outside give kNotFound, while the
  // nested file loads.
  machine::RunResult r = m.run([&] {
    EXPECT_EQ(m.iop().load_module("host0:../outside.irx"), Iop::kNotFound);
    EXPECT_EQ(m.iop().load_module("host0:link.irx"), Iop::kNotFound);
    EXPECT_GT(m.iop().load_module("host0:sub/inner.irx"), 0);
  });
  EXPECT_EQ(r.kind, machine::StopKind::returned) << r.message;
}

}  // namespace
