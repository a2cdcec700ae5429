/*
 * Turns a console program's syscalls into calls on the machine's EE kernel. KernelCalls takes each
 * service's arguments as raw EE values, copies anything they point at out of RAM through a single
 * checked reader that faults on a bad range, and forwards the result to the kernel. The dispatch
 * table is made by expanding services.def once: each entry's function decodes registers in order
 * through the kind structs, calls the KernelCalls method of the same name, and hands back a 32-bit
 * result for $v0, or nothing. syscall_of finds an entry by number.
 */
#include "machine/elf_runner/syscalls.h"

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "kernel/memory_map.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/hex.h"
#include "machine/machine.h"

namespace machine {

// --- The services with EE values ------------------------------------------

KernelCalls::KernelCalls(Machine& machine, EeRam& ram) : m_(machine), kernel_(machine.kernel()), ram_(ram) {}

// The size is compared with kSize before it is narrowed to size_t, so a 64-bit size from records
// cannot shrink in the cast and pass. A zero size or a null dest copies nothing, which lets
// records run the check alone before it allocates.
void KernelCalls::read(void* dest, std::uint32_t addr, std::uint64_t size, const char* service) {
  if (size > EeRam::kSize || !EeRam::holds(addr, static_cast<std::size_t>(size)) || addr % 4 != 0)
    m_.fault(std::string(service) + ": its argument " + hex(addr) + " is not " + std::to_string(size) +
             " bytes of RAM at a multiple of 4");
  if (size && dest) ram_.read(dest, addr, static_cast<std::size_t>(size));
}

namespace {

// SetupThread's argument block in RAM, in the console's layout of
// ThreadArgs: argc, 16 argument addresses, their text.
class RamThreadArgs final : public ThreadArgsBlock {
 public:
  RamThreadArgs(Machine& m, EeRam& ram, u32 addr) : m_(m), ram_(ram), addr_(addr) {}
  void fill(const ThreadArgsImage& image) override {
    // The block's address must satisfy the same rule as read's: all of it in RAM, at a multiple of
    // 4.
    if (!EeRam::holds(addr_, THREAD_ARGS_SIZE) || addr_ % 4 != 0)
      m_.fault("SetupThread: its argument " + hex(addr_) + " is not " + std::to_string(THREAD_ARGS_SIZE) +
               " bytes of RAM at a multiple of 4");
    // Zeroed so that argument slots past argc come out null.
    std::uint8_t block[THREAD_ARGS_SIZE] = {};
    std::memcpy(block, &image.argc, 4);
    for (std::uint32_t i = 0; i < image.argc; ++i) {
      // Each argument address points into the block's own copy in RAM: for example, a block at
      // 0x00100000 and an argument at text offset 5 gives 0x00100000 + THREAD_ARGS_TEXT + 5.
      const std::uint32_t where = addr_ + THREAD_ARGS_TEXT + image.offsets[i];
      std::memcpy(block + THREAD_ARGS_ARGV + 4 * i, &where, 4);
    }
    std::memcpy(block + THREAD_ARGS_TEXT, image.text, sizeof image.text);
    ram_.write(addr_, block, sizeof block);
  }

