// The clients of the IOP's services, observed through the machine: the
// requests the IOP received and what its services did with them.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/assets.h"
#include "iop/host_console.h"
#include "iop/iop_heap.h"
#include "iop/iop_module.h"
#include "iop/mod_client.h"
#include "kernel/hardware.h"
#include "machine/iop/mod_player.h"
#include "machine/iop/services.h"
#include "machine/iop/sound_out.h"
#include "sif/sif_rpc.h"
#include "tests/program/sif/sif_fixture.h"

namespace {

using namespace sif_test;
using machine::Iop;

// Memory of the program under test: args has 300 bytes, more than the loader's 252-byte field;
// raw_request matches the loader's 512-byte request; raw_loader is a client for direct calls that
// bypass iop_load_module.
alignas(64) EE_BSS u8 args[300];
alignas(64) EE_BSS u8 area[256];
alignas(64) EE_BSS u8 raw_request[512];
EE_BSS RpcClient raw_loader;

class ClientTest : public SifTest {
 protected:
  using SifTest::SifTest;
  // rpc_init comes first because every client call needs the RPC layer. ee_sync closes the
  // program, as the tests do before they look at what the IOP has done.
  void run_started(const std::function<void()>& program) {
    run([&] {
      rpc_init();
      program();
      ee_sync();
    });
  }
  // The calls the IOP received for one service, in order.
  std::vector<Iop::Received> calls_to(u32 id) {
    // Each RPC call's packet holds, in word 13, the record the IOP keeps for the target server;
    // calls are matched against that record, not against the id itself.
    std::vector<Iop::Received> out;
    for (const Iop::Received& r : received(SIF_CMD_RPC_CALL))
      if (word(r.packet, 13) == m.iop().server_record(id)) out.push_back(r);
    return out;
  }
  // Words 8, 11 and 12 of a call packet give the procedure number, the receive size and the mode;
  // the tests below treat mode 1 as wait mode.
  static u32 proc(const Iop::Received& r) { return word(r.packet, 8); }
  static u32 recv_size(const Iop::Received& r) { return word(r.packet, 11); }
  static u32 mode(const Iop::Received& r) { return word(r.packet, 12); }
};

// --- Module loading ------------------------------------------------------------

// The client never sends a path without its zero byte; the loader refuses
// one that fills all 252 bytes of its field.
TEST_F(ClientTest, LoaderRefusesAPathWithoutItsZeroByte) {
  // The path begins at byte 8 of the request. With 251 bytes, the zero byte still fits in the
  // field, and the loader gets as far as looking for the device; with 252 it is refused.
  const struct {
    std::size_t path_length;
    s32 reply;
  } cases[] = {{251, Iop::kNoDevice}, {252, Iop::kBadRequest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path_length);
    s32 reply = 0;
    run_started([&] {
      // Bound by hand, because iop_load_module would refuse the 252-byte path before sending it.
      ASSERT_EQ(rpc_bind(&raw_loader, IOP_LOADER_SERVER, 0), 0);
      std::memset(raw_request, 0, sizeof raw_request);
      std::memset(raw_request + 8, 'p', c.path_length);
      // Sends all 512 bytes and takes the 4-byte reply into the same buffer.
      ASSERT_EQ(rpc_call(&raw_loader, 0, 0, raw_request, 512, raw_request, 4, nullptr, nullptr), 0);
      std::memcpy(&reply, raw_request, 4);
    });
    EXPECT_EQ(reply, c.reply);
  }
}

TEST_F(ClientTest, LoaderRequestLayout) {
  const std::string p251(251, 'p'), p252(252, 'p');
  // args holds 1, 2, ... as bytes, so each byte's offset in the request shows which argument byte
  // it is.
  for (int i = 0; i < 300; ++i) args[i] = static_cast<u8>(i + 1);
  run_started([&] {
    EXPECT_GT(iop_load_module("rom0:LIBSD", 0, nullptr), 0);
    EXPECT_EQ(iop_load_module(p251.c_str(), 0, nullptr), Iop::kNoDevice) << "sent; the loader has no such device";
    // Rejected on the client side with -2; no call is sent.
    EXPECT_EQ(iop_load_module(p252.c_str(), 0, nullptr), -2);
    EXPECT_EQ(iop_load_module("", 300, args), Iop::kNoDevice);
    // A length of 12 with no argument pointer.
    EXPECT_EQ(iop_load_module("rom0:X", 12, nullptr), Iop::kNotFound);
  });
  EXPECT_EQ(received(SIF_CMD_RPC_BIND).size(), 1u) << "bound once, on the first load";
  std::vector<Iop::Received> c = calls_to(IOP_LOADER_SERVER);
  // Five loads, less the one refused on the client, give four calls.
  ASSERT_EQ(c.size(), 4u) << "the 252-character path is not sent";
  for (const Iop::Received& r : c) {
    EXPECT_EQ(r.extra.size(), 512u);
    EXPECT_EQ(proc(r), 0u);
    EXPECT_EQ(recv_size(r), 4u);
    EXPECT_EQ(mode(r), 1u) << "wait mode";
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[0].extra.data() + 8)), "rom0:LIBSD");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[1].extra.data() + 8)), p251);
  // The zero byte sits right after the 251 characters, at byte 259.
  EXPECT_EQ(c[1].extra[8 + 251], 0);
  // Empty path, 300 argument bytes: a single zero byte at 8, 252 bytes of
  // arguments and their length.
  EXPECT_EQ(c[2].extra[8], 0);
  // The 300 requested bytes are cut to 252. They fill bytes 260 to 511, from args[0] = 1 to
  // args[251] = 252.
  EXPECT_EQ(word(c[2].extra, 0), 252u);
  EXPECT_EQ(c[2].extra[260], 1);
  EXPECT_EQ(c[2].extra[511], 252);
  // A length without arguments: none sent, length 0.
  EXPECT_EQ(word(c[3].extra, 0), 0u);
  // With no pointer nothing is copied, so byte 260 stays zero.
  EXPECT_EQ(c[3].extra[260], 0);
}

