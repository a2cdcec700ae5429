// A console executable's kernel calls: the syscall dispatch, built from the
// one list of services (kernel/services.def) that the console form's stubs
// are built from too. Each entry decodes the service's arguments from the
// registers ($a0..$a3, then $t0) as the list's argument kinds say, reads
// what they point at from RAM, and calls the machine's EE kernel.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "kernel/kernel.h"
#include "machine/ee/ee_kernel.h"
#include "machine/r5900/cpu_state.h"

namespace machine {

class EeRam;
class Machine;

// The services of the list with their arguments as EE values, named as
// the list names them.
class KernelCalls {
 public:
  KernelCalls(Machine& machine, EeRam& ram);

  u32 SetupThread(u32 gp, u32 stack, s32 stack_size, u32 args, u32 exit_fn);
  u32 SetupHeap(u32 heap_start, s32 heap_size);
  u32 EndOfHeap();
  void FlushCache(s32 mode);
  void iFlushCache(s32 mode);
  void ExitThread();
  s32 GetThreadId();
  void SleepThread();
  s32 iWakeupThread(s32 thread_id);

  s32 CreateSema(u32 param);
  s32 DeleteSema(s32 id);
  s32 SignalSema(s32 id);
  s32 iSignalSema(s32 id);
  s32 WaitSema(s32 id);

  s32 AddIntcHandler(s32 cause, u32 handler, s32 next);
  s32 RemoveIntcHandler(s32 cause, s32 id);
  s32 AddDmacHandler(s32 channel, u32 handler, s32 next);
  s32 RemoveDmacHandler(s32 channel, s32 id);
  s32 _EnableIntc(s32 cause);
  s32 _DisableIntc(s32 cause);
  s32 _EnableDmac(s32 channel);
  s32 _DisableDmac(s32 channel);

  void SetGsCrt(s16 interlace, s16 video_mode, s16 field_mode);
  void iGsPutIMR(u64 mask);

  void SifSetDChain();
  void iSifSetDChain();
  u32 SifSetDma(u32 records, s32 count);
  u32 iSifSetDma(u32 records, s32 count);
  s32 SifDmaStat(u32 transfer_id);
  u32 SifSetReg(u32 reg, u32 value);
  u32 SifGetReg(u32 reg);
  void SifStopDma();

 private:
  // Reads size bytes of RAM at addr that an argument points at; a fault
  // naming the service when they are not all there. With dest null, only
  // the check.
  void read(void* dest, std::uint32_t addr, std::uint64_t size, const char* service);
  std::vector<SifDmaTransfer> records(u32 addr, s32 count);

  Machine& m_;
  EeKernel& kernel_;
  EeRam& ram_;
};

// One service of the list: its number, its name, and the call that
// decodes its arguments and returns what goes to $v0 (nothing for a
// service without a result).
struct Syscall {
  std::int32_t number;
  const char* name;
  std::optional<std::uint32_t> (*call)(KernelCalls& calls, const r5900::CpuState& regs);
};

// Every service of the list, in its order.
std::span<const Syscall> syscalls();
// The service with this number; null when the kernel has none.
const Syscall* syscall_of(std::int32_t number);

}  // namespace machine
