// The client of the IOP heap service: blocks of IOP memory, and host files
// loaded into them. Every failure is reported as 0.
#pragma once
#include "kernel/sif_protocol.h"
#include "kernel/types.h"

// 0 bound; -1 not bound (the next call tries again).
s32 iop_heap_init();
// IOP address of a new block; 0 on failure.
u32 iop_heap_alloc(u32 size);
// The service's result word; 0 on failure.
s32 iop_heap_free(u32 iop_addr);
// Loads a file the IOP can open ("host0:...") at an IOP address. The
// service's result word; 0 on failure, for an empty path and when not bound.
s32 iop_heap_load_file(const char* path, u32 iop_addr);
