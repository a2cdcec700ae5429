# What differs on Linux (and the other POSIX hosts the suite runs on:
# x86-64, 64-bit ARM, 32-bit MIPS), in one place: included by the top
# CMakeLists.txt before anything is defined.
#
# Everything the DMA controller, the SIF or the IOP sees is a 32-bit EE
# address. On a 64-bit host executables are linked at a fixed low address
# (no PIE) and the program's heap is one region reserved below 4 GiB
# (ee_memory.cpp), so program data and heap blocks fit in 32 bits while
# host stacks do not. A 32-bit host's addresses all fit, and its objects
# keep the system's default (PIE), as the system's static libraries are
# built: on MIPS a non-PIC call into a PIC copy of a shared template
# function (one from libgtest.a, say) enters it without the $t9 it derives
# $gp from.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_compile_options(-fno-pie)
  add_link_options(-no-pie)
endif()

# The machine's pieces for a POSIX host: ucontext for the EE context, EE
# memory (the program image and a heap region reserved below 4 GiB, which
# the program's aligned_alloc and free reach through --wrap), libopenmpt
# and libpng from the system.
function(corvane_machine_host machine)
  find_package(PNG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
  target_sources(${machine} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ee_context_ucontext.cpp
                                    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ee_memory.cpp
                                    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ee_heap_calls.cpp sinks/png_sink.cpp)
  target_link_libraries(${machine} PRIVATE PNG::PNG PkgConfig::OPENMPT)
  # The program's heap calls go to the EE heap (ee_heap_calls.cpp).
  target_link_options(${machine} INTERFACE LINKER:--wrap=aligned_alloc LINKER:--wrap=free)
  # The GIF counts in 64-bit atomics; 32-bit CPUs such as MIPS have no
  # instructions for them and take them from libatomic.
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <atomic>
    #include <cstdint>
    std::atomic<std::uint64_t> n;
    int main() { return static_cast<int>(n.fetch_add(1)); }" CORVANE_ATOMIC64_BUILTIN)
  if(NOT CORVANE_ATOMIC64_BUILTIN)
    target_link_libraries(${machine} PRIVATE atomic)
  endif()
endfunction()

# The executables: corvane with its window and outputs, the tools that make
# and convert its assets, and the fuzz targets.
function(corvane_host_executables)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools ${PROJECT_BINARY_DIR}/tools)
  add_subdirectory(${PROJECT_SOURCE_DIR}/app ${PROJECT_BINARY_DIR}/app)
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_BINARY_DIR}/fuzz)
endfunction()

# The same program as a console executable, when the cross compiler is
# there (kernel/console/): the tests run it on the machine.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel/console/host_target.cmake)
