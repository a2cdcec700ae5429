// The RPC client and the EE-side server, observed through the machine: the
// bind, call and fetch packets the IOP received and the answers it sent.
#include "sif/sif_rpc.h"

#include "kernel/hardware.h"
#include "machine/iop/services.h"
#include "tests/program/sif/sif_fixture.h"

namespace {

using namespace sif_test;
using machine::Iop;

// clients holds one more record than the thirty-two bound in AllSlotsBusyRefusesWithoutSending;
// clients[32] is the bind made after every slot is taken.
EE_BSS RpcClient heap, other, clients[33];
EE_BSS RpcFetchRecord fetch_record;
// Aligned to a 64-byte line, so the word lies on a quadword and is a valid DMA source or reply
// destination, and its cache line starts at its own address.
alignas(64) EE_BSS u32 send_word;
alignas(64) EE_BSS u32 reply_word;
alignas(64) EE_BSS u8 fetched[64];
// Sum of the ints that count_end was given. ReplyModes passes 1 each time, so it counts the end
// functions that ran.
EE_BSS int ends_seen;

// Adds the pointed-to int rather than 1, so the test also checks that the end function got the
// argument given to rpc_call.
void count_end(void* arg) { ends_seen += *static_cast<int*>(arg); }

// The RpcPacket fields as the IOP received them.
struct Sent {
  // Only the fields these tests check; the header and the other words are read with word() where
  // needed.
  u32 slot, serial, proc, send_size, reply_mode;
};
// Reads packet words 4, 6, 8, 9 and 12. word() gives 0 for a word past the packet's end, so a
// short packet reads as zeros rather than out of bounds.
Sent sent(const Iop::Received& r) { return {word(r.packet, 4), word(r.packet, 6), word(r.packet, 8), word(r.packet, 9), word(r.packet, 12)}; }

class RpcTest : public SifTest {
 protected:
  // rpc_init comes first because every RPC entry point needs the started layer. The closing
  // ee_sync lets queued transfers and the IOP's answers finish before the run returns and the test
  // reads what the IOP received.
  void run_started(const std::function<void()>& program) {
    run([&] {
      rpc_init();
      program();
      ee_sync();
    });
  }
  // ASSERT_EQ in a void helper returns only from the helper; the caller keeps running after a
  // failed bind.
  void bind_heap() { ASSERT_EQ(rpc_bind(&heap, IOP_HEAP_SERVER, 0), 0); }
};

// rpc_init, rpc_exit, rpc_init: the second start must see that the IOP already knows this EE (soft
// register 0 and the RPC-started register are 1) and skip the RPC start packet.
TEST_F(RpcTest, StartsTheIopsRpcLayerOnce) {
  run([&] {
    rpc_init();
    EXPECT_EQ(sif_get_soft_reg(0), 1u);
    EXPECT_EQ(SifGetReg(SIF_SYSREG_RPC_STARTED), 1u);
    rpc_exit();
    rpc_init();  // the IOP knows this EE: no second start
  });
  std::vector<Iop::Received> starts = received(SIF_CMD_INIT);
  // starts[0] is the command layer's 20-byte start with optional word 0; starts[1] is the RPC
  // layer's, checked below.
  ASSERT_EQ(starts.size(), 2u) << "the command layer's start and the RPC layer's";
  EXPECT_EQ(starts[1].packet.size(), 16u);
  EXPECT_EQ(word(starts[1].packet, 3), 1u) << "optional word 1";
  // The second rpc_init restarts the command layer, and with the IOP already running that sends
  // only a change of address.
  EXPECT_EQ(received(SIF_CMD_CHANGE_ADDR).size(), 1u) << "the restart only announces the receive area";
}

// An IOP that falls silent after the start-up handshake: the stop names
// the request the program waits for, whether it waits on the request's
// semaphore or polls its packet.
TEST(RpcSilentIop, TheStopNamesTheRequestWaitedFor) {
  // program is a plain function pointer, so each lambda must be captureless; that is why they use
  // the file-level heap, other, send_word and reply_word.
  struct Case {
    const char* name;
    void (*program)();
    const char* wait;
    const char* request;
  } cases[] = {
      {"call on the semaphore",
       [] { rpc_call(&heap, 1, 0, &send_word, 4, &reply_word, 4, nullptr, nullptr); },
       "WaitSema(", "an RPC call of procedure 1 to the IOP heap"},
      {"bind on the semaphore", [] { rpc_bind(&other, MOD_PLAYER_SERVER, 0); }, "WaitSema(",
       "an RPC bind to IOP server 0xbadca11, which does not run"},
      {"call polled",
       [] {
         // RPC_NOWAIT returns at once, and the loop polls rpc_check_busy. With the IOP silent this
         // never ends, and the machine stops it with the polling message checked below.
         rpc_call(&heap, 2, RPC_NOWAIT, &send_word, 4, nullptr, 0, nullptr, nullptr);
         while (rpc_check_busy(&heap)) ee_spin_hint();
       },
       "the program has polled for 10 s", "an RPC call of procedure 2 to the IOP heap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case, because each run ends in a fault and leaves the machine
    // stopped.
    machine::Machine m;
    machine::RunResult r = m.run([&] {
      rpc_init();
      ASSERT_EQ(rpc_bind(&heap, IOP_HEAP_SERVER, 0), 0);
      // Answering stops only after a completed bind, so the handshake is over and the fault
      // message must not mention it.
      m.iop().set_answering(false);
      c.program();
    });
    ASSERT_EQ(r.kind, machine::StopKind::fault);
    // rfind(text, 0) == 0 holds only when the message begins with the wait text.
    EXPECT_EQ(r.message.rfind(c.wait, 0), 0u) << r.message;
    EXPECT_NE(r.message.find(std::string("its last command to the IOP was ") + c.request + "; the IOP does not answer"),
              std::string::npos)
        << r.message;
    EXPECT_EQ(r.message.find("handshake"), std::string::npos) << "the handshake had finished: " << r.message;
  }
}

// Two no-wait binds to a silent IOP hold two slots at once. The slot word carries the slot index
// in its upper 16 bits (0, then 1) and 5 in its lower half, and serials count 1, 2.
TEST_F(RpcTest, SlotsAndSerialsOfOutstandingRequests) {
  run_started([&] {
    m.iop().set_answering(false);
    EXPECT_EQ(rpc_bind(&clients[0], 0x1234, RPC_NOWAIT), 0);
    EXPECT_EQ(rpc_bind(&clients[1], 0x1234, RPC_NOWAIT), 0);
    EXPECT_EQ(rpc_check_busy(&clients[0]), 1);
    // A bind made with RPC_NOWAIT leaves the client's sema at -1.
    EXPECT_EQ(clients[0].sema, -1);
  });
  std::vector<Iop::Received> binds = received(SIF_CMD_RPC_BIND);
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(sent(binds[0]).slot, 5u);
  EXPECT_EQ(sent(binds[0]).serial, 1u);
  EXPECT_EQ(sent(binds[1]).slot, 1u << 16 | 5u);
  EXPECT_EQ(sent(binds[1]).serial, 2u);
  EXPECT_EQ(word(binds[0].packet, 7), ee_addr(&clients[0])) << "the client's address";
  EXPECT_EQ(word(binds[0].packet, 8), 0x1234u) << "the server id";
  // A bind packet travels as a full 64 bytes.
  EXPECT_EQ(binds[0].packet.size(), 64u);
}

// bind_heap runs while the IOP still answers, so its slot is free again. The RPC_TABLE_SIZE
// no-wait binds then fill every slot.
TEST_F(RpcTest, AllSlotsBusyRefusesWithoutSending) {
  run_started([&] {
    bind_heap();
    m.iop().set_answering(false);
    for (int i = 0; i < RPC_TABLE_SIZE; ++i) ASSERT_EQ(rpc_bind(&clients[i], 0x1234, RPC_NOWAIT), 0);
    ee_sync();
    // Taken after an ee_sync, so every bind has reached the IOP; an equal count afterwards means
    // the refused requests sent nothing.
    const std::size_t before = m.iop().received().size();
    // Both the call and the waiting bind fail with RPC_NO_PACKET before anything is submitted.
    EXPECT_EQ(rpc_call(&heap, 1, RPC_NOWAIT, &send_word, 4, nullptr, 0, nullptr, nullptr), RPC_NO_PACKET);
    EXPECT_EQ(rpc_bind(&clients[32], 0x1234, 0), RPC_NO_PACKET);
    ee_sync();
    EXPECT_EQ(m.iop().received().size(), before);
  });
}

// The send data are a separate transfer record placed before the packet, addressed to the server
// buffer the bind reported in heap.buffer.
TEST_F(RpcTest, CallsCarryTheSendDataToTheServersBuffer) {
  run_started([&] {
    bind_heap();
    m.sif().clear_records();
    send_word = 100;
    EXPECT_EQ(rpc_call(&heap, 1, 0, &send_word, 4, &reply_word, 4, nullptr, nullptr), 0);
    // send_word is the size the heap is asked to allocate; the reply is the block's IOP address.
    EXPECT_GE(reply_word, Iop::kHeapBase) << "the heap's reply arrived";
    const std::size_t with_data = m.sif().records().size();
    EXPECT_EQ(rpc_call(&heap, 1, 0, nullptr, 0, &reply_word, 4, nullptr, nullptr), 0);
    EXPECT_EQ(reply_word, 0u) << "allocating 0 bytes gives no block";
    // Counted after the first call only: one record for 4 bytes of data and one for the packet.
    // The second call adds a single record, for a total of 3.
    EXPECT_EQ(with_data, 2u) << "send size 4: data and packet";
    EXPECT_EQ(m.sif().records().size(), 3u) << "send size 0: the packet alone";
    EXPECT_EQ(m.sif().records()[0].dest, heap.buffer);
    EXPECT_NE(heap.buffer, 0u);
  });
  std::vector<Iop::Received> calls = received(SIF_CMD_RPC_CALL);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(sent(calls[0]).proc, 1u);
  EXPECT_EQ(sent(calls[0]).send_size, 4u);
  // Words 10 and 11 carry the reply buffer's EE address and size, and word 13 the server record
  // from the bind.
  EXPECT_EQ(word(calls[0].packet, 13), heap.server) << "the server learnt at bind";
  EXPECT_EQ(word(calls[0].packet, 10), ee_addr(&reply_word));
  EXPECT_EQ(word(calls[0].packet, 11), 4u);
  EXPECT_EQ(sent(calls[1]).send_size, 0u);
}

// The console's data cache: a call writes back the lines of its send data
// (which the DMA reads) and of its receive buffer (so that no dirty line is
// later written over the reply), unless mode bit 1 leaves them to the caller.
alignas(64) EE_BSS u8 send_area[128];
alignas(64) EE_BSS u8 recv_area[192];

TEST_F(RpcTest, CallsWriteBackTheLinesOfBothBuffers) {
  struct Case {
    s32 mode;
    bool written;
  } cases[] = {{0, true}, {RPC_NO_CACHE_OPS, false}};
  run_started([&] {
    bind_heap();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.mode);
      // Cleared per case, so the second case sees only its own write-backs.
      m.written_back_lines().clear();
      ASSERT_EQ(rpc_call(&heap, 1, c.mode, send_area + 16, 100, recv_area + 48, 130, nullptr, nullptr), 0);
      const std::vector<u32>& lines = m.written_back_lines();
      auto has = [&](const void* line) { return std::count(lines.begin(), lines.end(), ee_addr(line)) == 1; };
      for (const u8* line : {send_area, send_area + 64, recv_area, recv_area + 64, recv_area + 128})
        EXPECT_EQ(has(line), c.written) << "line " << static_cast<const void*>(line);
    }
  });
}

