// The host build's form of the EE kernel services and processor-level
// access (kernel/kernel.h, kernel/hardware.h): each finds the running
// machine and hands its arguments, as EE values, to the machine's one EE
// kernel (machine/ee/ee_kernel.h). Arguments that point at memory are read
// here, from the host objects they point at: the program's stack buffers
// lie on EE stacks above 4 GiB, which have no EE address.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "machine/ee/ee_context.h"
#include "machine/hex.h"
#include "machine/machine.h"

using machine::EeHandler;
using machine::Machine;

namespace {

// Looks up the current machine's EE kernel on every call, so each service below acts on whichever
// machine is running at the time of the call, not on one captured earlier.
machine::EeKernel& kernel() { return Machine::current().kernel(); }

// SetupThread's argument block as the host build's ThreadArgs holds it.
class HostThreadArgs final : public machine::ThreadArgsBlock {
 public:
  explicit HostThreadArgs(ThreadArgs& args) : args_(args) {}
  // Zeroes the whole ThreadArgs first, then copies the argument text and points each of the
  // image's argc argv entries into args_.text at that entry's offset, so argv holds host pointers
  // into the program's own block.
  void fill(const machine::ThreadArgsImage& image) override {
    std::memset(&args_, 0, sizeof args_);
    static_assert(sizeof args_.text == sizeof image.text);
    std::memcpy(args_.text, image.text, sizeof args_.text);
    args_.argc = static_cast<s32>(image.argc);
    for (std::uint32_t i = 0; i < image.argc; ++i) args_.argv[i] = args_.text + image.offsets[i];
  }

 private:
  // The program's ThreadArgs. In SetupThread the block lives only for the setup_thread call, so
  // this reference never outlives the argument it came from.
  ThreadArgs& args_;
};

}  // namespace

// --- Threads, heap, cache -------------------------------------------------

void* SetupThread(void*, void* stack, s32 stack_size, ThreadArgs* args, void (*exit_fn)()) {
  Machine& m = Machine::current();
  // The kernel places the stack itself: -1 asks for that, anything else is
  // a stack the program would place, which the kernel refuses.
  const std::uint32_t placement = stack == reinterpret_cast<void*>(-1) ? 0xffffffffu : 0;
  // With an argument area, the kernel fills it through the wrapper; without one it gets nullptr
  // and fills nothing.
  if (args) {
    HostThreadArgs block(*args);
    m.kernel().setup_thread(placement, stack_size, &block);
  } else {
    m.kernel().setup_thread(placement, stack_size, nullptr);
  }
  // Kept for ee_switch_stack, which faults if it is still unset and otherwise makes it the target
  // that runs when the switched-to function returns.
  m.kernel().thread_exit = exit_fn;
  // The stack is host memory of stack_size bytes and top is its upper end. The bottom is derived
  // from it: stack_size 0x10000 with top at T gives stack_bottom T - 0x10000, which EndOfHeap
  // later returns.
  void* top = m.ee().new_stack(static_cast<std::size_t>(stack_size));
  m.kernel().stack_bottom = static_cast<char*>(top) - stack_size;
  return top;
}

// The heap size is not passed on; the start comes back unchanged once the kernel has been told.
void* SetupHeap(void* heap_start, s32) {
  kernel().setup_heap();
  return heap_start;
}

// The heap ends where the stack that SetupThread made begins.
void* EndOfHeap() {
  kernel().end_of_heap();
  return kernel().stack_bottom;
}

void FlushCache(s32 mode) { kernel().flush_cache(mode); }
void iFlushCache(s32 mode) { kernel().iflush_cache(mode); }
void ExitThread() { kernel().exit_thread(); }
s32 GetThreadId() { return kernel().get_thread_id(); }
void SleepThread() { kernel().sleep_thread(); }
s32 iWakeupThread(s32 thread_id) { return kernel().iwakeup_thread(thread_id); }

// --- Semaphores -------------------------------------------------------------

s32 CreateSema(const SemaParam* param) { return kernel().create_sema(param); }
s32 DeleteSema(s32 id) { return kernel().delete_sema(id); }
s32 SignalSema(s32 id) { return kernel().signal_sema(id); }
s32 iSignalSema(s32 id) { return kernel().isignal_sema(id); }
s32 WaitSema(s32 id) { return kernel().wait_sema(id); }

