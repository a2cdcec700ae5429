// The packet writer: buffer sizes, alternation, the flush policies, the
// immediate send and chain mode, and the limits of a transfer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "gs/gs_draw.h"
#include "machine/ee/memory.h"
#include "tests/program/gs/gs_fixture.h"

// Heap allocation of the library, failing on demand, and the release of a
// packet buffer while channel 2 may still read it (its own pair in
// place of the machine's, linux/ee_heap_calls.cpp).
namespace {
// While set, the wrapped aligned_alloc hands back null, so a test can drive the library's
// allocation-failure path; the test that sets it clears it again right after its run, so later
// allocations succeed.
bool fail_allocations;
// Raised by __wrap_free when one of the two packet buffers is released while the DMA controller
// still reports busy; the in-flight test clears it first and expects it still false after
// gs_packet_free.
bool buffer_freed_in_flight;
}  // namespace
// Forwards alignment and size unchanged to the machine's EE heap, except while fail_allocations is
// set.
extern "C" void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  return fail_allocations ? nullptr : machine::ee_allocate(alignment, size);
}
extern "C" void __wrap_free(void* p) {
  // Only the two pointers gs_packet currently records count as packet buffers, so any other
  // pointer, null included, skips the busy check.
  const bool packet_buffer = p && (p == gs_packet.buffers[0] || p == gs_packet.buffers[1]);
  // exists() is tested before current() so a free made with no machine running still goes through;
  // the flag only records the event, and the memory is released below either way.
  if (packet_buffer && machine::Machine::exists() && machine::Machine::current().dmac().busy())
    buffer_freed_in_flight = true;
  machine::ee_free(p);
}

namespace gs_test {
namespace {

constexpr u64 kWhite = 0xffffffffffffffff;

// Keeps the low 32 bits of a host pointer, the form in which the buffer addresses appear in the
// D2_MADR and D2_TADR stores compared below.
u32 ee(const void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

class PacketInitSizes : public GsTest, public ::testing::WithParamInterface<std::pair<u32, u32>> {};

// After init the second buffer is the one being filled: index 1, with begin and cur both at
// buffers[1]. qwords_left is the size in 16-byte quadwords, e.g. 4096 bytes gives 256.
TEST_P(PacketInitSizes, GiveTwoAlignedBuffersWithTheFirstOneFilledSecond) {
  const auto [asked, expected] = GetParam();
  run([&] { gs_packet_init(asked); });
  const PacketBuffer& p = gs_packet;
  EXPECT_EQ(p.size, expected);
  EXPECT_EQ(p.qwords_left, expected / 16);
  EXPECT_EQ(p.allocated, 1);
  EXPECT_EQ(p.index, 1);
  EXPECT_EQ(p.begin, p.buffers[1]);
  EXPECT_EQ(p.cur, p.buffers[1]);
  EXPECT_NE(p.buffers[0], p.buffers[1]);
  for (Quadword* b : p.buffers) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 128, 0u);
}

// 0 selects the default of 262144 bytes; requests of 1 and 1023 both come back as 1024; 0x200000
// is cut to 0xffff * 16 = 1048560 bytes, which is 65535 quadwords.
INSTANTIATE_TEST_SUITE_P(Gs, PacketInitSizes,
                         ::testing::Values(std::pair<u32, u32>{0, 262144}, std::pair<u32, u32>{1, 1024},
                                           std::pair<u32, u32>{1023, 1024}, std::pair<u32, u32>{1024, 1024},
                                           std::pair<u32, u32>{4096, 4096},
                                           // D2_QWC holds 16 bits: larger buffers are capped
                                           std::pair<u32, u32>{0xffff * 16, 0xffff * 16},
                                           std::pair<u32, u32>{0x200000, 0xffff * 16}),
                         [](const auto& p) {
                           // Names each case from its pair, e.g. Asked1023Got1024.
                           return "Asked" + std::to_string(p.param.first) + "Got" + std::to_string(p.param.second);
                         });

// Each flush sends the buffer just filled and moves begin to the other one: frame 0 sends
// buffers[1] and continues in buffers[0], frame 1 does the reverse. The 3 in D2_QWC is the
// sprite's three quadwords, and 16384 is the default 262144 bytes over 16.
TEST_F(GsTest, FlushesAlternateBuffersStartingWithTheSecond) {
  run_on_pal([&] {
    for (int frame = 0; frame < 3; ++frame) {
      gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);
      watch_dma();
      gs_flush();
      EXPECT_EQ(stores(), (std::vector<Store>{w32(D2_QWC, 3), w32(D2_MADR, ee(gs_packet.buffers[frame % 2 ? 0 : 1])),
                                              w32(D2_CHCR, 0x101)}));
      EXPECT_EQ(gs_packet.begin, gs_packet.buffers[frame % 2 ? 1 : 0]);
      EXPECT_EQ(gs_packet.qwords_left, 16384u);
    }
  });
}

// A buffer of 64 quadwords: the flush comes when fewer than 20 are left.
TEST_F(GsTest, FlushWhenFewerThanTwentyQuadwordsAreLeft) {
  // The 1024-byte buffer passed at the end gives 64 quadwords.
  run_on_pal(
      [&] {
        // Each line takes 4 quadwords. After 11 lines, 20 remain, which is not fewer than 20, so
        // nothing is sent yet.
        for (int i = 0; i < 11; ++i) gs_draw_line(kWhite, 0, 0, 0, kWhite, 16, 16, 0);  // 44 quadwords
        EXPECT_EQ(gs_packet.qwords_left, 20u);
        EXPECT_EQ(gs_packet.cur - gs_packet.begin, 44);
        EXPECT_EQ(m.dmac().transfers(), 1u) << "only gs_init's transfer so far";

        watch_dma();
        gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);  // 17 left: below 20
        // The sprite is written before the check, so it leaves with the buffer: 44 + 3 = 47
        // quadwords from buffers[1].
        EXPECT_EQ(stores(), (std::vector<Store>{w32(D2_QWC, 47), w32(D2_MADR, ee(gs_packet.buffers[1])),
                                                w32(D2_CHCR, 0x101)}));
        EXPECT_EQ(gs_packet.begin, gs_packet.buffers[0]);
        EXPECT_EQ(gs_packet.cur, gs_packet.buffers[0]);
        EXPECT_EQ(gs_packet.qwords_left, 64u);

        // In the fresh buffer, 14 sprites at 3 quadwords each leave 64 - 42 = 22; the next one
        // leaves 19 and sends buffers[0], switching back to buffers[1].
        for (int i = 0; i < 14; ++i) gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);  // 42 quadwords
        EXPECT_EQ(gs_packet.qwords_left, 22u);
        gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);  // 19 left
        EXPECT_EQ(gs_packet.begin, gs_packet.buffers[1]);
        EXPECT_EQ(gs_packet.qwords_left, 64u);
      },
      1024);
}

