// The EE kernel services and processor-level access of kernel/, answered
// by the board: each finds the running machine and works its chips. Every
// entry is a safe point: interrupts that became deliverable are taken here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "machine/ee/dmac.h"
#include "machine/ee/ee_context.h"
#include "machine/gs/gs.h"
#include "machine/calls/service.h"
#include "machine/machine.h"

using machine::Intc;
using machine::Machine;
using machine::service;

namespace {

// Blocks the EE thread until ready() holds, letting time pass. Faults when
// nothing can ever make it hold.
template <typename Ready>
void block(Machine& m, const std::string& what, Ready ready) {
  // When ready() already holds, the wait returns at once, even with interrupts off.
  if (ready()) return;
  // Only an interrupt handler can make ready() change, so a wait with EIE clear or no live source
  // would never end.
  if (!m.intc().eie) m.fault(what + " with interrupts disabled: nothing can end the wait");
  if (!m.intc().any_live_source()) m.fault(what + " with no interrupt handler enabled: nothing can end the wait");
  std::uint64_t start = m.clock().now_ns();
  while (!ready()) {
    // The limit is measured in simulated time from the start of this wait: 10,000,000,000 ns is 10
    // s.
    if (m.clock().now_ns() - start >= 10'000'000'000ull)
      m.fault(what + " has waited 10 s of machine time and nothing ended it" + m.waiting_for(start));
    // Lets time pass to the next event, which may run handlers that make ready() hold.
    m.wait_for_event();
  }
}

s32 signal(Machine& m, s32 id) {
  machine::EeKernel::Semaphore* s = m.kernel().sema(id);
  if (!s) return -1;
  // A full semaphore is left unchanged. With max_count 1 and count 1, a signal returns -1.
  if (s->count >= s->max_count) return -1;
  ++s->count;
  return id;
}

}  // namespace

// --- Threads, heap, cache -------------------------------------------------

void* SetupThread(void*, void* stack, s32 stack_size, ThreadArgs* args, void (*exit_fn)()) {
  // service comes first, so the trace entry, the handler check and the safe point precede any
  // work.
  Machine& m = service("SetupThread", false, static_cast<u32>(stack_size));
  if (args) {
    std::memset(args, 0, sizeof *args);
    std::size_t used = 0;
    for (const std::string& a : m.config().program_args) {
      // Copying stops at 16 arguments, or at the first string whose text plus its NUL would not
      // fit; later arguments are dropped.
      if (args->argc == 16 || used + a.size() + 1 > sizeof args->text) break;
      std::memcpy(args->text + used, a.c_str(), a.size() + 1);
      args->argv[args->argc++] = args->text + used;
      used += a.size() + 1;
    }
  }
  if (stack != reinterpret_cast<void*>(-1)) m.fault("SetupThread: only a kernel-placed stack (-1) is supported");
  if (stack_size <= 0) m.fault("SetupThread: stack size " + std::to_string(stack_size) + " is not positive");
  m.kernel().thread_exit = exit_fn;
  void* top = m.ee().new_stack(static_cast<std::size_t>(stack_size));
  // EndOfHeap reports this bottom of the stack as the end of the heap.
  m.kernel().stack_bottom = static_cast<char*>(top) - stack_size;
  return top;
}

void* SetupHeap(void* heap_start, s32) {
  Machine& m = service("SetupHeap", false);
  m.kernel().heap_start = heap_start;
  return heap_start;
}

// The heap ends where SetupThread placed the bottom of the stack.
void* EndOfHeap() { return service("EndOfHeap", false).kernel().stack_bottom; }

void FlushCache(s32 mode) {
  Machine& m = service("FlushCache", false, mode);
  // Only mode 0 reaches the DMAC; any other mode is traced and otherwise ignored.
  if (mode == 0) m.dmac().cache_flushed();
}

void iFlushCache(s32 mode) {
  Machine& m = service("iFlushCache", true, mode);
  if (mode == 0) m.dmac().cache_flushed();
}

void ExitThread() {
  Machine& m = service("ExitThread", false);
  m.stop(machine::StopKind::exited);
}

s32 GetThreadId() {
  service("GetThreadId", false);
  // The kernel runs a single thread, whose id is 1.
  return 1;
}

void SleepThread() {
  Machine& m = service("SleepThread", false);
  // A wakeup that arrives before the sleep is counted, so the sleep then returns without waiting.
  block(m, "SleepThread", [&m] { return m.kernel().wakeups > 0; });
  --m.kernel().wakeups;
}

s32 iWakeupThread(s32 thread_id) {
  Machine& m = service("iWakeupThread", true, thread_id);
  // Only thread 1 can be woken. The count stops at INT32_MAX rather than overflow.
  if (thread_id != 1) return -1;
  if (m.kernel().wakeups < INT32_MAX) ++m.kernel().wakeups;
  return thread_id;
}

// --- Semaphores -------------------------------------------------------------

s32 CreateSema(const SemaParam* param) {
  Machine& m = service("CreateSema", false);
  // Rejects a null parameter, a negative initial count, a maximum below 1, or an initial count
  // above the maximum.
  if (!param || param->init_count < 0 || param->max_count < 1 || param->init_count > param->max_count) return -1;
  return m.kernel().create(param->init_count, param->max_count);
}

s32 DeleteSema(s32 id) {
  Machine& m = service("DeleteSema", false, id);
  machine::EeKernel::Semaphore* s = m.kernel().sema(id);
  if (!s) return -1;
  // The semaphore is marked dead rather than removed.
  s->alive = false;
  return id;
}

s32 SignalSema(s32 id) { return signal(service("SignalSema", false, id), id); }
s32 iSignalSema(s32 id) { return signal(service("iSignalSema", true, id), id); }

s32 WaitSema(s32 id) {
  Machine& m = service("WaitSema", false, id);
  if (!m.kernel().sema(id)) return -1;
  // The wait also ends if the semaphore disappears. The second lookup then tells a deletion apart
  // from a signal.
  block(m, "WaitSema(" + std::to_string(id) + ")", [&m, id] {
    machine::EeKernel::Semaphore* s = m.kernel().sema(id);
    return !s || s->count > 0;
  });
  machine::EeKernel::Semaphore* s = m.kernel().sema(id);
  if (!s) return -1;  // deleted while waiting
  // The count is taken only after the wait, so a signal made during it is the one consumed.
  --s->count;
  return id;
}

// --- Interrupt and DMAC handlers ------------------------------------------
// A cause is a bit number of the controller's registers: one past them
// stops the machine rather than shift by it.

namespace {
// Faults before the cause is ever used as a shift count.
Intc& cause_checked(Machine& m, const char* name, Intc::Source src, s32 cause) {
  if (!Intc::valid(src, cause))
    m.fault(std::string(name) + ": " + std::to_string(cause) +
            (src == Intc::Source::intc ? " is not an INTC cause (0..14)" : " is not a DMA channel interrupt (0..15)"));
  return m.intc();
}
}  // namespace

s32 AddIntcHandler(s32 cause, InterruptHandler handler, s32) {
  Machine& m = service("AddIntcHandler", false, cause);
  return cause_checked(m, "AddIntcHandler", Intc::Source::intc, cause).add_handler(Intc::Source::intc, cause, handler);
}
s32 RemoveIntcHandler(s32 cause, s32 id) {
  Machine& m = service("RemoveIntcHandler", false, cause, id);
  return cause_checked(m, "RemoveIntcHandler", Intc::Source::intc, cause).remove_handler(Intc::Source::intc, cause, id)
             ? 0
             : -1;
}
s32 AddDmacHandler(s32 channel, InterruptHandler handler, s32) {
  Machine& m = service("AddDmacHandler", false, channel);
  return cause_checked(m, "AddDmacHandler", Intc::Source::dmac, channel).add_handler(Intc::Source::dmac, channel, handler);
}
s32 RemoveDmacHandler(s32 channel, s32 id) {
  Machine& m = service("RemoveDmacHandler", false, channel, id);
  return cause_checked(m, "RemoveDmacHandler", Intc::Source::dmac, channel).remove_handler(Intc::Source::dmac, channel, id)
             ? 0
             : -1;
}
// The enable and disable calls return 1 when they changed the state.
s32 _EnableIntc(s32 cause) {
  Machine& m = service("_EnableIntc", false, cause);
  // set_enabled appears to return the prior state, so enabling gives 1 minus it and disabling
  // gives it unchanged.
  return 1 - cause_checked(m, "_EnableIntc", Intc::Source::intc, cause).set_enabled(Intc::Source::intc, cause, true);
}
s32 _DisableIntc(s32 cause) {
  Machine& m = service("_DisableIntc", false, cause);
  return cause_checked(m, "_DisableIntc", Intc::Source::intc, cause).set_enabled(Intc::Source::intc, cause, false);
}
s32 _EnableDmac(s32 channel) {
  Machine& m = service("_EnableDmac", false, channel);
  return 1 - cause_checked(m, "_EnableDmac", Intc::Source::dmac, channel).set_enabled(Intc::Source::dmac, channel, true);
}
s32 _DisableDmac(s32 channel) {
  Machine& m = service("_DisableDmac", false, channel);
  return cause_checked(m, "_DisableDmac", Intc::Source::dmac, channel).set_enabled(Intc::Source::dmac, channel, false);
}

// --- GS ---------------------------------------------------------------------

void SetGsCrt(s16 interlace, s16 video_mode, s16 field_mode) {
  Machine& m = service("SetGsCrt", false, interlace, video_mode, field_mode);
  // Only modes 2 and 3 are accepted, so the clock below chooses between PAL and NTSC.
  if (video_mode != 2 && video_mode != 3)
    m.fault("SetGsCrt: video mode " + std::to_string(video_mode) + " is not supported (2 NTSC, 3 PAL)");
  m.gs().set_crt(interlace != 0, video_mode, field_mode != 0);
  // Restarts the vertical-blank sequence from now, at 50 Hz for mode 3 and NTSC rate otherwise.
  m.clock().set_video(video_mode == 3);
}

void iGsPutIMR(u64 mask) { service("iGsPutIMR", true, mask).gs().set_imr(mask); }

// --- Processor-level access -------------------------------------------------

namespace {
// Register access adds no trace entry and no handler check, unlike service. It still counts as
// activity and takes a safe point.
inline Machine& at_register() {
  Machine& m = Machine::current();
  m.note_activity();
  m.safe_point();
  return m;
}
}  // namespace

u8 hw_read8(u32 addr) { return static_cast<u8>(at_register().bus().read(addr, 1)); }
u32 hw_read32(u32 addr) { return static_cast<u32>(at_register().bus().read(addr, 4)); }
u64 hw_read64(u32 addr) { return at_register().bus().read(addr, 8); }
void hw_write32(u32 addr, u32 value) { at_register().bus().write(addr, value, 4); }
void hw_write64(u32 addr, u64 value) { at_register().bus().write(addr, value, 8); }

// Disabling needs no safe point, since nothing becomes deliverable.
void ee_disable_interrupts() { Machine::current().intc().eie = false; }
void ee_enable_interrupts() {
  Machine& m = Machine::current();
  m.intc().eie = true;
  // Interrupts that were held back while EIE was clear are taken here, at once.
  m.safe_point();
}
void ee_sync_p() { Machine::current().safe_point(); }
void ee_sync() { Machine::current().safe_point(); }
void ee_dcache_writeback_line(u32 line_addr) {
  Machine& m = Machine::current();
  // A line address must be a multiple of 64. Each one is kept in order for later checks.
  if (line_addr % 64 != 0) m.fault("cache operation on " + machine::hex(line_addr) + ", not a 64-byte line address");
  m.written_back_lines().push_back(line_addr);
}
// The status reports only the EIE bit.
u32 ee_read_status() { return Machine::current().intc().eie ? EE_STATUS_EIE : 0; }
void ee_spin_hint() { Machine::current().spin(); }

void ee_address_fault(const volatile void* p) {
  char buf[160];
  // snprintf cuts a message longer than the 160-byte buffer.
  std::snprintf(buf, sizeof buf,
                "pointer %p handed to the hardware does not fit the EE's 32-bit address space "
                "(a stack buffer or foreign memory?)",
                const_cast<const void*>(p));
  Machine::current().fault(buf);
}

void ee_panic(const char* message) { Machine::current().fault(std::string("program stopped: ") + message); }

void ee_switch_stack(void* sp, void (*fn)()) {
  Machine& m = Machine::current();
  // SetupThread records thread_exit; a function run on the new stack returns into it.
  if (!m.kernel().thread_exit) m.fault("stack switch before SetupThread");
  m.ee().switch_stack(sp, fn, m.kernel().thread_exit);
}
