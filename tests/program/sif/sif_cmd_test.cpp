// The SIF command layer, observed through the machine: the packets and
// transfer records the IOP received, and what the handlers got.
#include "sif/sif_cmd.h"

#include <algorithm>

#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/ee/dmac.h"
#include "sif/sif_rpc.h"
#include "tests/program/sif/sif_fixture.h"

namespace {

using namespace sif_test;
using machine::Iop;

struct Seen {
  int calls = 0;
  std::vector<std::uint8_t> copy;
  void* arg = nullptr;
};
Seen seen;

void record(const void* packet, void* arg) {
  ++seen.calls;
  const auto* b = static_cast<const std::uint8_t*>(packet);
  seen.copy.assign(b, b + 32);
  seen.arg = arg;
}

EE_BSS SifCmdHandlerEntry user_table[4];
alignas(64) EE_BSS u8 packet_buf[128];
alignas(64) EE_BSS u8 extra_buf[256];

using SifCmdTest = SifTest;

TEST_F(SifCmdTest, FirstStartPublishesTheStateAndAnnouncesTheReceiveArea) {
  run([&] {
    sif_cmd_init();
    EXPECT_EQ(SifGetReg(SIF_SYSREG_IOP_RECV_ADDR), Iop::kRecvArea);
    EXPECT_EQ(SifGetReg(SIF_SYSREG_CMD_STATE), ee_addr(sif_cmd_state()));
    EXPECT_EQ(sif_cmd_state()->iop_recv_addr, Iop::kRecvArea);
    EXPECT_TRUE(hw_read32(D5_CHCR) & CHCR_STR) << "channel 5 armed for the first packet";
    ee_sync();
  });
  auto starts = received(SIF_CMD_INIT);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].packet.size(), 20u);
  EXPECT_EQ(word(starts[0].packet, 0), 20u) << "size 20, no extra data";
  EXPECT_EQ(word(starts[0].packet, 3), 0u) << "optional word 0: the command layer starts";
  EXPECT_EQ(word(starts[0].packet, 4), sif_cmd_state()->recv_area);
  EXPECT_EQ(m.iop().ee_recv_addr(), sif_cmd_state()->recv_area);
  EXPECT_TRUE(received(SIF_CMD_CHANGE_ADDR).empty());
}

TEST_F(SifCmdTest, StartWithTheIopRunningSendsOnlyTheNewReceiveAddress) {
  run([&] {
    sif_cmd_init();
    sif_cmd_exit();
    m.iop().clear_received();
    // The IOP's ready flag is gone: a start that waited for it would never end.
    SifSetReg(SIF_REG_STATUS, SIF_STAT_CMD_READY);
    sif_cmd_init();
    sif_cmd_init();  // started already: changes nothing
    EXPECT_TRUE(ee_read_status() & EE_STATUS_EIE) << "interrupts are back on";
  });
  EXPECT_TRUE(received(SIF_CMD_INIT).empty());
  auto changes = received(SIF_CMD_CHANGE_ADDR);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(word(changes[0].packet, 0), 20u);
  EXPECT_EQ(word(changes[0].packet, 4), sif_cmd_state()->recv_area);
}

// A SIF0 end left in D_STAT from before the start (an earlier session's
// last packet) is cleared, so that the channel's status means a packet of
// this session.
TEST_F(SifCmdTest, StartClearsAStaleSif0StatusBit) {
  run([&] {
    m.dmac().sif0_data_done();
    ASSERT_TRUE(hw_read32(D_STAT) & 0x20);
    sif_cmd_init();
    EXPECT_FALSE(hw_read32(D_STAT) & 0x20) << "D_STAT: " << std::hex << hw_read32(D_STAT);
  });
}

// SIF DMA reads memory, not the data cache: a packet's lines are written
// back before it is handed over, wherever it lies across lines; the extra
// data only when the caller asks.
TEST_F(SifCmdTest, PacketsAreWrittenBackBeforeTheyAreSent) {
  struct Case {
    u32 offset, size, flags;
  } cases[] = {{0, 16, 0}, {48, 32, 0}, {16, 112, 0}, {0, 20, SIF_SEND_WB_EXTRA}};
  run([&] {
    sif_cmd_init();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", size " << c.size);
      m.written_back_lines().clear();
      m.sif().clear_records();
      ASSERT_NE(sif_send_cmd_ex(7, c.flags, packet_buf + c.offset, c.size, extra_buf + 64, 0x150000, 64), 0u);
      const std::vector<u32>& lines = m.written_back_lines();
      auto written = [&](const void* line) { return std::count(lines.begin(), lines.end(), ee_addr(line)) > 0; };
      for (u32 line = c.offset & ~63u; line < c.offset + c.size; line += 64)
        EXPECT_TRUE(written(packet_buf + line)) << "packet line at " << line;
      EXPECT_EQ(written(extra_buf + 64), c.flags == SIF_SEND_WB_EXTRA) << "the extra data";
      ee_sync();
    }
  });
}