// DMAC channel 5 stores quadwords at quadword addresses: a reply for a
// buffer elsewhere would land beside it.
TEST(RpcAlignment, ReceiveBufferOffAQuadwordStopsTheMachine) {
  // request is a std::function, but neither lambda captures anything; both use the file-level
  // buffers.
  struct Case {
    const char* name;
    std::function<void()> request;
    u8* dest;
  } cases[] = {
      {"call reply", [] { rpc_call(&heap, 1, 0, &send_word, 4, recv_area + 4, 4, nullptr, nullptr); }, recv_area + 4},
      {"fetch", [] { rpc_fetch_data(&fetch_record, 0x180000, fetched + 8, 16, 0); }, fetched + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Machine fresh;
    machine::RunResult r = fresh.run([&] {
      rpc_init();
      ASSERT_EQ(rpc_bind(&heap, IOP_HEAP_SERVER, 0), 0);
      c.request();
    });
    ASSERT_EQ(r.kind, machine::StopKind::fault);
    // The message names the unaligned EE destination, recv_area + 4 or fetched + 8, in the
    // machine's hex format.
    EXPECT_NE(r.message.find("EE address " + machine::hex(ee_addr(c.dest)) + ", which is not quadword aligned"),
              std::string::npos)
        << r.message;
  }
}

// The buffer is filled with 0xaa first. After a 4-byte reply, bytes 4-15 read 0 and byte 16 still
// reads 0xaa, so the reply wrote exactly one 16-byte quadword.
TEST_F(RpcTest, RepliesLandAsWholeQuadwords) {
  run_started([&] {
    bind_heap();
    std::memset(recv_area, 0xaa, sizeof recv_area);
    send_word = 64;
    ASSERT_EQ(rpc_call(&heap, 1, 0, &send_word, 4, recv_area, 4, nullptr, nullptr), 0);
    // A 64-byte allocation gives a nonzero address, so at least one of its low three bytes differs
    // from zero.
    EXPECT_NE(recv_area[0] | recv_area[1] | recv_area[2], 0) << "the block's address";
    for (int i = 4; i < 16; ++i) EXPECT_EQ(recv_area[i], 0) << "byte " << i << " of the reply's quadword";
    EXPECT_EQ(recv_area[16], 0xaa) << "the next quadword is left alone";
  });
}

TEST_F(RpcTest, ReplyModes) {
  // static gives the int a fixed address that count_end can read whenever the end packet arrives.
  static int one = 1;
  run_started([&] {
    bind_heap();
    ends_seen = 0;
    send_word = 64;
    // This call has neither a receive buffer nor an end function. In the shown cases only such a
    // call gets reply mode 0, in which the IOP writes the packet back with its slot word cleared.
    EXPECT_EQ(rpc_call(&heap, 1, RPC_NOWAIT, &send_word, 4, nullptr, 0, nullptr, nullptr), 0);
    ee_sync();
    EXPECT_EQ(rpc_check_busy(&heap), 0) << "the IOP wrote the packet back with a cleared slot word";
    EXPECT_EQ(rpc_call(&heap, 1, RPC_NOWAIT, &send_word, 4, nullptr, 0, count_end, &one), 0);
    ee_sync();
    EXPECT_EQ(ends_seen, 1) << "the end function ran when the end packet arrived";
    // Waiting mode with a reply buffer and an end function: rpc_call returns only after the end
    // function has run, which makes ends_seen 2.
    EXPECT_EQ(rpc_call(&heap, 1, 0, &send_word, 4, &reply_word, 4, count_end, &one), 0);
    EXPECT_EQ(ends_seen, 2);
  });
  std::vector<Iop::Received> calls = received(SIF_CMD_RPC_CALL);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(sent(calls[0]).reply_mode, 0u);
  EXPECT_EQ(sent(calls[1]).reply_mode, 1u);
  EXPECT_EQ(sent(calls[2]).reply_mode, 1u);
}

// heap's no-wait call completes and frees its slot, and other's bind takes the same packet.
// rpc_check_busy(&heap) must not report busy just because the slot it last used is busy again.
TEST_F(RpcTest, CheckBusyIgnoresASlotReusedByALaterRequest) {
  run_started([&] {
    bind_heap();
    send_word = 64;
    ASSERT_EQ(rpc_call(&heap, 1, RPC_NOWAIT, &send_word, 4, nullptr, 0, nullptr, nullptr), 0);
    ee_sync();
    m.iop().set_answering(false);
    ASSERT_EQ(rpc_bind(&other, 0x1234, RPC_NOWAIT), 0);
    ASSERT_EQ(other.packet, heap.packet) << "the freed slot is reused";
    EXPECT_EQ(rpc_check_busy(&other), 1);
    EXPECT_EQ(rpc_check_busy(&heap), 0);
  });
}

TEST_F(RpcTest, BindWithoutServer) {
  run_started([&] {
    // The IOP answers a bind for an id nobody serves, leaving server 0; rpc_call then returns
    // RPC_NOT_FOUND and sends no call packet.
    EXPECT_EQ(rpc_bind(&other, 0x1234, 0), 0) << "answered, though nobody serves the id";
    EXPECT_EQ(other.server, 0u);
    EXPECT_EQ(rpc_call(&other, 1, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), RPC_NOT_FOUND)
        << "nothing is sent to a server that does not exist";
    // Clears the first bind, so the count below holds only the retries: RPC_BIND_ATTEMPTS failed
    // binds plus one successful bind.
    m.iop().clear_received();
    EXPECT_EQ(rpc_bind_retry(&other, 0x1234, 0), RPC_NOT_FOUND);
    EXPECT_EQ(rpc_bind_retry(&heap, IOP_HEAP_SERVER, 0), 0);
  });
  EXPECT_EQ(received(SIF_CMD_RPC_BIND).size(), static_cast<std::size_t>(RPC_BIND_ATTEMPTS) + 1);
  EXPECT_TRUE(received(SIF_CMD_RPC_CALL).empty());
}

// With RPC_NOWAIT, rpc_bind_retry still returns 0 only once a bind has found the server, and the
// client then holds the IOP's server record and buffer.
TEST_F(RpcTest, BindRetryWithoutWaitingReturnsOnceTheServerIsFound) {
  run_started([&] {
    EXPECT_EQ(rpc_bind_retry(&heap, IOP_HEAP_SERVER, RPC_NOWAIT), 0);
    EXPECT_EQ(heap.server, m.iop().server_record(IOP_HEAP_SERVER));
    EXPECT_EQ(heap.buffer, m.iop().server_buffer(IOP_HEAP_SERVER));
  });
  EXPECT_EQ(received(SIF_CMD_RPC_BIND).size(), 1u) << "the first attempt found it";
}

// Each kind of request is refused at submission and returns RPC_NOT_SENT. heap.packet going back
// to null, and slot 0 being allocated again afterwards, show that no refused request kept its
// slot.
TEST_F(RpcTest, RefusedSendsFreeTheirSlot) {
  run_started([&] {
    bind_heap();
    m.sif().set_refusing(true);
    EXPECT_EQ(rpc_call(&heap, 1, 0, &send_word, 4, &reply_word, 4, nullptr, nullptr), RPC_NOT_SENT);
    EXPECT_EQ(rpc_call(&heap, 1, RPC_NOWAIT, &send_word, 4, nullptr, 0, nullptr, nullptr), RPC_NOT_SENT);
    EXPECT_EQ(rpc_bind(&other, 0x1234, 0), RPC_NOT_SENT);
    EXPECT_EQ(rpc_bind(&other, 0x1234, RPC_NOWAIT), RPC_NOT_SENT);
    EXPECT_EQ(rpc_fetch_data(&fetch_record, 0, fetched, 4, 0), RPC_NOT_SENT);
    EXPECT_EQ(heap.packet, nullptr);
    m.sif().set_refusing(false);
    RpcPacket* p = rpc_packet_alloc();
    EXPECT_EQ(p->slot >> 16, 0u) << "slot 0 is free again";
  });
}

TEST_F(RpcTest, FetchBringsIopMemory) {
  // The IOP memory is filled before the run, so the fetch reads known bytes; the "test" string
  // labels the access.
  std::uint8_t* iop = m.iop().memory(0x180000, 64, "test");
  for (int i = 0; i < 64; ++i) iop[i] = static_cast<std::uint8_t>(0x80 + i);
  run_started([&] {
    EXPECT_EQ(rpc_fetch_data(&fetch_record, 0x180000, fetched, 64, 0), 0);
    EXPECT_EQ(fetched[0], 0x80);
    EXPECT_EQ(fetched[63], 0x80 + 63);
    // A completed fetch clears the record's packet.
    EXPECT_EQ(fetch_record.packet, nullptr);
  });
}

// The end packets as the EE's command layer received them: each announces
// in its header the reply data that came before it.
EE_BSS u8 end_headers[2][16];
EE_BSS int ends_recorded;
// Keeps copies of the first two end headers, then hands every packet on to rpc_on_end so the RPC
// layer still completes its requests.
void record_end(const void* packet, void* arg) {
  if (ends_recorded < 2) std::memcpy(end_headers[ends_recorded++], packet, 16);
  rpc_on_end(packet, arg);
}

TEST_F(RpcTest, EndsAnnounceTheReplyDataTheyCarry) {
  run_started([&] {
    bind_heap();
    // Replaces the end handler with record_end and passes rpc_state() as its argument, which
    // record_end hands on to rpc_on_end.
    sif_set_cmd_handler(SIF_CMD_RPC_END, record_end, rpc_state());
    send_word = 64;
    ASSERT_EQ(rpc_call(&heap, 1, 0, &send_word, 4, &reply_word, 4, nullptr, nullptr), 0);
    ASSERT_EQ(rpc_fetch_data(&fetch_record, 0x180000, fetched, 48, 0), 0);
    ASSERT_EQ(ends_recorded, 2);
  });
  struct Case {
    const char* name;
    u32 size, dest;
  } cases[] = {{"call end", 4, ee_addr(&reply_word)}, {"fetch end", 48, ee_addr(fetched)}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<std::uint8_t> h(end_headers[i], end_headers[i] + 16);
    // A call with a 4-byte reply gives word 0 = 4 << 8 = 0x400; a 48-byte fetch gives 0x3000. The
    // low byte is 0 because the command layer clears the size byte.
    EXPECT_EQ(word(h, 0), cases[i].size << 8) << "extra size above the (cleared) size byte";
    EXPECT_EQ(word(h, 1), cases[i].dest) << "where the extra data was placed";
    EXPECT_EQ(word(h, 2), SIF_CMD_RPC_END);
  }
}

TEST_F(RpcTest, EndsThatNameNoRequestOfOursAreDropped) {
  run_started([&] {
    ASSERT_EQ(rpc_bind(&other, 0x1234, 0), 0);
    // A value no real bind end would set: if either stray end below were taken as a bind end, it
    // would overwrite this value.
    other.server = 0x7777;
    // A bind end for a client that has nothing outstanding, and one that
    // names a packet address that is not a slot of ours.
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_END, {0, ee_addr(rpc_state()->packets), 0, ee_addr(&other),
                                                    SIF_CMD_RPC_BIND, 0x9999, 1, 2}));
    // 0x12340 is not the address of any packet slot, so this end must be dropped.
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_END, {0, 0x12340, 0, ee_addr(&other), SIF_CMD_RPC_BIND, 0x9999}));
    ee_sync();
    EXPECT_EQ(other.server, 0x7777u);
    // A call end for an outstanding fetch: the fetch record has no end
    // function to run, and the fetch stays outstanding.
    m.iop().set_answering(false);
    // Sent while the IOP is silent, so the fetch stays outstanding until the forged end below.
    ASSERT_EQ(rpc_fetch_data(&fetch_record, 0x180000, fetched, 4, RPC_NOWAIT), 0);
    ee_sync();
    m.iop().set_answering(true);
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_END, {0, ee_addr(fetch_record.packet), 0, ee_addr(&fetch_record),
                                                    SIF_CMD_RPC_CALL}));
    ee_sync();
    // The fetch keeps its packet: a call end cannot complete a fetch.
    EXPECT_NE(fetch_record.packet, nullptr);
  });
}

