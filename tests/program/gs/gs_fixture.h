// Shared set-up of the GS library tests: a fresh machine per test, program
// code run on it with DMA enabled, and readers for what the machine saw.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gs/gs_display.h"
#include "gs/gs_packet.h"
#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/gs/gs.h"
#include "machine/machine.h"

namespace gs_test {

// A register store seen on the bus (width in bytes) and a GS general
// register write as the GIF delivered it.
struct Store {
  u32 addr;
  u64 value;
  int width;
  bool operator==(const Store&) const = default;
};
struct Reg {
  u64 reg;
  u64 value;
  bool operator==(const Reg&) const = default;
};
inline void PrintTo(const Store& s, std::ostream* os) {
  *os << std::hex << "{0x" << s.addr << " <- 0x" << s.value << std::dec << ", " << s.width << " bytes}";
}
inline void PrintTo(const Reg& r, std::ostream* os) {
  *os << std::hex << "{reg 0x" << r.reg << " = 0x" << r.value << "}";
}

// Names parameterised cases by their name field.
inline constexpr auto case_name = [](const auto& test_param) { return std::string(test_param.param.name); };

inline Store w64(u32 addr, u64 value) { return {addr, value, 8}; }
inline Store w32(u32 addr, u32 value) { return {addr, value, 4}; }

// The demo's display on either console.
struct Screen {
  u32 width, height, video_mode;
};
constexpr Screen kPal{640, 256, 3};
constexpr Screen kNtsc{640, 224, 2};

inline void init_display(Screen s, u32 field_mode = 1) {
  gs_reset();
  gs_set_init_clear(1, 0);
  gs_init(s.width, s.height, 0, s.video_mode, field_mode, 1, 0x9b, 0x46);
}

class GsTest : public ::testing::Test {
 protected:
  machine::Machine m;

  // Runs program code on the EE with the DMA controller enabled (as the
  // demo's DMA reset leaves it) and fails the test if the machine faults.
  // A transfer the program started and left running is then waited for, so
  // that everything sent has reached the GS.
  void run(const std::function<void()>& program) {
    machine::RunResult r = m.run([&] {
      hw_write32(D_CTRL, 1);
      program();
      m.bus().stop_trace();
      gs_dma_wait();
    });
    ASSERT_EQ(r.kind, machine::StopKind::returned) << r.message;
  }

  // How a test's display is set up: the drawing context is chosen first,
  // then the display and the packet buffers (size 0: the default).
  struct Setup {
    Screen screen = kPal;
    u32 field_mode = 1;
    int context = 0;
    u32 packet_size = 0;
  };
  void run_on(const Setup& setup, const std::function<void()>& program) {
    run([&] {
      gs_set_context(setup.context);
      init_display(setup.screen, setup.field_mode);
      gs_packet_init(setup.packet_size);
      program();
    });
  }
  // PAL display set up and packet buffers of the given size, as the demo
  // leaves them before its first frame (without the depth buffer).
  void run_on_pal(const std::function<void()>& program, u32 packet_size = 0) {
    run_on({.packet_size = packet_size}, program);
  }

  // Starts recording register writes in [lo, hi) and GS register writes.
  void watch(u32 lo, u32 hi) {
    m.bus().trace(lo, hi);
    m.gs().log_registers(true);
  }
  void watch_privileged() { watch(GS_PMODE, GS_CSR + 8); }
  void watch_dma() { watch(D2_CHCR, D2_TADR + 4); }

  std::vector<Store> stores() {
    std::vector<Store> out;
    for (const machine::BusAccess& a : m.bus().traced())
      if (a.write) out.push_back({a.addr, a.value, a.width});
    return out;
  }
  std::vector<Reg> gs_log() {
    std::vector<Reg> out;
    for (const machine::GsRegWrite& w : m.gs().register_log()) out.push_back({static_cast<u64>(w.reg), w.value});
    return out;
  }
};

}  // namespace gs_test