TEST_F(SifCmdTest, IopThatNeverBecomesReadyStopsTheMachine) {
  run_to_fault(
      [&] {
        SifSetReg(SIF_REG_STATUS, SIF_STAT_CMD_READY);
        sif_cmd_init();
      },
      "polled for 10 s");
}

TEST_F(SifCmdTest, PacketSizesAndTransferRecords) {
  run([&] {
    sif_cmd_init();
    m.sif().clear_records();
    m.iop().clear_received();
    for (u32 i = 0; i < sizeof extra_buf; ++i) extra_buf[i] = static_cast<u8>(i);
    std::memset(packet_buf, 0xee, sizeof packet_buf);

    EXPECT_EQ(sif_send_cmd(7, packet_buf, 113, nullptr, 0, 0), 0u) << "113 bytes are refused";
    EXPECT_TRUE(m.sif().records().empty()) << "and nothing is submitted";

    EXPECT_NE(sif_send_cmd(7, packet_buf, 112, nullptr, 0, 0), 0u);
    ee_sync();
    EXPECT_NE(sif_send_cmd(8, packet_buf, 32, extra_buf, 0x150000, 200), 0u);
    ee_sync();
  });
  const std::vector<SifDmaTransfer>& r = m.sif().records();
  ASSERT_EQ(r.size(), 3u) << "one record without extra data, two with";
  EXPECT_EQ(r[0].dest, Iop::kRecvArea);
  EXPECT_EQ(r[0].size, 112u);
  EXPECT_EQ(r[0].attr, 0x44u);
  EXPECT_EQ(r[1].src, ee_addr(extra_buf)) << "the extra data goes first";
  EXPECT_EQ(r[1].dest, 0x150000u);
  EXPECT_EQ(r[1].size, 200u);
  EXPECT_EQ(r[1].attr, 0u);
  EXPECT_EQ(r[2].size, 32u);
  EXPECT_EQ(r[2].attr, 0x44u);

  auto plain = received(7);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(word(plain[0].packet, 0), 112u) << "no extra size bits";
  EXPECT_EQ(word(plain[0].packet, 1), 0u);
  EXPECT_EQ(word(plain[0].packet, 3), 0xeeeeeeeeu) << "the optional word stays as the caller left it";
  auto with_extra = received(8);
  ASSERT_EQ(with_extra.size(), 1u);
  EXPECT_EQ(word(with_extra[0].packet, 0), 200u << 8 | 32u);
  EXPECT_EQ(word(with_extra[0].packet, 1), 0x150000u);
  ASSERT_EQ(with_extra[0].extra.size(), 200u);
  EXPECT_EQ(with_extra[0].extra[199], 199) << "the data had landed when the packet arrived";
}