TEST_F(ClientTest, ResetRebootsTheIopAndTheNextStartShakesHandsAgain) {
  run([&] {
    rpc_init();
    ASSERT_GT(iop_load_module("rom0:LIBSD", 0, nullptr), 0);
    // The first iop_sync reports the power-on boot once, then 0.
    EXPECT_EQ(iop_sync(), 1) << "the boot flag of power-on";
    EXPECT_EQ(iop_sync(), 0);
    // An accepted reset returns 1 and clears the SIF registers holding the IOP's receive address
    // and the RPC start.
    EXPECT_EQ(iop_reset(), 1);
    EXPECT_EQ(SifGetReg(SIF_SYSREG_IOP_RECV_ADDR), 0u);
    EXPECT_EQ(SifGetReg(SIF_SYSREG_RPC_STARTED), 0u);
    EXPECT_EQ(iop_sync(), 0) << "still booting";
    // One vblank is enough for the IOP to finish its reboot.
    m.advance_vblanks(1);
    EXPECT_EQ(iop_sync(), 1);
    // The RPC layer has to be started again after the reset.
    rpc_init();
    EXPECT_GT(iop_load_module("rom0:LIBSD", 0, nullptr), 0) << "the modules went with the reset";
    m.sif().set_refusing(true);
    // With SIF refusing, the reset is not delivered and returns 0.
    EXPECT_EQ(iop_reset(), 0);
  });
  std::vector<Iop::Received> resets = received(SIF_CMD_RESET);
  // Only the accepted reset reached the IOP; its 104-byte packet carries its own size in word 0.
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].packet.size(), 104u);
  EXPECT_EQ(word(resets[0].packet, 0), 104u);
  EXPECT_EQ(received(SIF_CMD_INIT).size(), 4u) << "both starts went through the full handshake";
}

// --- IOP heap --------------------------------------------------------------------

