// Loading modules on the IOP through its module loader service, and the
// IOP reset and boot check.
#pragma once
#include "kernel/sif_protocol.h"
#include "kernel/types.h"

constexpr u32 IOP_PATH_MAX = 252;  // path bytes with the terminating zero
constexpr s32 IOP_ARGS_MAX = 252;

// The loader's result (negative: not loaded); -1 when the call failed, -2
// when the path is too long.
s32 iop_load_module(const char* path, s32 arg_length, const void* args);
// 1 when the reset packet was accepted for transfer, else 0.
s32 iop_reset();
// 1 when the IOP had reported the end of its boot (the flag is cleared).
s32 iop_sync();