// --- The EE-side server ---------------------------------------------------------

EE_BSS RpcQueue queue;
EE_BSS RpcServer server;
alignas(64) EE_BSS u8 server_buffer[64];
alignas(64) EE_BSS u32 server_reply[4];
EE_BSS u32 last_proc;
EE_BSS s32 last_size;

// Records the request's procedure and size. The reply is the buffer's first word plus one, then
// 0xfeed, so request 41 answers 42.
void* serve(u32 proc, void* buffer, s32 size) {
  last_proc = proc;
  last_size = size;
  server_reply[0] = *static_cast<u32*>(buffer) + 1;
  server_reply[1] = 0xfeed;
  return server_reply;
}

TEST_F(RpcTest, EeServerAnswersBindsCallsAndFetches) {
  constexpr u32 kReplyArea = 0x190000, kPacketAddr = 0x1a0000;
  run_started([&] {
    // The queue's thread is the running program's, so rpc_next_request and rpc_exec_request are
    // called from this thread.
    rpc_set_queue(&queue, GetThreadId());
    rpc_register_server(&server, 0xC0FFEE, serve, server_buffer, nullptr, nullptr, &queue);
    m.iop().clear_received();

    // Binds: a known id and an unknown one.
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_BIND, {5, kPacketAddr, 1, 0x2000, 0xC0FFEE}));
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_BIND, {5, kPacketAddr, 2, 0x2000, 0xBAD}));
    ee_sync();

    // A call in reply mode 1 with four bytes of request data.
    std::vector<std::uint8_t> data = {41, 0, 0, 0};
    // Payload words: slot word, packet address, serial, client, proc 7, send size 4, reply area,
    // reply size 8, reply mode 1, server address.
    auto call = packet(64, SIF_CMD_RPC_CALL, {5, kPacketAddr, 3, 0x2000, 7, 4, kReplyArea, 8, 1, ee_addr(&server)});
    // The request data go to server_buffer as extra data ahead of the packet.
    m.iop().send_to_ee(call, ee_addr(server_buffer), data);
    // A call for a server that is not registered is dropped.
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_CALL, {5, kPacketAddr, 4, 0x2000, 7, 0, 0, 0, 1, 0x12340}));
    ee_sync();
    EXPECT_EQ(queue.first_pending, &server);
    RpcServer* s = rpc_next_request(&queue);
    ASSERT_EQ(s, &server);
    EXPECT_EQ(rpc_next_request(&queue), nullptr);
    EXPECT_EQ(queue.sleeping, 1);
    // serve reads 41 and returns 42. In reply mode 1 the 8 reply bytes travel as extra data with
    // the end (ends[2]).
    rpc_exec_request(s);
    ee_sync();
    EXPECT_EQ(last_proc, 7u);
    EXPECT_EQ(last_size, 4);

    // The same call in reply mode 0: data and the packet written back.
    call = packet(64, SIF_CMD_RPC_CALL, {5, kPacketAddr, 5, 0x2000, 7, 4, kReplyArea, 8, 0, ee_addr(&server)});
    data[0] = 99;
    m.iop().send_to_ee(call, ee_addr(server_buffer), data);
    ee_sync();
    rpc_exec_request(rpc_next_request(&queue));
    ee_sync();

    // A fetch of EE memory.
    server_reply[2] = 0xabcdef;
    // Payload words 4-6 give the EE source, the IOP destination and a size of 16 bytes;
    // server_reply[2] makes the third fetched word recognisable.
    m.iop().send_to_ee(packet(64, SIF_CMD_RPC_FETCH, {5, kPacketAddr, 6, 0x2000, ee_addr(server_reply), 0x1b0000, 16}));
    ee_sync();

    rpc_remove_server(&server, &queue);
    EXPECT_EQ(queue.servers, nullptr);
    // The first removal returns 1 and a second removal of the same queue returns 0.
    EXPECT_EQ(rpc_remove_queue(&queue), 1);
    EXPECT_EQ(rpc_remove_queue(&queue), 0);
  });
  std::vector<Iop::Received> ends = received(SIF_CMD_RPC_END);
  // The mode-0 call sends no end, so the four ends are bind, bind, mode-1 call and fetch, in that
  // order.
  ASSERT_EQ(ends.size(), 4u) << "two bind ends, one call end, one fetch end";
  EXPECT_EQ(word(ends[0].packet, 8), SIF_CMD_RPC_BIND);
  EXPECT_EQ(word(ends[0].packet, 9), ee_addr(&server));
  EXPECT_EQ(word(ends[0].packet, 10), ee_addr(server_buffer));
  EXPECT_EQ(word(ends[0].packet, 7), 0x2000u) << "the requester's client is echoed";
  EXPECT_EQ(word(ends[0].packet, 5), kPacketAddr);
  EXPECT_EQ(word(ends[1].packet, 9), 0u) << "no server for the unknown id";
  EXPECT_EQ(word(ends[2].packet, 8), SIF_CMD_RPC_CALL);
  ASSERT_EQ(ends[2].extra.size(), 8u);
  EXPECT_EQ(word(ends[2].extra, 0), 42u) << "the reply data travel with the end";
  EXPECT_EQ(word(ends[2].packet, 1), kReplyArea);
  EXPECT_EQ(word(ends[3].packet, 8), SIF_CMD_RPC_FETCH);
  EXPECT_EQ(word(ends[3].extra, 2), 0xabcdefu);

  // Reply mode 0: plain transfers into IOP memory.
  const std::uint8_t* reply = m.iop().memory(kReplyArea, 8, "test");
  EXPECT_EQ(reply[0], 100);
  // The 64-byte packet as the EE server wrote it back into IOP memory.
  std::vector<std::uint8_t> back(m.iop().memory(kPacketAddr, 64, "test"), m.iop().memory(kPacketAddr, 64, "test") + 64);
  EXPECT_EQ(word(back, 4), 0u) << "slot word cleared";
  EXPECT_EQ(word(back, 8), SIF_CMD_RPC_CALL);
  EXPECT_EQ(word(back, 7), 0x2000u);
}