// --- Interrupt and DMAC handlers: the program's own functions -------------

s32 AddIntcHandler(s32 cause, InterruptHandler handler, s32) {
  // The program's function is wrapped as a host handler, and the `next` argument is dropped, as in
  // AddDmacHandler.
  return kernel().add_intc_handler(cause, EeHandler::host(handler));
}
s32 RemoveIntcHandler(s32 cause, s32 id) { return kernel().remove_intc_handler(cause, id); }
s32 AddDmacHandler(s32 channel, InterruptHandler handler, s32) {
  return kernel().add_dmac_handler(channel, EeHandler::host(handler));
}
s32 RemoveDmacHandler(s32 channel, s32 id) { return kernel().remove_dmac_handler(channel, id); }
s32 _EnableIntc(s32 cause) { return kernel().enable_intc(cause); }
s32 _DisableIntc(s32 cause) { return kernel().disable_intc(cause); }
s32 _EnableDmac(s32 channel) { return kernel().enable_dmac(channel); }
s32 _DisableDmac(s32 channel) { return kernel().disable_dmac(channel); }

// --- GS ---------------------------------------------------------------------

void SetGsCrt(s16 interlace, s16 video_mode, s16 field_mode) { kernel().set_gs_crt(interlace, video_mode, field_mode); }
void iGsPutIMR(u64 mask) { kernel().igs_put_imr(mask); }

// --- SIF ----------------------------------------------------------------------

void SifSetDChain() { kernel().sif_set_dchain(); }
void iSifSetDChain() { kernel().isif_set_dchain(); }
u32 SifSetDma(const SifDmaTransfer* transfers, s32 count) {
  // A negative count is clamped to zero, so for example count -3 hands the kernel an empty span
  // rather than a huge unsigned size.
  return kernel().sif_set_dma({transfers, static_cast<std::size_t>(count > 0 ? count : 0)});
}
u32 iSifSetDma(const SifDmaTransfer* transfers, s32 count) {
  return kernel().isif_set_dma({transfers, static_cast<std::size_t>(count > 0 ? count : 0)});
}
s32 SifDmaStat(u32 transfer_id) { return kernel().sif_dma_stat(transfer_id); }
u32 SifSetReg(u32 reg, u32 value) { return kernel().sif_set_reg(reg, value); }
u32 SifGetReg(u32 reg) { return kernel().sif_get_reg(reg); }
void SifStopDma() { kernel().sif_stop_dma(); }

// --- Processor-level access -------------------------------------------------

u8 hw_read8(u32 addr) { return static_cast<u8>(kernel().read_register(addr, 1)); }
u32 hw_read32(u32 addr) { return static_cast<u32>(kernel().read_register(addr, 4)); }
u64 hw_read64(u32 addr) { return kernel().read_register(addr, 8); }
void hw_write32(u32 addr, u32 value) { kernel().write_register(addr, value, 4); }
void hw_write64(u32 addr, u64 value) { kernel().write_register(addr, value, 8); }

void ee_disable_interrupts() { kernel().disable_interrupts(); }
void ee_enable_interrupts() { kernel().enable_interrupts(); }
// sync.p and sync both map to the same kernel call.
void ee_sync_p() { kernel().sync(); }
void ee_sync() { kernel().sync(); }
void ee_dcache_writeback_line(u32 line_addr) { kernel().writeback_line(line_addr); }
u32 ee_read_status() { return kernel().status(); }
void ee_spin_hint() { kernel().spin(); }

// The message is built in a 160-byte buffer, and snprintf cuts off anything longer before it goes
// to the machine's fault.
void ee_address_fault(const volatile void* p) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "pointer %p handed to the hardware does not fit the EE's 32-bit address space "
                "(a stack buffer or foreign memory?)",
                const_cast<const void*>(p));
  Machine::current().fault(buf);
}

void ee_panic(const char* message) { Machine::current().fault(std::string("program stopped: ") + message); }

// Needs SetupThread to have run first, because its exit function becomes the return target of fn
// on the new stack.
void ee_switch_stack(void* sp, void (*fn)()) {
  Machine& m = Machine::current();
  if (!m.kernel().thread_exit) m.fault("stack switch before SetupThread");
  m.ee().switch_stack(sp, fn, m.kernel().thread_exit);
}
