// Program entry and the demo's main function.
#pragma once
#include "kernel/types.h"

// Entry point: the loader passes its argument block, whose first word is
// the semaphore that the program signals when it exits. C linkage: the
// console's entry code calls it from assembly.
extern "C" void crt0_start(u32* loader_block);

// The demo's main function; never returns.
int demo_main(int argc, char** argv);
