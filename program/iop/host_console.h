// Text output on the development host's console, through the host link's
// print service on the IOP.
#pragma once
#include "kernel/sif_protocol.h"
#include "kernel/types.h"

constexpr u32 HOST_TEXT_SIZE = 512;

// 1 bound, 0 not bound (the RPC layer failed, or the print service never
// appeared: see rpc_bind_retry).
s32 host_init();
// Formats into the 512-byte text and prints it: the number of characters
// stored (512 when the text was cut to 511); -1 when not bound.
s32 host_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
s32 host_is_bound();
// 1 when the marker "NapLink" lies at an address from 0xA0000 to 0xA7FFF.
s32 host_scan_naplink();
// 0 when the count bytes are equal, 1 at the first difference.
s32 host_compare_bytes(const void* a, const void* b, u16 count);