TEST_F(ClientTest, HeapRequests) {
  // 300 characters, longer than the path field of a heap load request.
  const std::string long_path = "host0:" + std::string(294, 'a');
  run_started([&] {
    // Before iop_heap_init binds, alloc returns 0 and sends nothing.
    EXPECT_EQ(iop_heap_alloc(64), 0u) << "not bound: no call";
    ASSERT_EQ(iop_heap_init(), 0);
    const u32 block = iop_heap_alloc(100);
    EXPECT_EQ(block, Iop::kHeapBase);
    EXPECT_EQ(iop_heap_load_file("host0:libsd.irx", block), 25) << "the file's size";
    // An empty path returns 0 without a call.
    EXPECT_EQ(iop_heap_load_file("", block), 0);
    // A path that is too long is cut and still sent; the IOP does not find it.
    EXPECT_EQ(iop_heap_load_file(long_path.c_str(), block), -1);
    EXPECT_EQ(iop_heap_load_file("host0:x", block), -1);
    EXPECT_EQ(iop_heap_free(block), 0);
    EXPECT_EQ(iop_heap_free(block), -1) << "the service's word for a block it does not have";
    // A block as large as all IOP memory cannot be had: 0.
    EXPECT_EQ(iop_heap_alloc(Iop::kMemorySize), 0u);
  });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.iop().memory(Iop::kHeapBase, 12, "test")), 12),
            "corvane-irx\n")
      << "the file landed in the block";
  std::vector<Iop::Received> c = calls_to(IOP_HEAP_SERVER);
  // The calls are the first alloc, three loads, two frees and the last alloc.
  ASSERT_EQ(c.size(), 7u) << "no call for the empty path nor before the bind";
  EXPECT_EQ(proc(c[0]), 1u);
  EXPECT_EQ(c[0].extra.size(), 4u);
  EXPECT_EQ(word(c[0].extra, 0), 100u);
  // A load request is 256 bytes: the block address in word 0, then the path from byte 4.
  EXPECT_EQ(proc(c[1]), 3u);
  ASSERT_EQ(c[1].extra.size(), 256u);
  EXPECT_EQ(word(c[1].extra, 0), Iop::kHeapBase);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[1].extra.data() + 4)), "host0:libsd.irx");
  // The long path: its first 251 characters and a zero byte at 255.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[2].extra.data() + 4)), long_path.substr(0, 251));
  // 4 + 251 = 255, the last byte of the request.
  EXPECT_EQ(c[2].extra[255], 0);
  // A short path after it: the bytes after its terminator are the long one's.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[3].extra.data() + 4)), "host0:x");
  // The request buffer is not cleared between calls: "host0:x" ends at byte 11, so byte 12 still
  // holds the long path's 'a'.
  EXPECT_EQ(c[3].extra[4 + 8], 'a');
  EXPECT_EQ(proc(c[4]), 2u);
  EXPECT_EQ(word(c[4].extra, 0), Iop::kHeapBase);
}

// --- MOD player ------------------------------------------------------------------

class PlayerTest : public ClientTest {
 protected:
  // The player module needs LIBSD, so it is loaded first, from ROM, and then the player itself
  // from host0:.
  void with_player(const std::function<void()>& program) {
    run_started([&] {
      ASSERT_GT(iop_load_module("rom0:LIBSD", 0, nullptr), 0);
      ASSERT_GT(iop_load_module("host0:amigamod.irx", 0, nullptr), 0);
      program();
    });
  }
  std::vector<Iop::Received> player_calls() { return calls_to(MOD_PLAYER_SERVER); }
  machine::ModPlayer& player() { return m.sound().player(); }
};

TEST_F(PlayerTest, InitSendsTheInitBlockOnceOrNothingWhenSkipped) {
  with_player([&] {
    // The init block goes with procedure 16; the second mod_init sends nothing.
    EXPECT_EQ(mod_init(0), 0);
    EXPECT_EQ(mod_init(0), 0);
  });
  std::vector<Iop::Received> c = player_calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(proc(c[0]), 16u);
  EXPECT_EQ(recv_size(c[0]), 64u);
  EXPECT_EQ(c[0].extra, std::vector<std::uint8_t>({'a', 'm', 'i', 'g', 'a', 'M', 'o', 'd', 'I', 'n', 'i', 't', ' ', '!', 0, 0}));
}

TEST_F(PlayerTest, SkippedInitBindsOnly) {
  with_player([&] {
    // mod_init(1) only binds; a later mod_init(0) does not send the init block either.
    EXPECT_EQ(mod_init(1), 0);
    EXPECT_EQ(mod_init(0), 0);
  });
  EXPECT_TRUE(player_calls().empty());
}

TEST_F(PlayerTest, InitWithoutThePlayerModuleFails) {
  run_started([&] {
    // Without the player module the bind fails, and every command returns -1 without any call.
    EXPECT_EQ(mod_init(0), -1);
    EXPECT_EQ(mod_play(0), -1) << "nothing to call";
  });
  EXPECT_TRUE(received(SIF_CMD_RPC_CALL).empty());
}