TEST_F(GsTest, EmptyFlushes) {
  run_on_pal([&] {
    watch_dma();
    // No bus access at all is traced when nothing is buffered.
    gs_packet_flush();
    EXPECT_TRUE(m.bus().traced().empty()) << "gs_packet_flush with nothing buffered does nothing";

    gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);
    gs_packet_flush();  // starts a transfer and does not wait for it
    ASSERT_TRUE(m.dmac().busy());
    // Noted so the test can show that gs_flush starts no further transfer.
    const u64 transfers = m.dmac().transfers();
    watch_dma();
    gs_flush();
    EXPECT_TRUE(stores().empty()) << "nothing to send";
    EXPECT_FALSE(m.dmac().busy()) << "gs_flush still waits for the channel";
    EXPECT_EQ(m.dmac().transfers(), transfers);
    // The gs_packet_flush above already moved index from 1 to 0; the empty gs_flush leaves it
    // there.
    EXPECT_EQ(gs_packet.index, 0) << "an empty flush does not switch buffers";
  });
}

TEST_F(GsTest, ImmediateSendOvertakesBufferedPrimitives) {
  run_on_pal([&] {
    watch_dma();
    gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);
    // Kept to show that the immediate send writes nothing into the packet buffer.
    Quadword* const cur = gs_packet.cur;
    // The two register writes leave from gs_immediate_area in a transfer of their own, 3 quadwords
    // long. The 16384 - 3 left in the packet buffer belong to the sprite, which has not been sent.
    gs_send_immediate({{0x44, 0x42}, {0x30000, 0x47}});
    EXPECT_EQ(gs_packet.cur, cur);
    EXPECT_EQ(gs_packet.begin, gs_packet.buffers[1]);
    EXPECT_EQ(gs_packet.qwords_left, 16384u - 3);
    EXPECT_EQ(stores(), (std::vector<Store>{w32(D2_QWC, 3), w32(D2_MADR, ee(gs_immediate_area)),
                                            w32(D2_CHCR, 0x101)}));
    EXPECT_EQ(gs_immediate_area[0].lo, 0x1000000000008002u);
    EXPECT_EQ(gs_immediate_area[0].hi, 0xeu);
    gs_draw_sprite(kWhite, 0, 0, 32, 32, 0);
    gs_flush();
  });
  // Read after the run. The two immediate registers come first; then each sprite adds four
  // entries, starting at log[2] and log[6], for 2 + 4 + 4 = 10.
  const std::vector<Reg> log = gs_log();
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log[0], (Reg{0x42, 0x44}));
  EXPECT_EQ(log[1], (Reg{0x47, 0x30000}));
  EXPECT_EQ(log[2], (Reg{0x00, 6})) << "both sprites follow the register change";
  EXPECT_EQ(log[6], (Reg{0x00, 6}));
}

