// The machine's EE kernel: interrupt delivery and masking, semaphores,
// and the clear stop on waits that nothing can end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/machine/run_to_end.h"
#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "machine/machine.h"

namespace {

using machine::Machine;
using machine::StopKind;

// Raised only by count_vblank; a test that checks it sets it to 0 first, since it outlives each
// Machine.
int vblanks_seen;
// Shared by the test bodies and the handlers: each test stores the id from CreateSema here before
// enabling a handler that signals it.
s32 wake_sema;

s32 count_vblank(s32) {
  ++vblanks_seen;
  return 0;
}

// Uses the i-prefixed signal, the one a handler may call, so a WaitSema on wake_sema ends at the
// next vertical blank.
s32 signal_on_vblank(s32) {
  iSignalSema(wake_sema);
  return 0;
}

// Set from GetThreadId before SleepThread, so the handler wakes the thread that sleeps.
s32 main_thread;
s32 wake_on_vblank(s32) {
  iWakeupThread(main_thread);
  return 0;
}

// The "service in handler" case expects the machine to stop on this call, with a message naming
// SignalSema and INTC cause 2.
s32 misbehaving_handler(s32) {
  SignalSema(wake_sema);  // not allowed in a handler
  return 0;
}

TEST(Interrupts, HeldWhileDisabledAndDeliveredOnEnable) {
  Machine m;
  vblanks_seen = 0;
  auto r = m.run([&] {
    AddIntcHandler(INTC_VBLANK_START, count_vblank, 0);
    EXPECT_EQ(_EnableIntc(INTC_VBLANK_START), 1);
    m.advance_vblanks(1);
    EXPECT_EQ(vblanks_seen, 1);

    // Three blanks pass while interrupts are off; on enabling, the count goes from 1 to 2, not to
    // 4, so held blanks arrive as one delivery.
    ee_disable_interrupts();
    EXPECT_EQ(ee_read_status() & EE_STATUS_EIE, 0u);
    m.advance_vblanks(3);
    EXPECT_EQ(vblanks_seen, 1) << "delivered while disabled";
    ee_enable_interrupts();
    EXPECT_EQ(vblanks_seen, 2) << "the held interrupt arrives once interrupts are enabled";

    _DisableIntc(INTC_VBLANK_START);
    m.advance_vblanks(2);
    EXPECT_EQ(vblanks_seen, 2) << "a disabled cause is not delivered";
  });
  EXPECT_EQ(r.kind, StopKind::returned) << r.message;
}

TEST(Interrupts, VblankRateFollowsVideoMode) {
  Machine m;
  run_to_end(m, [&] {
    // Fifty fields take exactly 1 s here (20 ms each); after the second SetGsCrt, 60000 fields of
    // 1001/60 ms take 1001 s, i.e. 1001'000'000'000 ns.
    SetGsCrt(1, 3, 1);
    std::uint64_t t0 = m.clock().now_ns();
    m.advance_vblanks(50);
    EXPECT_EQ(m.clock().now_ns() - t0, 1'000'000'000u);
    SetGsCrt(1, 2, 1);
    t0 = m.clock().now_ns();
    m.advance_vblanks(60000);  // 60000 fields of 1001/60 ms
    EXPECT_EQ(m.clock().now_ns() - t0, 1001'000'000'000u);
  });
}

// The kernel's semaphore table has 256 entries: a program that creates
// semaphores without end gets -1 once they are all in use, and a deleted
// one's entry is given out again.
TEST(Semaphores, TheTableIsFullAt256AndDeletedEntriesAreTakenAgain) {
  Machine m;
  auto r = m.run([&] {
    SemaParam p{0, 1};
    s32 last = 0;
    int created = 0;
    // Stops at the first id that is not positive, or after 1000 tries; last keeps the last good
    // id, so 256 creates with ids from 1 end with last at 256.
    for (s32 id; created < 1000 && (id = CreateSema(&p)) > 0; last = id) ++created;
    EXPECT_EQ(created, 256);
    EXPECT_EQ(last, 256);
    // Freeing one entry of the full table lets exactly one more create succeed, with that entry's
    // id; the create after it fails again.
    EXPECT_EQ(DeleteSema(100), 100);
    EXPECT_EQ(CreateSema(&p), 100);
    EXPECT_LT(CreateSema(&p), 0);
  });
  EXPECT_EQ(r.kind, StopKind::returned) << r.message;
}

TEST(Semaphores, WaitEndsWhenAHandlerSignals) {
  Machine m;
  auto r = m.run([&] {
    SemaParam p{0, 1};
    wake_sema = CreateSema(&p);
    ASSERT_GT(wake_sema, 0);
    AddIntcHandler(INTC_VBLANK_START, signal_on_vblank, 0);
    _EnableIntc(INTC_VBLANK_START);
    // With no count to take, WaitSema returns only once the handler signals, which happens at
    // exactly one vertical blank.
    std::uint64_t before = m.clock().vblanks();
    EXPECT_EQ(WaitSema(wake_sema), wake_sema);
    EXPECT_EQ(m.clock().vblanks(), before + 1);
    // The wait consumed the handler's signal, so this one fills the semaphore and the next is
    // refused as over its maximum.
    EXPECT_EQ(SignalSema(wake_sema), wake_sema);
    EXPECT_LT(SignalSema(wake_sema), 0) << "signal beyond the maximum count";
    EXPECT_LT(iSignalSema(-1), 0);
    EXPECT_EQ(DeleteSema(wake_sema), wake_sema);
    EXPECT_LT(WaitSema(wake_sema), 0) << "deleted semaphore";
  });
  EXPECT_EQ(r.kind, StopKind::returned) << r.message;
}

TEST(Threads, SleepEndsWithAWakeUpFromAHandler) {
  Machine m;
  auto r = m.run([&] {
    main_thread = GetThreadId();
    AddIntcHandler(INTC_VBLANK_START, wake_on_vblank, 0);
    _EnableIntc(INTC_VBLANK_START);
    std::uint64_t before = m.clock().vblanks();
    SleepThread();
    EXPECT_EQ(m.clock().vblanks(), before + 1);
  });
  EXPECT_EQ(r.kind, StopKind::returned) << r.message;
}

// The bus trace can record kernel calls in the order they were made, with
// their arguments (signed ones in decimal, masks in hex), marking those
// that an interrupt handler made.
TEST(Trace, RecordsKernelCallsAndMarksThoseOfHandlers) {
  Machine m;
  auto r = m.run([&] {
    SemaParam p{0, 1};
    wake_sema = CreateSema(&p);
    // Tracing starts after CreateSema, so that call is absent from the expected list.
    m.bus().trace(0, 0, true);
    AddIntcHandler(INTC_VBLANK_START, signal_on_vblank, 0);
    _EnableIntc(INTC_VBLANK_START);
    WaitSema(wake_sema);
    iGsPutIMR(0xff00);
  });
  ASSERT_EQ(r.kind, StopKind::returned) << r.message;
  std::vector<std::string> calls;
  for (const machine::BusAccess& a : m.bus().traced()) calls.push_back(a.call);
  const std::string sema = std::to_string(wake_sema);
  // Arguments show as the code passed them: the INTC cause and the semaphore id in decimal, the
  // IMR mask in hex; the handler's call comes between WaitSema and the next call.
  EXPECT_EQ(calls, (std::vector<std::string>{"AddIntcHandler(2)", "_EnableIntc(2)", "WaitSema(" + sema + ")",
                                             "in handler: iSignalSema(" + sema + ")", "iGsPutIMR(0xff00)"}));
}

struct StuckCase {
  const char* name;
  void (*program)(Machine&);
  const char* message;
};

// Each case runs in a fresh Machine and must end in a fault whose message contains the expected
// text.
TEST(Faults, WaitsThatNothingCanEndStopTheMachine) {
  const StuckCase cases[] = {
      {"no handler",
       [](Machine&) {
         SemaParam p{0, 1};
         WaitSema(CreateSema(&p));
       },
       "no interrupt handler enabled"},
      {"interrupts off",
       [](Machine&) {
         SemaParam p{0, 1};
         s32 id = CreateSema(&p);
         ee_disable_interrupts();
         WaitSema(id);
       },
       "interrupts disabled"},
      {"handler never signals",
       [](Machine&) {
         AddIntcHandler(INTC_VBLANK_START, count_vblank, 0);
         _EnableIntc(INTC_VBLANK_START);
         SemaParam p{0, 1};
         WaitSema(CreateSema(&p));
       },
       "waited 10 s"},
      {"sleep without wake-up", [](Machine&) { SleepThread(); }, "SleepThread with no interrupt handler"},
      {"endless poll",
       [](Machine&) {
         // volatile makes each pass read the flag; nothing ever sets it, so only the machine's
         // poll limit ends the loop.
         volatile int flag = 0;
         while (!flag) ee_spin_hint();
       },
       "polled for 10 s"},
      {"service in handler",
       [](Machine& m) {
         SemaParam p{0, 1};
         wake_sema = CreateSema(&p);
         AddIntcHandler(INTC_VBLANK_START, misbehaving_handler, 0);
         _EnableIntc(INTC_VBLANK_START);
         m.advance_vblanks(1);
       },
       "SignalSema called from an interrupt handler; handlers may use only the i-prefixed services (in the "
       "interrupt handler for INTC cause 2)"},
      {"stack buffer to hardware",
       [](Machine&) {
         // A host stack array, whose address on a 64-bit host does not fit 32 bits; passing it to
         // a DMA register must fault.
         alignas(16) char local[16] = {};
         hw_write32(0x1000a010, ee_addr(local));
       },
       "32-bit address space"},
      {"unmapped register", [](Machine&) { hw_write32(0x10003000, 1); }, "unmapped register"},
  };
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // On a 32-bit host the stack lies below 4 GiB like everything else, so
    // a stack buffer has an EE address there: only a 64-bit host shows it.
    if (sizeof(void*) < 8 && std::string_view(c.name) == "stack buffer to hardware") {
      std::printf("note: '%s' needs a 64-bit host; not checked here\n", c.name);
      continue;
    }
    Machine m;
    auto r = m.run([&] { c.program(m); });
    EXPECT_EQ(r.kind, StopKind::fault);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}

TEST(BootRom, RegionLetterFollowsTheConfiguredRegion) {
  // Each region gets its own Machine, and the boot ROM byte read back must be that region's
  // letter.
  for (auto [region, letter] : {std::pair{machine::Region::pal, 'E'}, std::pair{machine::Region::ntsc, 'A'}}) {
    Machine m({.region = region});
    run_to_end(m, [&] { EXPECT_EQ(static_cast<char>(hw_read8(BOOT_ROM_REGION)), letter); });
  }
}

}  // namespace
