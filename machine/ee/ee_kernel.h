// The EE kernel: the services of kernel/kernel.h and the processor-level
// entries of kernel/hardware.h and kernel/vu0.h, answered once for both
// forms of the program. The host build's calls (kernel/host/) and a
// console executable's syscalls (machine/elf_runner/) are thin layers that
// turn their arguments into EE values (numbers, EE addresses, handlers,
// records already read) and call these.
//
// Each service is an entry: it records the call in the bus trace and tells
// the observer, checks that a handler uses only the i-prefixed forms, and
// is a safe point (interrupts that became deliverable are taken there).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "machine/ee/intc.h"

namespace machine {

class Machine;

// SetupThread's argument block as the kernel fills it: the run's arguments
// that fit (at most 16, their text at most 256 bytes with the ends), and
// where each one's text starts.
struct ThreadArgsImage {
  static constexpr std::uint32_t kMaxArgs = 16, kTextSize = 256;
  std::uint32_t argc = 0;
  std::uint32_t offsets[kMaxArgs] = {};
  char text[kTextSize] = {};
};

// Where a form keeps the block: the host build's ThreadArgs, or the
// console's layout in RAM.
class ThreadArgsBlock {
 public:
  virtual ~ThreadArgsBlock() = default;
  virtual void fill(const ThreadArgsImage& image) = 0;
};

class EeKernel {
 public:
  // The kernel's semaphore table has a fixed size: a deleted semaphore's
  // entry is taken again, and CreateSema fails (-1) when all are in use.
  static constexpr std::size_t kMaxSemaphores = 256;
  struct Semaphore {
    s32 count;
    s32 max_count;
    bool alive;
  };

  explicit EeKernel(Machine& machine) : m_(machine) {}
  EeKernel(const EeKernel&) = delete;
  EeKernel& operator=(const EeKernel&) = delete;

  // --- Threads, heap, cache ---
  // Checks the request and fills args (may be null); the form places the
  // stack (the host's EE context, or the top of RAM).
  void setup_thread(std::uint32_t stack, s32 stack_size, ThreadArgsBlock* args);
  s32 stack_size() const { return stack_size_; }
  void setup_heap();
  void end_of_heap();
  void flush_cache(s32 mode);
  void iflush_cache(s32 mode);
  [[noreturn]] void exit_thread();
  s32 get_thread_id();
  void sleep_thread();
  s32 iwakeup_thread(s32 thread_id);

  // --- Semaphores (param: CreateSema's block as read, null when none) ---
  s32 create_sema(const SemaParam* param);
  s32 delete_sema(s32 id);
  s32 signal_sema(s32 id);
  s32 isignal_sema(s32 id);
  s32 wait_sema(s32 id);
  // A semaphore of the table; null when id names none alive.
  Semaphore* sema(s32 id);
  // A semaphore the loader makes (its exit semaphore), without a call.
  s32 create(s32 init, s32 max);

  // --- Interrupt and DMAC handlers ---
  s32 add_intc_handler(s32 cause, EeHandler handler);
  s32 remove_intc_handler(s32 cause, s32 id);
  s32 add_dmac_handler(s32 channel, EeHandler handler);
  s32 remove_dmac_handler(s32 channel, s32 id);
  s32 enable_intc(s32 cause);
  s32 disable_intc(s32 cause);
  s32 enable_dmac(s32 channel);
  s32 disable_dmac(s32 channel);

  // --- GS ---
  void set_gs_crt(s16 interlace, s16 video_mode, s16 field_mode);
  void igs_put_imr(std::uint64_t mask);

  // --- SIF (records: the submission as read from EE memory) ---
  void sif_set_dchain();
  void isif_set_dchain();
  std::uint32_t sif_set_dma(std::span<const SifDmaTransfer> records);
  std::uint32_t isif_set_dma(std::span<const SifDmaTransfer> records);
  s32 sif_dma_stat(std::uint32_t transfer_id);
  std::uint32_t sif_set_reg(std::uint32_t reg, std::uint32_t value);
  std::uint32_t sif_get_reg(std::uint32_t reg);
  void sif_stop_dma();

  // --- Processor-level access: registers, Status.EIE, sync, cache, VU0 ---
  std::uint64_t read_register(std::uint32_t addr, int width);
  void write_register(std::uint32_t addr, std::uint64_t value, int width);
  void enable_interrupts();
  void disable_interrupts();
  void sync();
  std::uint32_t status() const;
  void writeback_line(std::uint32_t line_addr);
  void spin();
  std::uint32_t vu0_fbrst();
  void vu0_write_fbrst(std::uint32_t value);
  void vu0_r_init(std::uint32_t bits);
  std::uint32_t vu0_r_next();
  std::uint32_t vu0_r_read();

  // The host form's thread: the exit function SetupThread was given and
  // the stack it placed (the console form keeps both in RAM).
  void (*thread_exit)() = nullptr;
  void* stack_bottom = nullptr;

 private:
  // The entry of a service, with the arguments worth tracing.
  template <typename... Args>
  Machine& enter(const char* name, bool interrupt_form, Args... args);
  // The SIF services' entry: polls and refused submissions are not
  // activity, and the polls stay out of the trace.
  Machine& enter_sif(const char* name, bool interrupt_form, bool activity, const std::string& args = "",
                     bool traced = true);
  void trace(const std::string& call);
  template <typename Ready>
  void block(const std::string& what, Ready ready);
  s32 signal(s32 id);
  Intc& cause_checked(const char* name, Intc::Source src, s32 cause);
  s32 add_handler(const char* name, Intc::Source src, s32 cause, EeHandler handler);
  s32 remove_handler(const char* name, Intc::Source src, s32 cause, s32 id);
  s32 set_enabled(const char* name, Intc::Source src, s32 cause, bool on);
  std::uint32_t set_dma(std::span<const SifDmaTransfer> records);

  Machine& m_;
  std::vector<Semaphore> semaphores_;
  s32 wakeups_ = 0;
  s32 stack_size_ = 0;
};

}  // namespace machine
