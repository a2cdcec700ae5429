// The DMA controller: global registers, channel 2 in normal and chain mode,
// when a transfer reads its memory, and the cache write-back rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/machine/run_to_end.h"
#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/registers.h"
#include "machine/gs/gs.h"
#include "machine/machine.h"

namespace {

using machine::GsRegWrite;

constexpr u64 kRgbaq = 0x01, kAd = 0x0e;

// Quadwords in heap memory, where DMA may read them.
struct Quads {
  explicit Quads(std::size_t n) : q(static_cast<u64*>(std::aligned_alloc(16, n * 16))) { std::memset(q, 0, n * 16); }
  ~Quads() { std::free(q); }
  void set(std::size_t i, u64 lo, u64 hi) { q[2 * i] = lo, q[2 * i + 1] = hi; }
  u32 addr(std::size_t i) const { return ee_addr(q + 2 * i); }
  u64* q;
};

// A PACKED A+D packet of one register write at quadword i.
void ad_packet(Quads& m, std::size_t i, u64 value, u64 reg) {
  m.set(i, 0x1000000000008001, kAd);
  m.set(i + 1, value, reg);
}

void start_normal(const Quads& m, u32 qwc) {
  FlushCache(0);
  hw_write32(D2_QWC, qwc);
  hw_write32(D2_MADR, m.addr(0));
  hw_write32(D2_CHCR, CHCR_DIR | CHCR_STR);
}

void wait_channel() {
  while (hw_read32(D2_CHCR) & CHCR_STR) ee_spin_hint();
}

// Runs a program with the DMA controller on; it must stop the machine on a
// fault whose message names `message`.
void expect_fault(const std::function<void()>& program, const char* message, const machine::Config& config = {}) {
  machine::Machine m(config);
  auto r = m.run([&] {
    hw_write32(D_CTRL, 1);
    program();
  });
  EXPECT_EQ(r.kind, machine::StopKind::fault);
  EXPECT_NE(r.message.find(message), std::string::npos) << r.message;
}

TEST(Dmac, StatusBitsClearAndMaskBitsToggleOnWrite) {
  machine::Machine m;
  run_to_end(m, [] {
    hw_write32(D_STAT, 0x00040000);  // toggle mask of channel 2 on
    EXPECT_EQ(hw_read32(D_STAT), 0x00040000u);
    hw_write32(D_STAT, 0x00040000);  // and off again
    EXPECT_EQ(hw_read32(D_STAT), 0u);
  });
}

TEST(Dmac, ChainModeFollowsRefAndEndTags) {
  machine::Machine m;
  auto r = m.run([&] {
    hw_write32(D_CTRL, 1);
    Quads data(4), chain(4);
    ad_packet(data, 0, 0x11, kRgbaq);
    // REF: two quadwords from data; END: the packet that follows the tag.
    chain.set(0, 0x30000002 | u64{data.addr(0)} << 32, 0);
    chain.set(1, 0x70000002, 0);
    ad_packet(chain, 2, 0x22, kRgbaq);
    m.gs().log_registers(true);
    FlushCache(0);
    hw_write32(D2_QWC, 0);
    hw_write32(D2_TADR, chain.addr(0));
    hw_write32(D2_CHCR, CHCR_DIR | CHCR_MOD_CHAIN | CHCR_STR);
    wait_channel();
    const std::vector<GsRegWrite> expected = {{1, 0x11}, {1, 0x22}};
    EXPECT_EQ(m.gs().register_log(), expected);
    EXPECT_TRUE(hw_read32(D_STAT) & (1u << 2)) << "channel 2's status bit is set at the end";
  });
  EXPECT_EQ(r.kind, machine::StopKind::returned) << r.message;
}

void start_chain(const Quads& tags) {
  FlushCache(0);
  hw_write32(D2_QWC, 0);
  hw_write32(D2_TADR, tags.addr(0));
  hw_write32(D2_CHCR, CHCR_DIR | CHCR_MOD_CHAIN | CHCR_STR);
  wait_channel();
}

// Tags of chain mode: ID in bits 28-30, QWC in bits 0-15, ADDR in 32-62.
u64 dma_tag(unsigned id, u32 qwc, u32 addr = 0) { return u64{id} << 28 | qwc | u64{addr} << 32; }

// A chain that would never end, or that moves more than EE memory can hold,
// is named at once, however large its payload.
TEST(Dmac, ChainsThatCannotEndStopTheMachineAtOnce) {
  constexpr unsigned kCnt = 1, kNext = 2, kRef = 3, kEnd = 7;
  constexpr u32 kMaxQwc = 0xffff;  // 1 MiB of payload per tag
  struct Case {
    const char* name;
    void (*build)(Quads& tags, const Quads& payload);
    const char* message;
  } cases[] = {
      {"next tag pointing at itself",
       [](Quads& t, const Quads&) { t.set(0, dma_tag(kNext, kMaxQwc, t.addr(0)), 0); },
       "a second time with nothing changed"},
      {"loop through two tags",
       [](Quads& t, const Quads& p) {
         t.set(0, dma_tag(kRef, kMaxQwc, p.addr(0)), 0);
         t.set(1, dma_tag(kNext, 0, t.addr(0)), 0);
       },
       "a second time with nothing changed"},
      {"33 MiB through distinct tags",
       [](Quads& t, const Quads& p) {
         for (std::size_t i = 0; i < 33; ++i) t.set(i, dma_tag(kRef, kMaxQwc, p.addr(0)), 0);
         t.set(33, dma_tag(kEnd, 0), 0);
       },
       "moves more than the 32 MiB EE memory holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_fault(
        [&] {
          Quads tags(kMaxQwc + 1), payload(kMaxQwc);
          c.build(tags, payload);
          start_chain(tags);
        },
        c.message);
  }
  // Tags reached once each, with 31 MiB of payload, end as usual.
  machine::Machine m;
  auto r = m.run([&] {
    hw_write32(D_CTRL, 1);
    Quads tags(40), payload(kMaxQwc);
    for (std::size_t i = 0; i < 31; ++i) tags.set(i, dma_tag(kRef, kMaxQwc, payload.addr(0)), 0);
    tags.set(31, dma_tag(kCnt, 0), 0);
    tags.set(32, dma_tag(kEnd, 0), 0);
    start_chain(tags);
  });
  EXPECT_EQ(r.kind, machine::StopKind::returned) << r.message;
}

int channel2_ends;
s32 count_channel2(s32) {
  ++channel2_ends;
  return 0;
}

TEST(Dmac, EndOfATransferRaisesTheChannelInterrupt) {
  machine::Machine m;
  channel2_ends = 0;
  run_to_end(m, [&] {
    hw_write32(D_CTRL, 1);
    Quads packet(2);
    ad_packet(packet, 0, 0x11, kRgbaq);
    AddDmacHandler(2, count_channel2, 0);
    start_normal(packet, 2);
    wait_channel();
    EXPECT_EQ(channel2_ends, 0) << "not enabled yet: held";
    EXPECT_EQ(_EnableDmac(2), 1);
    hw_read32(D_STAT);  // a safe point
    EXPECT_EQ(channel2_ends, 1);
  });
}

TEST(Dmac, TransferReadsItsMemoryOnlyWhenTheChannelIsObserved) {
  machine::Machine m;
  run_to_end(m, [&] {
    hw_write32(D_CTRL, 1);
    Quads packet(2);
    ad_packet(packet, 0, 0x11, kRgbaq);
    m.gs().log_registers(true);
    start_normal(packet, 2);
    // A program that rewrites a packet in flight sends what it rewrote.
    packet.set(1, 0x99, kRgbaq);
    EXPECT_TRUE(m.gs().register_log().empty());
    wait_channel();
    const std::vector<GsRegWrite> expected = {{1, 0x99}};
    EXPECT_EQ(m.gs().register_log(), expected);
  });
}

TEST(Dmac, ProgramErrorsStopTheMachine) {
  struct Case {
    const char* name;
    void (*program)(const Quads&);
    const char* message;
  } cases[] = {
      {"no cache write-back",
       [](const Quads& p) {
         start_normal(p, 2);
         wait_channel();
         hw_write32(D2_MADR, p.addr(0));
         hw_write32(D2_QWC, 2);
         hw_write32(D2_CHCR, CHCR_DIR | CHCR_STR);
       },
       "without a data-cache write-back"},
      {"restart in flight",
       [](const Quads& p) {
         start_normal(p, 2);
         hw_write32(D2_MADR, p.addr(0));
       },
       "while a transfer is in flight"},
      {"outside memory",
       [](const Quads&) {
         FlushCache(0);
         hw_write32(D2_QWC, 1);
         hw_write32(D2_MADR, 0x10);
         hw_write32(D2_CHCR, CHCR_DIR | CHCR_STR);
         wait_channel();
       },
       "outside EE memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_fault(
        [&] {
          Quads packet(2);
          ad_packet(packet, 0, 0x11, kRgbaq);
          c.program(packet);
        },
        c.message);
  }
}

TEST(Dmac, GsFaultOnTheDrawingThreadStopsTheMachine) {
  for (bool gs_thread : {true, false}) {
    SCOPED_TRACE(gs_thread ? "GS thread" : "one thread");
    expect_fault(
        [] {
          Quads packet(1);
          packet.set(0, 3ull << 58 | 0x8000, 0);  // FLG 3 is no packet format
          start_normal(packet, 1);
          wait_channel();
        },
        "FLG 3", {.gs_thread = gs_thread});
  }
}

TEST(Dmac, FramesThatEndedBeforeAGsFaultAreShownAndNoLaterOnes) {
  // Two frames end with good packets drawn; then a packet the GS cannot
  // take. With the GS thread the pictures are built there and shown later:
  // the same frames are shown as when everything runs on one thread.
  struct Shown : machine::FrameSink {
    std::vector<std::uint64_t> frames;
    void show(std::uint64_t frame, const machine::TvPicture&) override { frames.push_back(frame); }
  };
  for (bool gs_thread : {true, false}) {
    SCOPED_TRACE(gs_thread ? "GS thread" : "one thread");
    machine::Machine m({.gs_thread = gs_thread});
    Shown shown;
    m.add_sink(&shown);
    auto r = m.run([&m] {
      hw_write32(D_CTRL, 1);
      Quads good(2), bad(1);
      ad_packet(good, 0, 0x11, kRgbaq);
      bad.set(0, 3ull << 58 | 0x8000, 0);  // FLG 3 is no packet format
      for (int frame = 0; frame < 3; ++frame) {
        start_normal(good, 2);
        wait_channel();
        m.advance_vblanks(1);
      }
      start_normal(bad, 1);
      wait_channel();
      m.advance_vblanks(3);
    });
    EXPECT_EQ(r.kind, machine::StopKind::fault);
    EXPECT_NE(r.message.find("FLG 3"), std::string::npos) << r.message;
    EXPECT_EQ(shown.frames, (std::vector<std::uint64_t>{1, 2}));
  }
}

TEST(Dmac, DisabledControllerStopsTheMachine) {
  machine::Machine m;
  auto r = m.run([] {
    Quads packet(2);
    start_normal(packet, 2);
  });
  EXPECT_NE(r.message.find("DMA controller is disabled"), std::string::npos) << r.message;
}

}  // namespace