// SIF DMA moves quadwords from quadword addresses: a packet or extra data
// elsewhere would reach the IOP as other bytes.
TEST(SifCmdAlignment, UnalignedSourceStopsTheMachine) {
  struct Case {
    const char* name;
    u8* packet;
    const u8* extra;
  } cases[] = {{"packet", packet_buf + 4, nullptr}, {"extra data", packet_buf, extra_buf + 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Machine fresh;
    machine::RunResult r = fresh.run([&] {
      sif_cmd_init();
      sif_send_cmd(7, c.packet, 32, c.extra, c.extra ? 0x150000 : 0, c.extra ? 16 : 0);
    });
    ASSERT_EQ(r.kind, machine::StopKind::fault);
    const std::string where = machine::hex(ee_addr(c.extra ? c.extra : c.packet));
    EXPECT_NE(r.message.find("at " + where + ", which is not quadword aligned"), std::string::npos) << r.message;
  }
}

TEST_F(SifCmdTest, RefusedSubmissionReturnsZero) {
  run([&] {
    sif_cmd_init();
    m.sif().set_refusing(true);
    EXPECT_EQ(sif_send_cmd(7, packet_buf, 16, nullptr, 0, 0), 0u);
  });
}

TEST_F(SifCmdTest, DispatchByCommandId) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
    int calls;  // handler calls expected
  };
  std::vector<std::uint8_t> seventeen = packet(17, 2, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
  const std::vector<Case> cases = {
      {"user id in the table", packet(20, 2, {0xabcd}), 1},
      {"size 17 copies two units", seventeen, 1},
      {"user id past the table", packet(20, 4), 0},
      {"user id with an empty entry", packet(20, 1), 0},
      {"system id 32", packet(20, 0x80000020), 0},
      {"system id 31 without handler", packet(20, 0x8000001f), 0},
      {"size byte larger than the receive area", packet(200, 2), 0},
  };
  run([&] {
    sif_cmd_init();
    ee_sync();  // the IOP takes the start packet
    // No user table yet: user ids are dropped.
    seen = {};
    m.iop().send_to_ee(packet(20, 0, {1}));
    ee_sync();
    EXPECT_EQ(seen.calls, 0);

    EXPECT_EQ(sif_set_user_cmd_table(user_table, 4), nullptr);
    static int arg;
    sif_set_cmd_handler(0, record, &arg);
    sif_set_cmd_handler(2, record, &arg);
    sif_set_cmd_handler(3, record, &arg);
    sif_clear_cmd_handler(3);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      seen = {};
      std::vector<std::uint8_t> p = c.packet;
      p.resize(std::min<std::size_t>(p.size(), SIF_RECV_AREA));
      m.iop().send_to_ee(p);
      ee_sync();
      EXPECT_EQ(seen.calls, c.calls);
      if (c.calls) {
        EXPECT_EQ(seen.arg, &arg);
        EXPECT_EQ(seen.copy[0], 0) << "the copy shows a cleared size byte";
        const std::size_t n = std::min<std::size_t>(p.size(), 32);
        EXPECT_TRUE(std::equal(p.begin() + 1, p.begin() + n, seen.copy.begin() + 1)) << "the packet's bytes";
      }
    }
    // A plain transfer from the IOP raises the channel's interrupt with no
    // packet in the area (size byte 0): nothing is dispatched.
    seen = {};
    m.sif().write_to_ee(ee_addr(extra_buf), {1, 2, 3, 4});
    ee_sync();
    EXPECT_EQ(seen.calls, 0) << "size byte 0";
    // A dropped packet leaves the channel armed for the next one.
    seen = {};
    m.iop().send_to_ee(packet(20, 0, {1}));
    ee_sync();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(sif_set_user_cmd_table(nullptr, 0), user_table);
    // A count without a table: user ids are dropped, not looked up at
    // address 0.
    sif_set_user_cmd_table(nullptr, 4);
    seen = {};
    m.iop().send_to_ee(packet(20, 0, {1}));
    ee_sync();
    EXPECT_EQ(seen.calls, 0);
  });
}

TEST_F(SifCmdTest, SoftRegistersAndChangeOfAddressFromTheIop) {
  run([&] {
    sif_cmd_init();
    ee_sync();
    m.iop().send_to_ee(packet(24, SIF_CMD_SET_SREG, {5, 0x1234}));
    m.iop().send_to_ee(packet(24, SIF_CMD_SET_SREG, {40, 0x5678}));
    ee_sync();
    EXPECT_EQ(sif_get_soft_reg(5), 0x1234u);
    EXPECT_EQ(sif_get_soft_reg(40), 0u) << "index outside 0-31: nothing stored";
    EXPECT_EQ(sif_set_soft_reg(40, 9), 9u);
    EXPECT_EQ(sif_get_soft_reg(40), 0u);
    for (u32 i = 0; i < SIF_TABLE_SIZE; ++i)
      EXPECT_EQ(sif_get_soft_reg(i), i == 5 ? 0x1234u : 0u) << "register " << i;

    m.iop().move_receive_area(0x1100);
    ee_sync();
    EXPECT_EQ(sif_cmd_state()->iop_recv_addr, 0x1100u);
    // The next packet goes to the new area (the machine stops on any other).
    EXPECT_NE(sif_send_cmd(7, packet_buf, 16, nullptr, 0, 0), 0u);
    ee_sync();
  });
  ASSERT_EQ(received(7).size(), 1u);
}

TEST_F(SifCmdTest, WritebackTouchesEveryLineOfTheRange) {
  struct Case {
    u32 offset, size, lines;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {10, 64, 2}, {63, 2, 2}, {0, 64 * 9, 9}, {1, 64 * 17, 18}};
  run([&] {
    for (const Case& c : cases) {
      m.written_back_lines().clear();
      sif_writeback_range(extra_buf + c.offset, c.size);
      std::vector<u32> expected;
      for (u32 i = 0; i < c.lines; ++i) expected.push_back(ee_addr(extra_buf) + 64 * i);
      EXPECT_EQ(m.written_back_lines(), expected) << "offset " << c.offset << ", size " << c.size;
    }
  });
}

}  // namespace