 private:
  Machine& m_;
  EeRam& ram_;
  u32 addr_;
};

}  // namespace

// The stack lies at the top of RAM; the exit function stays the program's
// own (its start-up code calls it).
u32 KernelCalls::SetupThread(u32, u32 stack, s32 stack_size, u32 args, u32) {
  // The block lives only for this call, so the kernel must fill it before setup_thread returns. An
  // args of 0 gives the kernel no block at all.
  RamThreadArgs block(m_, ram_, args);
  kernel_.setup_thread(stack, stack_size, args ? &block : nullptr);
  return EE_RAM_SIZE;
}

// heap_size is ignored, and the program's own heap_start is returned unchanged.
u32 KernelCalls::SetupHeap(u32 heap_start, s32) {
  kernel_.setup_heap();
  return heap_start;
}

u32 KernelCalls::EndOfHeap() {
  kernel_.end_of_heap();
  // The heap ends where the stack begins, at the kernel's stack size below the top of RAM.
  return EE_RAM_SIZE - static_cast<u32>(kernel_.stack_size());
}

void KernelCalls::FlushCache(s32 mode) { kernel_.flush_cache(mode); }
void KernelCalls::iFlushCache(s32 mode) { kernel_.iflush_cache(mode); }
void KernelCalls::ExitThread() { kernel_.exit_thread(); }
s32 KernelCalls::GetThreadId() { return kernel_.get_thread_id(); }
void KernelCalls::SleepThread() { kernel_.sleep_thread(); }
s32 KernelCalls::iWakeupThread(s32 thread_id) { return kernel_.iwakeup_thread(thread_id); }

s32 KernelCalls::CreateSema(u32 param) {
  // A null param reaches the kernel as null, without reading RAM.
  if (!param) return kernel_.create_sema(nullptr);
  SemaParam p;
  // The parameters are copied byte for byte from RAM into the host's SemaParam.
  read(&p, param, sizeof p, "CreateSema");
  return kernel_.create_sema(&p);
}
s32 KernelCalls::DeleteSema(s32 id) { return kernel_.delete_sema(id); }
s32 KernelCalls::SignalSema(s32 id) { return kernel_.signal_sema(id); }
s32 KernelCalls::iSignalSema(s32 id) { return kernel_.isignal_sema(id); }
s32 KernelCalls::WaitSema(s32 id) { return kernel_.wait_sema(id); }

s32 KernelCalls::AddIntcHandler(s32 cause, u32 handler, s32) {
  // The handler is an EE address, later run on the core. The third argument is ignored.
  return kernel_.add_intc_handler(cause, EeHandler::at(handler));
}
s32 KernelCalls::RemoveIntcHandler(s32 cause, s32 id) { return kernel_.remove_intc_handler(cause, id); }
s32 KernelCalls::AddDmacHandler(s32 channel, u32 handler, s32) {
  return kernel_.add_dmac_handler(channel, EeHandler::at(handler));
}
s32 KernelCalls::RemoveDmacHandler(s32 channel, s32 id) { return kernel_.remove_dmac_handler(channel, id); }
s32 KernelCalls::_EnableIntc(s32 cause) { return kernel_.enable_intc(cause); }
s32 KernelCalls::_DisableIntc(s32 cause) { return kernel_.disable_intc(cause); }
s32 KernelCalls::_EnableDmac(s32 channel) { return kernel_.enable_dmac(channel); }
s32 KernelCalls::_DisableDmac(s32 channel) { return kernel_.disable_dmac(channel); }

void KernelCalls::SetGsCrt(s16 interlace, s16 video_mode, s16 field_mode) {
  kernel_.set_gs_crt(interlace, video_mode, field_mode);
}
void KernelCalls::iGsPutIMR(u64 mask) { kernel_.igs_put_imr(mask); }

void KernelCalls::SifSetDChain() { kernel_.sif_set_dchain(); }
void KernelCalls::iSifSetDChain() { kernel_.isif_set_dchain(); }

std::vector<SifDmaTransfer> KernelCalls::records(u32 addr, s32 count) {
  // The size in 64 bits: a count of 0x10000000 records must not wrap to
  // none. Checked against RAM before any room is taken for the copy.
  const std::uint64_t size = std::uint64_t(count > 0 ? count : 0) * sizeof(SifDmaTransfer);
  read(nullptr, addr, size, "SifSetDma");
  // A count of zero or less gives an empty list, though read's check on addr still applies.
  std::vector<SifDmaTransfer> list(static_cast<std::size_t>(size / sizeof(SifDmaTransfer)));
  read(list.data(), addr, size, "SifSetDma");
  return list;
}
u32 KernelCalls::SifSetDma(u32 addr, s32 count) { return kernel_.sif_set_dma(records(addr, count)); }
u32 KernelCalls::iSifSetDma(u32 addr, s32 count) { return kernel_.isif_set_dma(records(addr, count)); }
s32 KernelCalls::SifDmaStat(u32 transfer_id) { return kernel_.sif_dma_stat(transfer_id); }
u32 KernelCalls::SifSetReg(u32 reg, u32 value) { return kernel_.sif_set_reg(reg, value); }
u32 KernelCalls::SifGetReg(u32 reg) { return kernel_.sif_get_reg(reg); }
void KernelCalls::SifStopDma() { kernel_.sif_stop_dma(); }

// --- The dispatch table -------------------------------------------------------

namespace {

// The argument registers, taken in order.
struct ArgRegs {
  const r5900::CpuState& s;
  int taken = 0;
  // Each call uses up one register, so a U64 argument takes two registers in a row.
  std::uint32_t next() {
    static constexpr int kRegs[] = {r5900::kA0, r5900::kA1, r5900::kA2, r5900::kA3, r5900::kT0};
    return s.r32(kRegs[taken++]);
  }
};

// The argument and result kinds of kernel/services.def.
namespace kinds {
struct NONE {};
struct S32 {
  using type = s32;
  static type get(ArgRegs& r) { return static_cast<s32>(r.next()); }
};
struct S16 {
  using type = s16;
  // Only the register's low 16 bits are kept.
  static type get(ArgRegs& r) { return static_cast<s16>(r.next()); }
};
struct U32 {
  using type = u32;
  static type get(ArgRegs& r) { return r.next(); }
};
using ADDR = U32;
struct U64 {
  using type = u64;
  static type get(ArgRegs& r) {
    // The low word is read in its own statement because the operands of | have no fixed order of
    // evaluation. A mask of 0x0000000100000002 arrives as $a0 = 2 and $a1 = 1.
    const u64 low = r.next();
    return low | (u64{r.next()} << 32);
  }
};
}  // namespace kinds
using namespace kinds;

// Decodes the arguments in register order (a braced list is evaluated
// left to right) and calls the service.
template <typename Result, typename... Kinds, typename Service>
std::optional<std::uint32_t> invoke([[maybe_unused]] ArgRegs regs, Service service) {
  std::tuple<typename Kinds::type...> values{Kinds::get(regs)...};
  // For a service without a result, its return is dropped and $v0 is left as it was.
  if constexpr (std::is_same_v<Result, NONE>) {
    std::apply(service, values);
    return std::nullopt;
  } else {
    // Signed results keep their bits here; the runner sign-extends them into $v0.
    return static_cast<std::uint32_t>(std::apply(service, values));
  }
}

// Each SERVICE line in services.def becomes one entry. __VA_OPT__ drops the comma for a service
// with no arguments, and the lambda captures nothing, so it converts to the entry's function
// pointer.
constexpr Syscall kSyscalls[] = {
#define SERVICE(number, name, result, ...)                                                           \
  {number, #name, [](KernelCalls& calls, const r5900::CpuState& regs) {                            \
     return invoke<result __VA_OPT__(, ) __VA_ARGS__>(ArgRegs{regs}, [&calls](auto... args) {    \
       return calls.name(args...);                                                                 \
     });                                                                                           \
   }},
#include "kernel/services.def"
#undef SERVICE
};

}  // namespace

std::span<const Syscall> syscalls() { return kSyscalls; }

const Syscall* syscall_of(std::int32_t number) {
  // A linear search in list order, so the first entry with the number wins.
  for (const Syscall& s : kSyscalls)
    if (s.number == number) return &s;
  return nullptr;
}

}  // namespace machine