TEST_F(PlayerTest, LoadPlacesTheSongInAHeapBlockAndReplacesTheOldOne) {
  with_player([&] {
    ASSERT_EQ(mod_init(0), 0);
    // Cleared so that the records below show only the load's transfers.
    m.sif().clear_records();
    EXPECT_EQ(mod_load(demo_mod, demo_mod_size), 0);
    EXPECT_TRUE(player().loaded());
    EXPECT_EQ(mod_load(demo_mod, demo_mod_size), 0);
    // The second load frees the first block before taking a new one, so the song lands again at
    // kHeapBase.
    EXPECT_EQ(m.iop().heap().blocks(), 1u) << "at most one song in IOP memory";
    EXPECT_EQ(mod_play(0), 0);
    EXPECT_TRUE(player().playing());
  });
  std::vector<Iop::Received> heap = calls_to(IOP_HEAP_SERVER);
  ASSERT_EQ(heap.size(), 3u);
  EXPECT_EQ(proc(heap[0]), 1u);
  EXPECT_EQ(word(heap[0].extra, 0), demo_mod_size);
  EXPECT_EQ(proc(heap[1]), 2u) << "the first block is freed before the second is taken";
  EXPECT_EQ(proc(heap[2]), 1u);
  bool song_sent = false;
  // Looks for the song's own SIF DMA: from demo_mod to the heap block, its full size, attribute 0.
  for (const SifDmaTransfer& t : m.sif().records())
    if (t.src == ee_addr(demo_mod) && t.dest == Iop::kHeapBase && t.size == demo_mod_size && t.attr == 0) song_sent = true;
  EXPECT_TRUE(song_sent);
  std::vector<Iop::Received> c = player_calls();
  // The player calls are init, two loads and play; c[1] is the first load, sending the block
  // address with procedure 32.
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(proc(c[1]), 32u);
  EXPECT_EQ(word(c[1].extra, 0), Iop::kHeapBase);
  EXPECT_EQ(recv_size(c[1]), 64u);
  EXPECT_EQ(proc(c[3]), 128u);
  EXPECT_EQ(recv_size(c[3]), 16u);
}

// The song goes by SIF DMA; the load command follows only once the
// program has seen that transfer done.
TEST_F(PlayerTest, LoadWaitsForTheSongsTransferBeforeTheLoadCommand) {
  std::vector<std::string> calls;
  with_player([&] {
    ASSERT_EQ(mod_init(0), 0);
    // Traces every bus access so the order of SifSetDma and SifDmaStat calls can be read back.
    m.bus().trace(0, 0, true);
    EXPECT_EQ(mod_load(demo_mod, demo_mod_size), 0);
    for (const machine::BusAccess& a : m.bus().traced())
      if (a.call.rfind("SifSetDma(", 0) == 0 || a.call.rfind("SifDmaStat", 0) == 0) calls.push_back(a.call);
    m.bus().stop_trace();
  });
  // The trace line the song's transfer should produce.
  const std::string song = "SifSetDma({" + machine::hex(Iop::kHeapBase) + ", " + machine::hex(demo_mod_size) + ", 0x0})";
  auto at = std::find(calls.begin(), calls.end(), song);
  ASSERT_NE(at, calls.end()) << "the song's transfer";
  ASSERT_LT(at + 2, calls.end());
  EXPECT_EQ(at[1], "SifDmaStat: done") << "the wait for the song's transfer";
  // The SifSetDma after the wait, with attribute 0x44, is taken to be the load command.
  EXPECT_NE(at[2].find(", 0x44})"), std::string::npos) << "then the load command: " << at[2];
}

TEST_F(PlayerTest, LoadWithoutRoomSendsNothing) {
  with_player([&] {
    ASSERT_EQ(mod_init(0), 0);
    m.sif().clear_records();
    // The heap cannot give a block this large, so mod_load gives -1 before any transfer or load
    // command.
    EXPECT_EQ(mod_load(demo_mod, Iop::kMemorySize), -1);
  });
  for (const SifDmaTransfer& t : m.sif().records()) EXPECT_NE(t.src, ee_addr(demo_mod)) << "the song was sent";
  for (const Iop::Received& r : player_calls()) EXPECT_NE(proc(r), 32u);
}