TEST_F(GsTest, ChainSendFollowsTheTags) {
  run_on_pal([&] {
    // REF to a one-register packet, then END.
    Quadword* packet = gs_immediate_area + 6;
    // Placed 6 quadwords into the area, clear of the two tags at its start.
    packet[0] = {0x1000000000008001, 0xe};
    packet[1] = {0x7f, 0x42};
    // The first tag carries the address of the packet in its upper 32 bits; the second tag follows
    // it in the list.
    gs_immediate_area[0] = {2 | u64{3} << 28 | u64{ee(packet)} << 32, 0};
    gs_immediate_area[1] = {u64{7} << 28, 0};
    watch_dma();
    // A chain transfer starts with D2_QWC at 0 and D2_TADR at the tag list, so the channel takes
    // its data only from the tags; the GS receives only the referenced packet's one register.
    gs_dma_send_chain(gs_immediate_area);
    EXPECT_EQ(stores(), (std::vector<Store>{w32(D2_QWC, 0), w32(D2_TADR, ee(gs_immediate_area)),
                                            w32(D2_CHCR, 0x105)}));
  });
  EXPECT_EQ(gs_log(), (std::vector<Reg>{{0x42, 0x7f}}));
}

// The largest buffer still goes out in one transfer: no quadword is lost
// to the 16-bit D2_QWC.
TEST_F(GsTest, LargestBufferFitsOneTransfer) {
  // built is the quadword count the buffer will hold once the current line is added. The loop
  // stops when a flush moves index off 1, leaving built equal to what that flush sent.
  u32 built = 0;
  u32 qwc = 0;
  run_on_pal(
      [&] {
        watch_dma();
        while (gs_packet.index == 1) {
          built = static_cast<u32>(gs_packet.cur - gs_packet.begin) + 4;
          gs_draw_line(kWhite, 0, 0, 0, kWhite, 16, 16, 0);
        }
        // The last D2_QWC store is the one of the big buffer's transfer.
        for (const Store& s : stores())
          if (s.addr == D2_QWC) qwc = static_cast<u32>(s.value);
      },
      0x200000);
  // With 65535 quadwords and a flush below 20 left: 16378 lines use 65512 and leave 23; the
  // 16379th leaves 19 and triggers the flush, so 4 * 16379 = 65516.
  EXPECT_EQ(built, 65516u);
  EXPECT_EQ(qwc, built);
  // gs_init's packet accounts for the 10.
  EXPECT_EQ(m.dmac().quadwords(), 10u + built) << "gs_init's packet and the whole buffer";
}

TEST_F(GsTest, FreeWaitsForATransferInFlight) {
  // Cleared here because the flag is a file-wide global that other runs may have raised.
  buffer_freed_in_flight = false;
  run_on_pal([&] {
    gs_draw_sprite(kWhite, 0, 0, 16, 16, 0);
    gs_packet_flush();  // channel 2 reads buffers[1] on its own time
    ASSERT_TRUE(m.dmac().busy());
    // Called while channel 2 is still reading buffers[1]; __wrap_free would raise the flag if the
    // buffer were released before the channel went idle.
    gs_packet_free();
    EXPECT_EQ(gs_packet.allocated, 0);
  });
  EXPECT_FALSE(buffer_freed_in_flight);
}

// A frame larger than one buffer leaves in several transfers as the room
// runs out; the GS draws all of it, in order.
TEST_F(GsTest, FrameLargerThanABufferIsDrawnWhole) {
  // 40 sprites use 120 quadwords. A 64-quadword buffer goes out after its 15th sprite (19 left),
  // so two mid-frame sends plus gs_init's transfer make at least 3.
  constexpr int kSprites = 40;  // 3 quadwords each, in buffers of 64
  // A distinct value per sprite, e.g. sprite 0 gives 0x80000100 and sprite 1 gives 0x80000200.
  auto colour = [](int i) { return 0x80000000u | static_cast<u32>(i + 1) << 8; };
  run_on_pal(
      [&] {
        for (int i = 0; i < kSprites; ++i) gs_draw_sprite(colour(i), i * 128, 0, i * 128 + 64, 64, 0);
        gs_draw_sprite(0x800000ff, 0, 0, 64, 64, 0);  // over the first sprite
        EXPECT_GE(m.dmac().transfers(), 3u) << "buffers sent in the middle of the frame";
        gs_flush();
      },
      1024);
  // Reads one 4-byte pixel of the frame buffer at fb_address[1], with rows of 640 pixels.
  auto pixel = [&](int x, int y) {
    u32 v;
    std::memcpy(&v, m.gs().local_memory() + gs_display.fb_address[1] + (y * 640 + x) * 4, 4);
    return v;
  };
  EXPECT_EQ(pixel(1, 1), 0x800000ffu) << "the last sprite is drawn last";
  // The test expects sprite i at pixel i * 8 + 1, so its 128 coordinate units span 8 pixels. It
  // starts at 1 because pixel (1, 1) belongs to the last sprite.
  for (int i = 1; i < kSprites; ++i) EXPECT_EQ(pixel(i * 8 + 1, 1), colour(i)) << "sprite " << i;
}

TEST_F(GsTest, FailedBufferAllocationStopsWithAMessage) {
  fail_allocations = true;
  // m.run is used rather than the fixture's run, so the result can be inspected as a fault instead
  // of failing the test.
  machine::RunResult r = m.run([] { gs_packet_init(0); });
  fail_allocations = false;
  EXPECT_EQ(r.kind, machine::StopKind::fault);
  EXPECT_NE(r.message.find("packet buffer"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace gs_test
