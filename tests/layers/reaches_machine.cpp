// Built as a program source (the gs library's include root): it must not
// compile, because the program sees the machine only through kernel/.
#include "gs/gs_draw.h"
#include "machine/machine.h"

void program_reaching_the_machine() { gs_set_alpha(0, 1, 0, 1, 0x80); }
