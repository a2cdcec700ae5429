// EE kernel services. Each is one system call on the console; the numbers
// are in kernel/services.def (negative: the forms that interrupt handlers
// use).
// Handlers run in interrupt context and may call only the i-prefixed forms.
// They have C linkage, as the console's kernel entry points do.
#pragma once
#include "kernel/types.h"

extern "C" {

// Interrupt and DMAC handlers return what the kernel does next: 0 passes the
// interrupt on to the next handler of the same cause, -1 ends the chain.
typedef s32 (*InterruptHandler)(s32 cause);

// Parameters of CreateSema.
struct SemaParam {
  s32 init_count;
  s32 max_count;
};

// Argument area filled by SetupThread: argc, then argv.
struct ThreadArgs {
  s32 argc;
  char* argv[16];
  char text[256];  // the argument strings that argv points into
};
// Its layout on the console (4-byte pointers), which the machine fills in
// a console executable's RAM.
enum : u32 { THREAD_ARGS_ARGV = 4, THREAD_ARGS_TEXT = 4 + 16 * 4, THREAD_ARGS_SIZE = THREAD_ARGS_TEXT + 256 };

// Interrupt-controller causes and DMAC channels the program uses.
enum : s32 { INTC_VBLANK_START = 2, DMAC_SIF0 = 5 };

void* SetupThread(void* gp, void* stack, s32 stack_size, ThreadArgs* args,
                  void (*exit_fn)());
void* SetupHeap(void* heap_start, s32 heap_size);
void* EndOfHeap();
void FlushCache(s32 mode);
void iFlushCache(s32 mode);
[[noreturn]] void ExitThread();
s32 GetThreadId();
void SleepThread();
s32 iWakeupThread(s32 thread_id);

s32 CreateSema(const SemaParam* param);
s32 DeleteSema(s32 id);
s32 SignalSema(s32 id);
s32 iSignalSema(s32 id);
s32 WaitSema(s32 id);

s32 AddIntcHandler(s32 cause, InterruptHandler handler, s32 next);
s32 RemoveIntcHandler(s32 cause, s32 handler_id);
s32 AddDmacHandler(s32 channel, InterruptHandler handler, s32 next);
s32 RemoveDmacHandler(s32 channel, s32 handler_id);
s32 _EnableIntc(s32 cause);
s32 _DisableIntc(s32 cause);
s32 _EnableDmac(s32 channel);
s32 _DisableDmac(s32 channel);

void SetGsCrt(s16 interlace, s16 video_mode, s16 field_mode);
void iGsPutIMR(u64 mask);

// --- SIF: DMA towards the IOP and the shared SIF registers -----------------

// One SIF DMA transfer (16 bytes, little-endian), as SifSetDma takes them.
struct SifDmaTransfer {
  u32 src;   // EE address
  u32 dest;  // IOP address
  u32 size;  // bytes
  u32 attr;  // 0 for data and copies, SIF_DMA_COMMAND for a command packet
};
// The attribute of a record carrying a command packet: the IOP is told of
// its arrival.
constexpr u32 SIF_DMA_COMMAND = 0x44;

void SifSetDChain();
void iSifSetDChain();
u32 SifSetDma(const SifDmaTransfer* transfers, s32 count);
u32 iSifSetDma(const SifDmaTransfer* transfers, s32 count);
s32 SifDmaStat(u32 transfer_id);
u32 SifSetReg(u32 reg, u32 value);
u32 SifGetReg(u32 reg);
void SifStopDma();

}  // extern "C"

#if defined(CORVANE_EE)
static_assert(__builtin_offsetof(ThreadArgs, argv) == THREAD_ARGS_ARGV &&
                  __builtin_offsetof(ThreadArgs, text) == THREAD_ARGS_TEXT && sizeof(ThreadArgs) == THREAD_ARGS_SIZE,
              "ThreadArgs as the machine fills it");
#endif
