/*
 * Carries out the EE kernel's services on the machine. Each service first goes through enter or
 * enter_sif, which traces the call, tells the observer, stops the machine when a service without
 * an i-form runs inside an interrupt handler, notes activity and passes a safe point. The service
 * then acts on the board's devices (DMAC, INTC, GS, SIF, VU0). Waiting services go through block,
 * which lets machine time pass until a condition holds. The thread is always id 1, its pending
 * wakeups are a counter, and semaphores live in a vector whose ids are index plus one.
 */
#include "machine/ee/ee_kernel.h"

#include <cstring>
#include <type_traits>

#include "kernel/hardware.h"
#include "machine/ee/dmac.h"
#include "machine/gs/gs.h"
#include "machine/hex.h"
#include "machine/machine.h"
#include "machine/sif/sif.h"

namespace machine {

namespace {

// "name(a, b)" for the bus trace: signed arguments in decimal, unsigned
// ones (masks, sizes, addresses) in hex.
template <typename... Args>
std::string call_text(const char* name, Args... args) {
  // For example, call_text("WaitSema", 3) gives "WaitSema(3)", while a u32 argument is written
  // through hex.
  std::string text = std::string(name) + "(";
  const char* separator = "";
  // maybe_unused because a call with no arguments expands the fold below to nothing and never uses
  // the lambda.
  [[maybe_unused]] auto add = [&](auto arg) {
    text += separator;
    if constexpr (std::is_signed_v<decltype(arg)>)
      text += std::to_string(arg);
    else
      text += hex(arg);
    // The separator is set only after the first argument, so commas fall between arguments and
    // never before the first.
    separator = ", ";
  };
  (add(args), ...);
  return text + ")";
}

// At most the 32 records a submission may hold (the SIF refuses more).
std::string records_text(std::span<const SifDmaTransfer> records) {
  std::string text;
  // A longer span is cut short: with 40 records, only the first 32 appear in the trace.
  for (std::size_t i = 0; i < records.size() && i < 32; ++i)
    text += (i ? ", {" : "{") + hex(records[i].dest) + ", " + hex(records[i].size) + ", " + hex(records[i].attr) + "}";
  return text;
}

}  // namespace

void EeKernel::trace(const std::string& call) {
  // Calls made while the INTC reports a handler running are prefixed, so handler calls can be told
  // apart from the thread's own calls.
  if (m_.bus().tracing_calls()) m_.bus().record_call((m_.intc().in_handler ? "in handler: " : "") + call);
}

template <typename... Args>
Machine& EeKernel::enter(const char* name, bool interrupt_form, Args... args) {
  // The text is built only when call tracing is on, so untraced runs pay nothing for formatting.
  if (m_.bus().tracing_calls()) trace(call_text(name, args...));
  if (Observer* o = m_.observer()) o->kernel_call(name, m_.intc().in_handler);
  if (!interrupt_form && m_.intc().in_handler)
    m_.fault(std::string(name) + " called from an interrupt handler; handlers may use only the i-prefixed services");
  m_.note_activity();
  m_.safe_point();
  return m_;
}

// Differs from enter in taking its arguments already formatted and in letting polls skip both the
// activity note and the trace.
Machine& EeKernel::enter_sif(const char* name, bool interrupt_form, bool activity, const std::string& args,
                             bool traced) {
  if (traced) trace(std::string(name) + "(" + args + ")");
  if (Observer* o = m_.observer()) o->kernel_call(name, m_.intc().in_handler);
  if (!interrupt_form && m_.intc().in_handler)
    m_.fault(std::string(name) + " called from an interrupt handler; handlers may use only the i-prefixed services");
  if (activity) m_.note_activity();
  m_.safe_point();
  return m_;
}

// Blocks the EE thread until ready() holds, letting time pass. Faults when
// nothing can ever make it hold.
template <typename Ready>
void EeKernel::block(const std::string& what, Ready ready) {
  // A condition that already holds returns at once, so no fault is raised even with interrupts
  // off.
  if (ready()) return;
  // Only an interrupt handler can change the condition, so a wait with EIE clear or no live source
  // can never end and faults at once.
  if (!m_.intc().eie) m_.fault(what + " with interrupts disabled: nothing can end the wait");
  if (!m_.intc().any_live_source()) m_.fault(what + " with no interrupt handler enabled: nothing can end the wait");
  std::uint64_t start = m_.clock().now_ns();
  while (!ready()) {
    // The limit is 10'000'000'000 ns of machine clock, not host time, so a slow host does not trip
    // it.
    if (m_.clock().now_ns() - start >= 10'000'000'000ull)
      m_.fault(what + " has waited 10 s of machine time and nothing ended it" + m_.waiting_for(start));
    // Each pass lets the machine run to its next event, which is how handlers get the chance to
    // make ready() true.
    m_.wait_for_event();
  }
}

// --- Threads, heap, cache -------------------------------------------------

void EeKernel::setup_thread(std::uint32_t stack, s32 stack_size, ThreadArgsBlock* args) {
  // Traced as unsigned, so the stack size appears in hex.
  enter("SetupThread", false, static_cast<u32>(stack_size));
  if (args) {
    ThreadArgsImage image;
    std::uint32_t used = 0;
    for (const std::string& a : m_.config().program_args) {
      // Arguments are packed as NUL-terminated strings. For "a" and "bc", the offsets are 0 and 2
      // and used ends at 5. Packing stops at the first argument that would exceed kMaxArgs or
      // kTextSize.
      if (image.argc == ThreadArgsImage::kMaxArgs || used + a.size() + 1 > ThreadArgsImage::kTextSize) break;
      std::memcpy(image.text + used, a.c_str(), a.size() + 1);
      image.offsets[image.argc++] = used;
      used += static_cast<std::uint32_t>(a.size() + 1);
    }
    args->fill(image);
  }
  // The argument block is filled before these checks, so it is written even when the call then
  // faults.
  if (stack != 0xffffffffu) m_.fault("SetupThread: only a kernel-placed stack (-1) is supported");
  if (stack_size <= 0) m_.fault("SetupThread: stack size " + std::to_string(stack_size) + " is not positive");
  stack_size_ = stack_size;
}

void EeKernel::setup_heap() { enter("SetupHeap", false); }
void EeKernel::end_of_heap() { enter("EndOfHeap", false); }

void EeKernel::flush_cache(s32 mode) {
  enter("FlushCache", false, mode);
  // Only mode 0 counts as the data-cache write-back the DMAC demands before the next channel-2
  // start.
  if (mode == 0) m_.dmac().cache_flushed();
}

void EeKernel::iflush_cache(s32 mode) {
  enter("iFlushCache", true, mode);
  if (mode == 0) m_.dmac().cache_flushed();
}

void EeKernel::exit_thread() {
  enter("ExitThread", false);
  m_.stop(StopKind::exited);
}

s32 EeKernel::get_thread_id() {
  enter("GetThreadId", false);
  return 1;
}

void EeKernel::sleep_thread() {
  enter("SleepThread", false);
  // wakeups_ counts iWakeupThread calls not yet consumed; each SleepThread that returns takes
  // exactly one.
  block("SleepThread", [this] { return wakeups_ > 0; });
  --wakeups_;
}

s32 EeKernel::iwakeup_thread(s32 thread_id) {
  enter("iWakeupThread", true, thread_id);
  if (thread_id != 1) return -1;
  // The count saturates rather than overflows.
  if (wakeups_ < INT32_MAX) ++wakeups_;
  return thread_id;
}

// --- Semaphores -------------------------------------------------------------

EeKernel::Semaphore* EeKernel::sema(s32 id) {
  // Ids are 1-based. An id out of range, or one naming a deleted slot, yields nullptr.
  if (id < 1 || id > static_cast<s32>(semaphores_.size()) || !semaphores_[id - 1].alive) return nullptr;
  return &semaphores_[id - 1];
}

s32 EeKernel::create(s32 init, s32 max) {
  // The first dead slot is reused before the vector grows. With ids 1 and 2 alive and 1 then
  // deleted, the next create returns 1.
  for (std::size_t i = 0; i < semaphores_.size(); ++i)
    if (!semaphores_[i].alive) {
      semaphores_[i] = {init, max, true};
      return static_cast<s32>(i + 1);
    }
  if (semaphores_.size() == kMaxSemaphores) return -1;
  semaphores_.push_back({init, max, true});
  return static_cast<s32>(semaphores_.size());
}

s32 EeKernel::create_sema(const SemaParam* param) {
  enter("CreateSema", false);
  // Rejected parameters return -1 and create nothing.
  if (!param || param->init_count < 0 || param->max_count < 1 || param->init_count > param->max_count) return -1;
  return create(param->init_count, param->max_count);
}

s32 EeKernel::delete_sema(s32 id) {
  enter("DeleteSema", false, id);
  Semaphore* s = sema(id);
  if (!s) return -1;
  s->alive = false;
  return id;
}

s32 EeKernel::signal(s32 id) {
  Semaphore* s = sema(id);
  // Signalling a semaphore already at its maximum fails with -1 rather than leaving the count
  // unchanged silently.
  if (!s || s->count >= s->max_count) return -1;
  ++s->count;
  return id;
}

s32 EeKernel::signal_sema(s32 id) {
  enter("SignalSema", false, id);
  return signal(id);
}

s32 EeKernel::isignal_sema(s32 id) {
  enter("iSignalSema", true, id);
  return signal(id);
}

s32 EeKernel::wait_sema(s32 id) {
  enter("WaitSema", false, id);
  if (!sema(id)) return -1;
  // The predicate also holds once the semaphore is deleted, so a deletion ends the wait instead of
  // leaving it blocked.
  block("WaitSema(" + std::to_string(id) + ")", [this, id] {
    Semaphore* s = sema(id);
    return !s || s->count > 0;
  });
  Semaphore* s = sema(id);
  if (!s) return -1;  // deleted while waiting
  --s->count;
  return id;
}

// --- Interrupt and DMAC handlers ------------------------------------------
// A cause is a bit number of the controller's registers: one past them
// stops the machine rather than shift by it.

Intc& EeKernel::cause_checked(const char* name, Intc::Source src, s32 cause) {
  // Causes are checked against the controller's range, 0..14 for the INTC and 0..15 for the DMAC,
  // before any bit is shifted.
  if (!Intc::valid(src, cause))
    m_.fault(std::string(name) + ": " + std::to_string(cause) +
             (src == Intc::Source::intc ? " is not an INTC cause (0..14)" : " is not a DMA channel interrupt (0..15)"));
  return m_.intc();
}

// The INTC and DMAC forms of each call differ only in their name and the
// controller's registers they reach.
s32 EeKernel::add_handler(const char* name, Intc::Source src, s32 cause, EeHandler handler) {
  enter(name, false, cause);
  return cause_checked(name, src, cause).add_handler(src, cause, handler);
}
s32 EeKernel::remove_handler(const char* name, Intc::Source src, s32 cause, s32 id) {
  enter(name, false, cause, id);
  return cause_checked(name, src, cause).remove_handler(src, cause, id) ? 0 : -1;
}
// The enable and disable calls return 1 when they changed the state.
s32 EeKernel::set_enabled(const char* name, Intc::Source src, s32 cause, bool on) {
  enter(name, false, cause);
  const s32 was = cause_checked(name, src, cause).set_enabled(src, cause, on);
  // set_enabled reports the previous state. Enabling a cause that was off gives 1 - 0 = 1.
  // Disabling one that was on gives 1. A call that changes nothing gives 0.
  return on ? 1 - was : was;
}

s32 EeKernel::add_intc_handler(s32 cause, EeHandler handler) {
  return add_handler("AddIntcHandler", Intc::Source::intc, cause, handler);
}
s32 EeKernel::remove_intc_handler(s32 cause, s32 id) {
  return remove_handler("RemoveIntcHandler", Intc::Source::intc, cause, id);
}
s32 EeKernel::add_dmac_handler(s32 channel, EeHandler handler) {
  return add_handler("AddDmacHandler", Intc::Source::dmac, channel, handler);
}
s32 EeKernel::remove_dmac_handler(s32 channel, s32 id) {
  return remove_handler("RemoveDmacHandler", Intc::Source::dmac, channel, id);
}
s32 EeKernel::enable_intc(s32 cause) { return set_enabled("_EnableIntc", Intc::Source::intc, cause, true); }
s32 EeKernel::disable_intc(s32 cause) { return set_enabled("_DisableIntc", Intc::Source::intc, cause, false); }
s32 EeKernel::enable_dmac(s32 channel) { return set_enabled("_EnableDmac", Intc::Source::dmac, channel, true); }
s32 EeKernel::disable_dmac(s32 channel) { return set_enabled("_DisableDmac", Intc::Source::dmac, channel, false); }

// --- GS ---------------------------------------------------------------------

void EeKernel::set_gs_crt(s16 interlace, s16 video_mode, s16 field_mode) {
  enter("SetGsCrt", false, interlace, video_mode, field_mode);
  // Only 2 (NTSC) and 3 (PAL) are accepted; 3 also switches the machine clock to PAL timing.
  if (video_mode != 2 && video_mode != 3)
    m_.fault("SetGsCrt: video mode " + std::to_string(video_mode) + " is not supported (2 NTSC, 3 PAL)");
  m_.gs().set_crt(interlace != 0, video_mode, field_mode != 0);
  m_.clock().set_video(video_mode == 3);
}

// enter returns the machine, so the IMR write chains straight onto the checked entry.
void EeKernel::igs_put_imr(std::uint64_t mask) { enter("iGsPutIMR", true, mask).gs().set_imr(mask); }

// --- SIF ----------------------------------------------------------------------
// Reads that a program polls (SifGetReg, SifDmaStat) and refused
// submissions do not count as activity, so a loop that polls them forever
// is caught like any other endless poll; they are left out of the bus
// trace too, like the register polls, except for the SifDmaStat that finds
// its transfer done. A submission is traced with what reaches the IOP:
// each record's destination, size and attribute (the EE source addresses
// depend on the build).

void EeKernel::sif_set_dchain() { enter_sif("SifSetDChain", false, true).sif().set_dchain(); }
void EeKernel::isif_set_dchain() { enter_sif("iSifSetDChain", true, true).sif().set_dchain(); }

std::uint32_t EeKernel::set_dma(std::span<const SifDmaTransfer> records) {
  const u32 id = m_.sif().set_dma(records.data(), static_cast<s32>(records.size()));
  // A refused submission returns id 0 and notes no activity, so a loop retrying it forever is
  // caught as an endless poll.
  if (id != 0) m_.note_activity();
  return id;
}

std::uint32_t EeKernel::sif_set_dma(std::span<const SifDmaTransfer> records) {
  enter_sif("SifSetDma", false, false, records_text(records));
  return set_dma(records);
}
std::uint32_t EeKernel::isif_set_dma(std::span<const SifDmaTransfer> records) {
  enter_sif("iSifSetDma", true, false, records_text(records));
  return set_dma(records);
}

s32 EeKernel::sif_dma_stat(std::uint32_t transfer_id) {
  // Uses the interrupt form, so handlers may poll transfer status too.
  enter_sif("SifDmaStat", true, false, "", false);
  // The poll is recorded with the SIF before the status is read.
  m_.sif().note_poll(transfer_id, true);
  const s32 stat = m_.sif().dma_stat(transfer_id);
  // The poll that finds the transfer done is traced, once per wait however
  // long the wait (without the id, which counts every earlier submission).
  if (stat < 0) trace("SifDmaStat: done");
  return stat;
}

std::uint32_t EeKernel::sif_set_reg(std::uint32_t reg, std::uint32_t value) {
  enter_sif("SifSetReg", false, true, hex(reg) + ", " + hex(value)).sif().set_reg(reg, value);
  // Returns the value written, not the register's new contents.
  return value;
}

std::uint32_t EeKernel::sif_get_reg(std::uint32_t reg) {
  enter_sif("SifGetReg", false, false, "", false);
  m_.sif().note_poll(reg, false);
  return m_.sif().get_reg(reg);
}

void EeKernel::sif_stop_dma() { enter_sif("SifStopDma", false, true).sif().stop_dma(); }

// --- Processor-level access -------------------------------------------------
// A register access is a safe point and activity, like a kernel call.

std::uint64_t EeKernel::read_register(std::uint32_t addr, int width) {
  // Activity and the safe point come before the bus access, so the device sees the access after
  // whatever the safe point delivered.
  m_.note_activity();
  m_.safe_point();
  return m_.bus().read(addr, width);
}

void EeKernel::write_register(std::uint32_t addr, std::uint64_t value, int width) {
  m_.note_activity();
  m_.safe_point();
  m_.bus().write(addr, value, width);
}

void EeKernel::enable_interrupts() {
  // Enabling passes a safe point, so an interrupt already pending can be taken right after ei;
  // disabling needs none.
  m_.intc().eie = true;
  m_.safe_point();
}
void EeKernel::disable_interrupts() { m_.intc().eie = false; }
void EeKernel::sync() { m_.safe_point(); }
// Only the EIE bit of the status word is modelled; all other bits read 0.
std::uint32_t EeKernel::status() const { return m_.intc().eie ? EE_STATUS_EIE : 0; }

void EeKernel::writeback_line(std::uint32_t line_addr) {
  // Line addresses must be 64-byte aligned; accepted ones are appended to the machine's list of
  // written-back lines.
  if (line_addr % 64 != 0) m_.fault("cache operation on " + hex(line_addr) + ", not a 64-byte line address");
  m_.written_back_lines().push_back(line_addr);
}

void EeKernel::spin() { m_.spin(); }

std::uint32_t EeKernel::vu0_fbrst() {
  m_.note_activity();
  return m_.vu0().fbrst;
}
void EeKernel::vu0_write_fbrst(std::uint32_t value) {
  m_.note_activity();
  // Writes to FBRST are recorded on the bus's call record whether or not the other calls are being
  // traced.
  m_.bus().record_call("vu0_write_fbrst(" + hex(value) + ")");
  m_.vu0().write_fbrst(value);
}
void EeKernel::vu0_r_init(std::uint32_t bits) {
  m_.note_activity();
  m_.vu0().r_init(bits);
}
std::uint32_t EeKernel::vu0_r_next() {
  m_.note_activity();
  return m_.vu0().r_next();
}
std::uint32_t EeKernel::vu0_r_read() {
  m_.note_activity();
  return m_.vu0().r;
}

}  // namespace machine
