// EE kernel services. Each is one system call on the console (number in the
// comment; negative numbers are the forms that interrupt handlers use).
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

// Interrupt-controller causes and DMAC channels the program uses.
enum : s32 { INTC_VBLANK_START = 2, DMAC_SIF0 = 5 };

void* SetupThread(void* gp, void* stack, s32 stack_size, ThreadArgs* args,
                  void (*exit_fn)());                     // 0x3C
void* SetupHeap(void* heap_start, s32 heap_size);         // 0x3D
void* EndOfHeap();                                        // 0x3E
void FlushCache(s32 mode);                                // 0x64
void iFlushCache(s32 mode);                               // -0x68
[[noreturn]] void ExitThread();                           // 0x23
s32 GetThreadId();                                        // 0x2F
void SleepThread();                                       // 0x32
s32 iWakeupThread(s32 thread_id);                         // -0x34

s32 CreateSema(const SemaParam* param);                   // 0x40
s32 DeleteSema(s32 id);                                   // 0x41
s32 SignalSema(s32 id);                                   // 0x42
s32 iSignalSema(s32 id);                                  // -0x43
s32 WaitSema(s32 id);                                     // 0x44

s32 AddIntcHandler(s32 cause, InterruptHandler handler, s32 next);   // 0x10
s32 RemoveIntcHandler(s32 cause, s32 handler_id);                    // 0x11
s32 AddDmacHandler(s32 channel, InterruptHandler handler, s32 next); // 0x12
s32 RemoveDmacHandler(s32 channel, s32 handler_id);                  // 0x13
s32 _EnableIntc(s32 cause);                                          // 0x14
s32 _DisableIntc(s32 cause);                                         // 0x15
s32 _EnableDmac(s32 channel);                                        // 0x16
s32 _DisableDmac(s32 channel);                                       // 0x17

void SetGsCrt(s16 interlace, s16 video_mode, s16 field_mode);        // 0x02
void iGsPutIMR(u64 mask);                                            // -0x71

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

void SifSetDChain();                                              // 0x78
void iSifSetDChain();                                             // -0x78
u32 SifSetDma(const SifDmaTransfer* transfers, s32 count);        // 0x77
u32 iSifSetDma(const SifDmaTransfer* transfers, s32 count);       // -0x77
s32 SifDmaStat(u32 transfer_id);                                  // 0x76
u32 SifSetReg(u32 reg, u32 value);                                // 0x79
u32 SifGetReg(u32 reg);                                           // 0x7A
void SifStopDma();                                                // 0x6B

}  // extern "C"
