// What a program source may depend on besides the program's folders and
// kernel/ (cmake/wall_check.sh compiles this file with each program
// source's own command and allows every file it reaches):
// - the freestanding standard headers, and those of the C library that the
//   console's runtime provides (kernel/console/: memory and string routines,
//   vsnprintf, the aligned heap);
// - whatever kernel/'s headers reach in the form being built (the host's
//   SSE2 intrinsics or <cmath> for VU0's lanes, the console's inline
//   instructions).
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "kernel/gs_registers.h"
#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/registers.h"
#include "kernel/sif_protocol.h"
#include "kernel/types.h"
#include "kernel/vu0.h"
