// Shared set-up of the SIF and IOP client tests: a fresh machine per test,
// program code run on it, and readers for what the IOP received.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "machine/iop/iop.h"
#include "machine/machine.h"
#include "machine/sif/sif.h"

namespace sif_test {

inline u32 word(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  u32 w = 0;
  if (4 * i + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + 4 * i, 4);
  return w;
}

// A packet as the IOP sends it: size byte, command id, then payload words
// from word 4 on.
inline std::vector<std::uint8_t> packet(u32 size, u32 cid, std::initializer_list<u32> payload = {}) {
  std::vector<std::uint8_t> p(std::max<u32>(size, 16 + 4 * static_cast<u32>(payload.size())));
  const u32 header[4] = {size & 0xff, 0, cid, 0};
  std::memcpy(p.data(), header, sizeof header);
  std::size_t at = 16;
  for (u32 w : payload) std::memcpy(p.data() + at, &w, 4), at += 4;
  return p;
}

class SifTest : public ::testing::Test {
 protected:
  explicit SifTest(machine::Config config = {}) : m(config) {}

  machine::Machine m;

  void run(const std::function<void()>& program) {
    machine::RunResult r = m.run(program);
    ASSERT_EQ(r.kind, machine::StopKind::returned) << r.message;
  }
  // Runs program code and expects the machine to stop on a program error
  // whose message holds the text.
  void run_to_fault(const std::function<void()>& program, const std::string& text) {
    machine::RunResult r = m.run(program);
    ASSERT_EQ(r.kind, machine::StopKind::fault);
    EXPECT_NE(r.message.find(text), std::string::npos) << r.message;
  }
  std::vector<machine::Iop::Received> received(u32 cid) { return m.iop().received(cid); }
};

}  // namespace sif_test
