/*
 * Runs a console executable on the R5900 core over EE RAM, routing the core's I/O-range accesses,
 * syscalls, deadlines and processor-level instructions to the same board entries the host build
 * calls. Board time and core cycles are kept in step around each entry. catch_up_machine first
 * brings the board up to the core's cycle count, passing each vertical blank in order.
 * catch_up_core then moves the core to the board's time and sets its next deadline. Syscalls are
 * decoded from $v1 and the argument registers, and pointer arguments are checked against RAM
 * through at(). The constructor installs the handler runner and fault context on the machine, and
 * the destructor removes them.
 */
#include "machine/console/ee_program.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/vu0.h"
#include "machine/calls/service.h"
#include "machine/console/ee_ram.h"
#include "machine/ee/dmac.h"
#include "machine/r5900/cycles.h"

namespace machine {

namespace {

// With unsigned arithmetic, an address below base wraps to a large value, so one compare covers
// both ends of the range.
bool in(std::uint32_t addr, std::uint32_t base, std::uint32_t size) { return addr - base < size; }

// How soon a deadline comes back when a safe point has left work that
// cannot go on yet (a few microseconds).
constexpr std::uint64_t kRetryCycles = 1000;

}  // namespace

EeProgram::EeProgram(Machine& machine, EeRam& ram, const ElfImage& image)
    : m_(machine), ram_(ram), image_(image), core_(ram.data(), *this) {
  core_.set_code_start(kUserRamBase);
  // Tells the RAM which core runs on it.
  ram_.run_by(&core_);
  m_.intc().run_ee_handler = [this](std::uint32_t handler, s32 cause) {
    // A handler run from a kernel wait starts at the moment the wait reached.
    core_.advance_to(r5900::cycles_at_ns(m_.clock().now_ns()));
    // The cause goes to the handler as its first argument; the handler's return value becomes the
    // result.
    return static_cast<s32>(core_.call(handler, static_cast<std::uint32_t>(cause)));
  };
  // A fault the board or a chip finds names where the program stood.
  m_.fault_context = [this] {
    // Once fault() has added the context itself, this hook adds nothing, so the report does not
    // repeat it.
    if (reporting_) return std::string();
    return "\n" + core_.report(core_.state().pc, "  the program stood") + "\n  last kernel call: " + last_call_;
  };
}

EeProgram::~EeProgram() {
  // Every hook that captured this is cleared, so the machine never calls into a destroyed program.
  ram_.run_by(nullptr);
  m_.intc().run_ee_handler = nullptr;
  m_.fault_context = nullptr;
}

RunResult EeProgram::boot() {
  return m_.boot_program([this](std::uint32_t exit_semaphore) {
    // The exit semaphore's id goes into the loader block, and $a0 below carries that block's
    // address to the entry point.
    std::memcpy(ram_.data() + kLoaderBlock, &exit_semaphore, 4);
    // The host link's resident part announces itself in low memory.
    if (m_.config().host_link) std::memcpy(ram_.data() + kHostLinkMarker, "NapLink", 7);
    r5900::CpuState& s = core_.state();
    s.gpr[r5900::kA0][0] = kLoaderBlock;
    s.gpr[r5900::kSp][0] = kBootStack;
    // Returning to this address ends core_.run, which the fault below then reports.
    s.gpr[r5900::kRa][0] = r5900::Core::kReturnAddress;
    // Sets the first deadline before any instruction runs.
    catch_up_core();
    core_.run(image_.entry);
    // The console's kernel gives _start no place to return to: a program
    // ends with ExitThread (or stops with break).
    core_.fault_at_pc("the program returned from its entry point " + hex(image_.entry) +
                      " to the $ra it started with; a program ends with ExitThread");
  });
}

// --- Registers: the same entries as the host build's register access ------------

bool EeProgram::io_mapped(std::uint32_t addr) const {
  // A single compare per range decides whether an access is I/O.
  return in(addr, 0x10000000, 0x10000) || in(addr, 0x12000000, 0x2000) || in(addr, 0x1fc00000, 0x400000);
}

std::uint64_t EeProgram::io_read(std::uint32_t addr, int width) {
  // The board is brought up to the core's time before a device sees the access. Widths without an
  // hw_ entry take the same activity and safe point directly.
  catch_up_machine();
  std::uint64_t value;
  switch (width) {
    case 1: value = hw_read8(addr); break;
    case 4: value = hw_read32(addr); break;
    case 8: value = hw_read64(addr); break;
    default:
      m_.note_activity();
      m_.safe_point();
      value = m_.bus().read(addr, width);
  }
  catch_up_core();
  return value;
}

void EeProgram::io_write(std::uint32_t addr, std::uint64_t value, int width) {
  catch_up_machine();
  // Only 4 and 8 have write entries; any other width, including 1, goes to the bus directly.
  switch (width) {
    case 4: hw_write32(addr, static_cast<std::uint32_t>(value)); break;
    case 8: hw_write64(addr, value); break;
    default:
      m_.note_activity();
      m_.safe_point();
      m_.bus().write(addr, value, width);
  }
  catch_up_core();
}

// --- Time ------------------------------------------------------------------------------

void EeProgram::catch_up_machine() {
  // Each blank whose cycle has come, in order, with its safe point; a
  // handler run there moves the core on, so the count is read afresh.
  while (r5900::cycles_at_ns(m_.clock().next_vblank_ns()) <= core_.cycles()) m_.wait_for_event();
  // Time left after the last blank is added; advance_to never moves the clock backwards.
  m_.clock().advance_to(r5900::ns_of_cycles(core_.cycles()));
}

void EeProgram::catch_up_core() {
  core_.advance_to(r5900::cycles_at_ns(m_.clock().now_ns()));
  schedule(false);
}

void EeProgram::schedule(bool after_safe_point) {
  // The deadline defaults to the cycle of the next vertical blank.
  std::uint64_t at = r5900::cycles_at_ns(m_.clock().next_vblank_ns());
  if (m_.sif().work_due() || m_.intc().deliverable())
    at = std::min(at, core_.cycles() + (after_safe_point ? kRetryCycles : 0));
  core_.set_deadline(at);
}

void EeProgram::deadline() {
  catch_up_machine();
  // The safe point takes whatever became due while the board caught up.
  m_.safe_point();
  schedule(true);
}

// --- The processor-level entries -----------------------------------------------------

void EeProgram::enable_interrupts() {
  catch_up_machine();
  ee_enable_interrupts();
  catch_up_core();
}
// Nothing becomes due when interrupts are disabled, so no catching up is needed.
void EeProgram::disable_interrupts() { ee_disable_interrupts(); }
void EeProgram::sync(bool p) {
  catch_up_machine();
  p ? ee_sync_p() : ee_sync();
  catch_up_core();
}
std::uint32_t EeProgram::status() { return ee_read_status(); }
void EeProgram::writeback_line(std::uint32_t addr) { ee_dcache_writeback_line(addr); }
std::uint32_t EeProgram::vu0_fbrst() { return vu0_read_fbrst(); }
void EeProgram::vu0_set_fbrst(std::uint32_t value) { vu0_write_fbrst(value); }
void EeProgram::vu0_r_init(std::uint32_t bits) { ::vu0_r_init(bits); }
std::uint32_t EeProgram::vu0_r_next() { return ::vu0_r_next(); }
std::uint32_t EeProgram::vu0_r_read() { return ::vu0_r_read(); }

void EeProgram::fault(const std::string& report) {
  // Marks the report as carrying its own place, so fault_context adds nothing more.
  reporting_ = true;
  m_.fault(report + "\n  last kernel call: " + last_call_);
}

// --- Kernel calls ----------------------------------------------------------------------

void* EeProgram::at(std::uint32_t addr, std::uint64_t size, std::uint32_t align, const char* service) {
  // size is checked against the RAM size first, so its narrowing to size_t below keeps its value.
  // The address must also be aligned.
  if (size > EeRam::kSize || !EeRam::holds(addr, static_cast<std::size_t>(size)) || addr % align != 0)
    m_.fault(std::string(service) + ": its argument " + hex(addr) + " is not " + std::to_string(size) +
             " bytes of RAM" + (align > 1 ? " at a multiple of " + std::to_string(align) : std::string()));
  // Returns the host pointer for the EE address.
  return ram_.data() + EeRam::physical(addr);
}

// SetupThread in RAM: the stack lies at the top of RAM, the argument block
// takes the console's layout (argc, 16 argument addresses, their text).
std::uint32_t EeProgram::setup_thread(std::uint32_t stack, std::int32_t size, std::uint32_t args) {
  service("SetupThread", false, static_cast<u32>(size));
  if (args) {
    // argc sits at offset 0, 16 argument addresses at 4 to 67, and 256 bytes of text from 68,
    // which makes 324 bytes in all.
    constexpr std::uint32_t kArgv = 4, kText = 4 + 16 * 4, kTextSize = 256;
    std::uint8_t* block = static_cast<std::uint8_t*>(at(args, kText + kTextSize, 4, "SetupThread"));
    std::memset(block, 0, kText + kTextSize);
    std::uint32_t argc = 0, used = 0;
    for (const std::string& a : m_.config().program_args) {
      if (argc == 16 || used + a.size() + 1 > kTextSize) break;
      std::memcpy(block + kText + used, a.c_str(), a.size() + 1);
      const std::uint32_t where = args + kText + used;
      // Each argv entry holds the EE address of its text, not a host pointer.
      std::memcpy(block + kArgv + 4 * argc++, &where, 4);
      used += static_cast<std::uint32_t>(a.size() + 1);
    }
    std::memcpy(block, &argc, 4);
    // The block was written behind the core's back, so the core is told of it.
    core_.memory_written(args, kText + kTextSize);
  }
  if (stack != 0xffffffffu) m_.fault("SetupThread: only a kernel-placed stack (-1) is supported");
  if (size <= 0) m_.fault("SetupThread: stack size " + std::to_string(size) + " is not positive");
  // EndOfHeap later reports kStackTop minus this size. A size of 0x10000 puts the end of the heap
  // 64 KiB below kStackTop.
  stack_size_ = size;
  return kStackTop;
}

void EeProgram::syscall() {
  catch_up_machine();
  if (const std::optional<std::uint32_t> result = syscall_service())
    core_.state().gpr[r5900::kV0][0] = r5900::sx32(*result);
  catch_up_core();
}

std::optional<std::uint32_t> EeProgram::syscall_service() {
  r5900::CpuState& s = core_.state();
  // The number is read as signed; the i-prefixed forms use negative numbers.
  const auto number = static_cast<std::int32_t>(s.r32(r5900::kV1));
  const std::uint32_t a0 = s.r32(r5900::kA0), a1 = s.r32(r5900::kA1), a2 = s.r32(r5900::kA2),
                      a3 = s.r32(r5900::kA3);
  const auto i0 = static_cast<s32>(a0), i1 = static_cast<s32>(a1), i2 = static_cast<s32>(a2);
  // The handler's EE address is carried as a function pointer; the board's handler runner calls it
  // on the core.
  auto handler = [](std::uint32_t addr) { return reinterpret_cast<InterruptHandler>(static_cast<std::uintptr_t>(addr)); };
  auto name = [&](const char* n) {
    // Records the name and the raw argument registers, which fault reports add as the last kernel
    // call.
    last_call_ = std::string(n) + " (syscall " + std::to_string(number) + ", $a0 " + hex(a0) + ", $a1 " + hex(a1) +
                 ", $a2 " + hex(a2) + ", $a3 " + hex(a3) + ")";
  };
  std::uint32_t result = 0;
  // A service that returns nothing leaves $v0 as the program set it.
  bool returns = true;
  switch (number) {
    case 0x02:
      name("SetGsCrt");
      SetGsCrt(static_cast<s16>(a0), static_cast<s16>(a1), static_cast<s16>(a2));
      returns = false;
      break;
    case 0x10: name("AddIntcHandler"); result = static_cast<std::uint32_t>(AddIntcHandler(i0, handler(a1), i2)); break;
    case 0x11: name("RemoveIntcHandler"); result = static_cast<std::uint32_t>(RemoveIntcHandler(i0, i1)); break;
    case 0x12: name("AddDmacHandler"); result = static_cast<std::uint32_t>(AddDmacHandler(i0, handler(a1), i2)); break;
    case 0x13: name("RemoveDmacHandler"); result = static_cast<std::uint32_t>(RemoveDmacHandler(i0, i1)); break;
    case 0x14: name("_EnableIntc"); result = static_cast<std::uint32_t>(_EnableIntc(i0)); break;
    case 0x15: name("_DisableIntc"); result = static_cast<std::uint32_t>(_DisableIntc(i0)); break;
    case 0x16: name("_EnableDmac"); result = static_cast<std::uint32_t>(_EnableDmac(i0)); break;
    case 0x17: name("_DisableDmac"); result = static_cast<std::uint32_t>(_DisableDmac(i0)); break;
    case 0x23: name("ExitThread"); ExitThread();
    case 0x2f: name("GetThreadId"); result = static_cast<std::uint32_t>(GetThreadId()); break;
    case 0x32:
      name("SleepThread");
      SleepThread();
      returns = false;
      break;
    case -0x34: name("iWakeupThread"); result = static_cast<std::uint32_t>(iWakeupThread(i0)); break;
    case 0x3c:
      name("SetupThread");
      result = setup_thread(a1, i2, a3);
      break;
    case 0x3d:
      name("SetupHeap");
      service("SetupHeap", false);
      result = a0;
      break;
    case 0x3e:
      name("EndOfHeap");
      service("EndOfHeap", false);
      result = kStackTop - static_cast<std::uint32_t>(stack_size_);
      break;
    case 0x40:
      name("CreateSema");
      result = static_cast<std::uint32_t>(
          CreateSema(a0 ? static_cast<const SemaParam*>(at(a0, sizeof(SemaParam), 4, "CreateSema")) : nullptr));
      break;
    case 0x41: name("DeleteSema"); result = static_cast<std::uint32_t>(DeleteSema(i0)); break;
    case 0x42: name("SignalSema"); result = static_cast<std::uint32_t>(SignalSema(i0)); break;
    case -0x43: name("iSignalSema"); result = static_cast<std::uint32_t>(iSignalSema(i0)); break;
    case 0x44: name("WaitSema"); result = static_cast<std::uint32_t>(WaitSema(i0)); break;
    case 0x64:
      name("FlushCache");
      FlushCache(i0);
      returns = false;
      break;
    case -0x68:
      name("iFlushCache");
      iFlushCache(i0);
      returns = false;
      break;
    case -0x71:
      name("iGsPutIMR");
      // The 64-bit mask is built with a0 as the low word and a1 as the high word.
      iGsPutIMR(std::uint64_t{a0} | (std::uint64_t{a1} << 32));
      returns = false;
      break;
    case 0x6b:
      name("SifStopDma");
      SifStopDma();
      returns = false;
      break;
    case 0x76: name("SifDmaStat"); result = static_cast<std::uint32_t>(SifDmaStat(a0)); break;
    case 0x77:
    case -0x77: {
      name(number > 0 ? "SifSetDma" : "iSifSetDma");
      // The size in 64 bits: a count of 0x10000000 records must not wrap to
      // none.
      const auto* records = static_cast<const SifDmaTransfer*>(
          at(a0, std::uint64_t(i1 > 0 ? i1 : 0) * sizeof(SifDmaTransfer), 4, "SifSetDma"));
      result = number > 0 ? SifSetDma(records, i1) : iSifSetDma(records, i1);
      break;
    }
    case 0x78:
    case -0x78:
      name(number > 0 ? "SifSetDChain" : "iSifSetDChain");
      // The sign of the number picks the i-prefixed form.
      number > 0 ? SifSetDChain() : iSifSetDChain();
      returns = false;
      break;
    case 0x79: name("SifSetReg"); result = SifSetReg(a0, a1); break;
    case 0x7a: name("SifGetReg"); result = SifGetReg(a0); break;
    default:
      name("unknown");
      // An unknown number stops the program at the syscall's pc.
      core_.fault_at_pc("syscall " + std::to_string(number) + " is not a service of this kernel");
  }
  if (!returns) return std::nullopt;
  return result;
}

}  // namespace machine