TEST_F(PlayerTest, CommandsStopVolumeStatusPause) {
  u32 status[4];
  with_player([&] {
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(demo_mod, demo_mod_size), 0);
    ASSERT_EQ(mod_play(0), 0);
    // Only the low 14 bits are sent: 0xfc000 | 0x2000 goes out as 0x2000, which the player shows
    // as volume 128.
    EXPECT_EQ(mod_cmd_272(0xfc000 | 0x2000), 0);
    EXPECT_EQ(player().volume(), 128) << "0x2000 of 0x3FFF: bits 14 and up are dropped";
    // Status comes back as four words: word 0 for playing, word 3 for the volume as sent.
    EXPECT_EQ(mod_cmd_528(status), 0);
    EXPECT_EQ(status[0], 1u) << "playing";
    EXPECT_EQ(status[3], 0x2000u) << "the volume";
    // Pause is a no-wait call (mode 0), so ee_sync comes before checking the player; a second call
    // resumes.
    EXPECT_EQ(mod_cmd_2064(), 0);
    ee_sync();
    EXPECT_FALSE(player().playing()) << "paused";
    EXPECT_EQ(mod_cmd_2064(), 0);
    ee_sync();
    EXPECT_TRUE(player().playing()) << "resumed";
    EXPECT_EQ(mod_cmd_144(), 0);
    ee_sync();
    EXPECT_FALSE(player().playing()) << "stopped";
    // A zero byte at index 3 shows that all 252 bytes are sent, not just up to the first zero.
    for (int i = 0; i < 252; ++i) area[i] = static_cast<u8>(i == 3 ? 0 : 0x40 + i % 32);
    EXPECT_EQ(mod_cmd_2304(area), 0);
  });
  std::vector<Iop::Received> c = player_calls();
  ASSERT_EQ(c.size(), 9u);
  auto check = [&](const Iop::Received& r, u32 p, u32 md, u32 send, u32 recv) {
    EXPECT_EQ(proc(r), p);
    EXPECT_EQ(mode(r), md) << "procedure " << p;
    EXPECT_EQ(r.extra.size(), send) << "procedure " << p;
    EXPECT_EQ(recv_size(r), recv) << "procedure " << p;
  };
  // Init, load, play, volume and status are wait calls (mode 1); pause, stop and the file command
  // are no-wait calls (mode 0). The numbers give the send size and receive size of each.
  check(c[0], 16, 1, 16, 64);
  check(c[1], 32, 1, 4, 64);
  check(c[2], 128, 1, 4, 16);
  check(c[3], 272, 1, 4, 0);
  EXPECT_EQ(word(c[3].extra, 0), 0x2000u) << "only the low 14 bits";
  check(c[4], 528, 1, 4, 64);
  check(c[5], 2064, 0, 4, 0);
  check(c[6], 2064, 0, 4, 0);
  check(c[7], 144, 0, 4, 0);
  check(c[8], 2304, 0, 252, 0);
  EXPECT_EQ(c[8].extra, std::vector<std::uint8_t>(area, area + 252)) << "all 252 bytes, past the zero byte";
}

TEST_F(PlayerTest, NoWaitRequestIsTakenBeforeTheNextCommandReusesTheBuffer) {
  with_player([&] {
    // The init block is skipped, so the only player calls are the three commands.
    ASSERT_EQ(mod_init(1), 0);
    mod_cmd_272(0x100);
    mod_cmd_144();
    mod_cmd_272(0x200);
  });
  std::vector<Iop::Received> c = player_calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(proc(c[1]), 144u);
  // The stop request shares its buffer with the volume command; it still holds 0x100, so the IOP
  // took it before the second volume call wrote 0x200.
  EXPECT_EQ(word(c[1].extra, 0), 0x100u) << "the no-wait request carries the word as it was when sent";
}

// --- Host console ----------------------------------------------------------------

TEST_F(ClientTest, PrintsThroughTheHostLink) {
  // 600 characters, longer than the 512-byte print request.
  const std::string long_text(600, 'x');
  run_started([&] {
    // Before host_init binds, printing returns -1.
    EXPECT_EQ(host_printf("lost"), -1) << "not bound";
    EXPECT_EQ(host_init(), 1);
    EXPECT_EQ(host_init(), 1);
    EXPECT_EQ(host_is_bound(), 1);
    EXPECT_EQ(host_printf("Corvane by Orrin Vastel, dec. 2003\n"), 35);
    // The result is cut to 512 but the console gets 511 x's, one byte of the 512 going to the zero
    // byte.
    EXPECT_EQ(host_printf("%s|%i", long_text.c_str(), 7), 512);
  });
  EXPECT_EQ(received(SIF_CMD_RPC_BIND).size(), 1u);
  std::vector<Iop::Received> c = calls_to(HOST_PRINT_SERVER);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(proc(c[0]), 1u);
  EXPECT_EQ(c[0].extra.size(), 512u);
  EXPECT_EQ(recv_size(c[0]), 512u);
  EXPECT_EQ(m.iop().console(), "Corvane by Orrin Vastel, dec. 2003\n" + std::string(511, 'x'));
}

