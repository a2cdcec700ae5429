// Built as a program source like reaches_machine.cpp: compiles, so that a
// failure of that probe means the wall, not a broken probe.
#include "gs/gs_draw.h"
#include "kernel/kernel.h"

void program_reaching_the_kernel() { gs_set_alpha(0, 1, 0, 1, 0x80); }
