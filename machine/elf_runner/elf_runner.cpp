#include "machine/elf_runner/elf_runner.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kernel/memory_map.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/hex.h"
#include "machine/r5900/cycles.h"

namespace machine {

namespace {

bool in(std::uint32_t addr, std::uint32_t base, std::uint32_t size) { return addr - base < size; }

// How soon a deadline comes back when a safe point has left work that
// cannot go on yet (a few microseconds).
constexpr std::uint64_t kRetryCycles = 1000;

}  // namespace

ElfRunner::ElfRunner(Machine& machine, EeRam& ram, const ElfImage& image)
    : m_(machine), kernel_(machine.kernel()), ram_(ram), image_(image), core_(ram.data(), *this, *this),
      calls_(machine, ram) {
  core_.set_code_start(EE_USER_BASE);
  ram_.run_by(&core_);
  m_.intc().set_handler_runner(this);
  m_.set_fault_context(this);
}

ElfRunner::~ElfRunner() {
  ram_.run_by(nullptr);
  m_.intc().set_handler_runner(nullptr);
  m_.set_fault_context(nullptr);
}

std::int32_t ElfRunner::run_handler(std::uint32_t handler, std::int32_t cause) {
  // A handler run from a kernel wait starts at the moment the wait reached.
  core_.advance_to(r5900::cycles_at_ns(m_.clock().now_ns()));
  return static_cast<s32>(core_.call(handler, static_cast<std::uint32_t>(cause)));
}

// A fault the board or a chip finds names where the program stood.
std::string ElfRunner::fault_context() {
  if (reporting_) return std::string();
  return "\n" + core_.report(core_.state().pc, "  the program stood") + "\n  last kernel call: " + last_call_;
}

RunResult ElfRunner::boot() {
  return m_.boot_program([this](std::uint32_t exit_semaphore) {
    std::memcpy(ram_.data() + EE_LOADER_BLOCK, &exit_semaphore, 4);
    // The host link's resident part announces itself in low memory.
    if (m_.config().host_link) std::memcpy(ram_.data() + EE_HOST_LINK_MARKER, "NapLink", 7);
    r5900::CpuState& s = core_.state();
    s.gpr[r5900::kA0][0] = EE_LOADER_BLOCK;
    s.gpr[r5900::kSp][0] = EE_BOOT_STACK;
    s.gpr[r5900::kRa][0] = r5900::Core::kReturnAddress;
    catch_up_core();
    core_.run(image_.entry);
    // The console's kernel gives _start no place to return to: a program
    // ends with ExitThread (or stops with break).
    core_.fault_at_pc("the program returned from its entry point " + hex(image_.entry) +
                      " to the $ra it started with; a program ends with ExitThread");
  });
}

// --- Registers: the same entries as the host build's register access ------------

bool ElfRunner::io_mapped(std::uint32_t addr) const {
  return in(addr, EE_REGISTERS_BASE, EE_REGISTERS_SIZE) || in(addr, GS_PRIVILEGED_BASE, GS_PRIVILEGED_SIZE) ||
         in(addr, BOOT_ROM_BASE, BOOT_ROM_SIZE);
}

std::uint64_t ElfRunner::io_read(std::uint32_t addr, int width) {
  catch_up_machine();
  const std::uint64_t value = kernel_.read_register(addr, width);
  catch_up_core();
  return value;
}

void ElfRunner::io_write(std::uint32_t addr, std::uint64_t value, int width) {
  catch_up_machine();
  kernel_.write_register(addr, value, width);
  catch_up_core();
}

// --- Time ------------------------------------------------------------------------------

void ElfRunner::catch_up_machine() {
  // Each blank whose cycle has come, in order, with its safe point; a
  // handler run there moves the core on, so the count is read afresh.
  while (r5900::cycles_at_ns(m_.clock().next_vblank_ns()) <= core_.cycles()) m_.wait_for_event();
  m_.clock().advance_to(r5900::ns_of_cycles(core_.cycles()));
}

void ElfRunner::catch_up_core() {
  core_.advance_to(r5900::cycles_at_ns(m_.clock().now_ns()));
  schedule(false);
}

void ElfRunner::schedule(bool after_safe_point) {
  std::uint64_t at = r5900::cycles_at_ns(m_.clock().next_vblank_ns());
  if (m_.sif().work_due() || m_.intc().deliverable())
    at = std::min(at, core_.cycles() + (after_safe_point ? kRetryCycles : 0));
  core_.set_deadline(at);
}

void ElfRunner::deadline() {
  catch_up_machine();
  m_.safe_point();
  schedule(true);
}

// --- The processor-level entries -----------------------------------------------------

void ElfRunner::enable_interrupts() {
  catch_up_machine();
  kernel_.enable_interrupts();
  catch_up_core();
}
void ElfRunner::disable_interrupts() { kernel_.disable_interrupts(); }
void ElfRunner::sync(bool) {
  catch_up_machine();
  kernel_.sync();
  catch_up_core();
}
std::uint32_t ElfRunner::status() { return kernel_.status(); }
void ElfRunner::writeback_line(std::uint32_t addr) { kernel_.writeback_line(addr); }
std::uint32_t ElfRunner::vu0_fbrst() { return kernel_.vu0_fbrst(); }
void ElfRunner::vu0_set_fbrst(std::uint32_t value) { kernel_.vu0_write_fbrst(value); }
void ElfRunner::vu0_r_init(std::uint32_t bits) { kernel_.vu0_r_init(bits); }
std::uint32_t ElfRunner::vu0_r_next() { return kernel_.vu0_r_next(); }
std::uint32_t ElfRunner::vu0_r_read() { return kernel_.vu0_r_read(); }

void ElfRunner::stop_on_fault(const std::string& report) {
  reporting_ = true;
  m_.fault(report + "\n  last kernel call: " + last_call_);
}

// --- Kernel calls ----------------------------------------------------------------------

void ElfRunner::syscall() {
  catch_up_machine();
  r5900::CpuState& s = core_.state();
  const auto number = static_cast<std::int32_t>(s.r32(r5900::kV1));
  const Syscall* call = syscall_of(number);
  last_call_ = std::string(call ? call->name : "unknown") + " (syscall " + std::to_string(number) + ", $a0 " +
               hex(s.r32(r5900::kA0)) + ", $a1 " + hex(s.r32(r5900::kA1)) + ", $a2 " + hex(s.r32(r5900::kA2)) +
               ", $a3 " + hex(s.r32(r5900::kA3)) + ")";
  if (!call) core_.fault_at_pc("syscall " + std::to_string(number) + " is not a service of this kernel");
  if (const std::optional<std::uint32_t> result = call->call(calls_, s)) s.gpr[r5900::kV0][0] = r5900::sx32(*result);
  catch_up_core();
}

}  // namespace machine