EE_BSS RpcServer server_b;
alignas(64) EE_BSS u8 server_b_buffer[64];

// Calls for EE servers a and b that arrive before the server thread runs:
// each server waits once in its queue, in the order of its first call, and
// serves the latest request made of it (its buffer holds that request's
// data); no server is lost behind another, none is offered forever.
TEST_F(RpcTest, CallsBeforeTheServerRunsQueueEachServerOnce) {
  struct Case {
    const char* calls;   // the server each call names, in order
    const char* served;  // the servers rpc_next_request gives, in order
    std::vector<u32> procs;  // the request each serves
  } cases[] = {
      {"a", "a", {1}},
      {"ab", "ab", {1, 2}},
      {"aa", "a", {2}},
      {"aba", "ab", {3, 2}},
      {"abab", "ab", {3, 4}},
  };
  // Filled inside the program and compared after the run returns, so that a failure cannot cut the
  // program short.
  std::vector<std::string> served(std::size(cases));
  std::vector<std::vector<u32>> procs(std::size(cases));
  run_started([&] {
    rpc_set_queue(&queue, GetThreadId());
    rpc_register_server(&server, 0xA, serve, server_buffer, nullptr, nullptr, &queue);
    rpc_register_server(&server_b, 0xB, serve, server_b_buffer, nullptr, nullptr, &queue);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      u32 proc = 0;
      for (const char* p = cases[k].calls; *p; ++p) {
        RpcServer* s = *p == 'a' ? &server : &server_b;
        ++proc;
        // proc is both the serial and the procedure. It counts up within a case, so s->proc shows
        // which of a server's calls was served.
        m.iop().send_to_ee(packet(64, SIF_CMD_RPC_CALL, {5, 0x1a0000, proc, 0x2000, proc, 0, 0, 0, 1, ee_addr(s)}));
      }
      ee_sync();
      // Bounded: a record linked to itself would be offered forever.
      for (int i = 0; i < 8; ++i) {
        RpcServer* s = rpc_next_request(&queue);
        if (!s) break;
        served[k] += s == &server ? 'a' : s == &server_b ? 'b' : '?';
        procs[k].push_back(s->proc);
      }
    }
    // Both servers are removed before their queue.
    rpc_remove_server(&server_b, &queue);
    rpc_remove_server(&server, &queue);
    rpc_remove_queue(&queue);
  });
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(served[k], cases[k].served) << cases[k].calls;
    EXPECT_EQ(procs[k], cases[k].procs) << cases[k].calls;
  }
}

}  // namespace
