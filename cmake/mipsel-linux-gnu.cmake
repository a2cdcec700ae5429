# A build for 32-bit little-endian MIPS Linux with Debian's cross compiler.
# The C and C++ libraries are the compiler's own; the others come from the
# target's packages unpacked into CORVANE_SYSROOT (Debian 12's mipsel
# packages cannot be installed beside an updated host's through multiarch).
# scripts/cross-test.sh fills the sysroot and runs the tests under qemu-mipsel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

# try_compile projects read this file again without the cache, so the
# sysroot passes to them through the environment.
if(CORVANE_SYSROOT)
  set(ENV{CORVANE_SYSROOT} "${CORVANE_SYSROOT}")
else()
  set(CORVANE_SYSROOT "$ENV{CORVANE_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${CORVANE_SYSROOT}/usr/lib/mipsel-linux-gnu")
  message(FATAL_ERROR "CORVANE_SYSROOT must name the unpacked mipsel libraries (scripts/cross-test.sh mipsel makes them)")
endif()
set(CORVANE_SYSROOT "${CORVANE_SYSROOT}" CACHE PATH "The target's libraries, unpacked")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel -L "${CORVANE_SYSROOT}")
# Headers and libraries from the sysroot, after the compiler's own.
set(CMAKE_FIND_ROOT_PATH "${CORVANE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_INIT "-idirafter ${CORVANE_SYSROOT}/usr/include/mipsel-linux-gnu -idirafter ${CORVANE_SYSROOT}/usr/include")
endforeach()
# The linker looks for the libraries' own dependencies there too (PulseAudio's
# private library is where its run path points, in the sysroot).
set(link_dirs "-L${CORVANE_SYSROOT}/usr/lib/mipsel-linux-gnu")
foreach(dir usr/lib/mipsel-linux-gnu lib/mipsel-linux-gnu usr/lib/mipsel-linux-gnu/pulseaudio)
  string(APPEND link_dirs " -Wl,-rpath-link,${CORVANE_SYSROOT}/${dir}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_dirs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_dirs}")
# pkg-config reads the target's .pc files, with their paths in the sysroot.
set(ENV{PKG_CONFIG_LIBDIR} "${CORVANE_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${CORVANE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CORVANE_SYSROOT}")