TEST_F(ClientTest, CompareBytes) {
  static const u8 a[] = {1, 2, 3, 4}, b[] = {1, 2, 9, 4};
  // host_compare_bytes returns 0 when the first n bytes agree and 1 when they differ: a and b
  // agree in their first 2 bytes and differ at index 2.
  EXPECT_EQ(host_compare_bytes(a, b, 0), 0);
  EXPECT_EQ(host_compare_bytes(a, b, 2), 0);
  EXPECT_EQ(host_compare_bytes(a, b, 3), 1);
  EXPECT_EQ(host_compare_bytes(a, a, 4), 0);
}

class NoHostLink : public ClientTest {
 protected:
  // The same fixture, with the machine built without a host link.
  NoHostLink() : ClientTest({.host_link = false}) {}
};

TEST_F(ClientTest, FindsTheHostLinksMarker) {
  run([&] { EXPECT_EQ(host_scan_naplink(), 1); });
}

TEST_F(NoHostLink, PrintingGivesUpAndTheMarkerIsAbsent) {
  run_started([&] {
    // Without the link, the marker is not found, host_init gives up, and host0: has no device.
    EXPECT_EQ(host_scan_naplink(), 0);
    EXPECT_EQ(host_init(), 0) << "the print service never appears";
    EXPECT_EQ(host_printf("lost"), -1);
    EXPECT_EQ(iop_load_module("host0:libsd.irx", 0, nullptr), Iop::kNoDevice);
  });
  // host_init makes RPC_BIND_ATTEMPTS binds; the loader's bind adds one more.
  EXPECT_EQ(received(SIF_CMD_RPC_BIND).size(), static_cast<std::size_t>(RPC_BIND_ATTEMPTS) + 1)
      << "the print service's attempts and the loader's bind";
}

}  // namespace

namespace {

// A host0: directory with the stand-in modules and the demo's song as a file.
struct SongDir {
  // Named after the process id, so concurrent test processes get separate directories.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("corvane-song-" + std::to_string(::getpid()));
  SongDir() {
    std::filesystem::create_directories(path);
    std::ofstream(path / "libsd.irx") << "corvane-irx\nmodule libsd\n";
    std::ofstream(path / "amigamod.irx") << "corvane-irx\nmodule amigamod\n";
    std::ofstream(path / "song.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(demo_mod), static_cast<std::streamsize>(demo_mod_size));
  }
  // The directory is removed with everything in it when the test ends.
  ~SongDir() { std::filesystem::remove_all(path); }
};

TEST(PlayFile, PlaysASongFileTheIopOpens) {
  SongDir dir;
  // host0: points at the scratch directory, so the IOP opens the song from there.
  machine::Machine m({.host_dir = dir.path.string()});
  machine::RunResult r = m.run([&] {
    rpc_init();
    ASSERT_GT(iop_load_module("rom0:LIBSD", 0, nullptr), 0);
    ASSERT_GT(iop_load_module("host0:amigamod.irx", 0, nullptr), 0);
    ASSERT_EQ(mod_init(0), 0);
    // Zeroed so the path is terminated. The shorter second path, copied over it, brings its own
    // zero byte.
    std::memset(area, 0, sizeof area);
    std::strcpy(reinterpret_cast<char*>(area), "host0:missing.mod");
    // A missing file leaves the player with nothing loaded.
    mod_cmd_2304(area);
    ee_sync();
    EXPECT_FALSE(m.sound().player().loaded()) << "nothing to play";
    std::strcpy(reinterpret_cast<char*>(area), "host0:song.mod");
    mod_cmd_2304(area);
    ee_sync();
    EXPECT_TRUE(m.sound().player().playing());
  });
  // Any failed ASSERT or fault inside the run shows up as a kind other than returned.
  EXPECT_EQ(r.kind, machine::StopKind::returned) << r.message;
}

}  // namespace
