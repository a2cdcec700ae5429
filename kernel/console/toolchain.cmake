# The console's main processor: an R5900 running our own start-up code,
# runtime and linker script, with Debian's mipsel cross compiler. 32-bit
# ABI, single-precision FPU, no PIC, no exceptions or RTTI, and nothing of
# the compiler's C, C++ or support libraries linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR r5900)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_OBJDUMP mipsel-linux-gnu-objdump)
# The compiler cannot link a test program without its libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ee_flags "-march=r5900 -mabi=32 -msingle-float -mhard-float -mno-abicalls -fno-pic -G0")
set(CMAKE_C_FLAGS_INIT "${ee_flags}")
set(CMAKE_ASM_FLAGS_INIT "${ee_flags}")
set(CMAKE_CXX_FLAGS_INIT "${ee_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-math-errno")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,--no-dynamic-linker -Wl,--build-id=none")
