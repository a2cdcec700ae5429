# Include walls. The program's libraries meet the platform only at kernel/,
# and the machine meets the program only there too. A wall makes that a
# fact of the build: each library's include root is a folder of its own in
# the build tree holding one link, named like its source folder, to that
# folder. A source therefore sees its own folder and those of the libraries
# it links (their roots travel with them), and nothing else of the tree:
# `#include "machine/machine.h"` in program/gs/ does not compile.
#
# A path can still lead around an include root (`"../machine/hex.h"`,
# `"kernel/../machine/hex.h"`), and the compiler's own headers are not
# behind it (`<thread>`). So every program library compiles through
# wall_check.sh, which reads what each object depends on, as the compiler
# lists it, and fails the compile when that is anything but program/,
# kernel/ and the few standard headers of wall_allowed.cpp.
#
# The source tree's top.
get_filename_component(CORVANE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# The program's folders, all under program/: a library of one of them is a
# program library, and its include root links to program/<folder>, so the
# program includes "gs/gs_packet.h" as it would on the console.
set(CORVANE_PROGRAM_FOLDERS vu0math demo gs texture sif iop assets)

# corvane_source_folder(<out> <folder>): where <folder> lies in the tree.
function(corvane_source_folder out folder)
  if(folder IN_LIST CORVANE_PROGRAM_FOLDERS)
    set(${out} ${CORVANE_ROOT}/program/${folder} PARENT_SCOPE)
  else()
    set(${out} ${CORVANE_ROOT}/${folder} PARENT_SCOPE)
  endif()
endfunction()

# corvane_wall(<target> <folder>): gives <target> the root for <folder>; a
# library of a program folder compiles behind the dependency check too.
function(corvane_wall target folder)
  set(root ${CMAKE_BINARY_DIR}/walls/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    corvane_source_folder(source ${folder})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
    if(folder IN_LIST CORVANE_PROGRAM_FOLDERS)
      corvane_program_wall(${target})
    endif()
  endif()
endfunction()

# corvane_program_wall(<target>): compiles <target>'s sources through
# wall_check.sh (ahead of any launcher it has, such as ccache).
function(corvane_program_wall target)
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "wall_check.sh")
    return()
  endif()
  set(wall "${CORVANE_ROOT}/cmake/wall_check.sh" "${CMAKE_BINARY_DIR}/walls"
    "${CORVANE_ROOT}" program kernel --)
  # No launcher leaves no empty word: the compiler comes right after `--`.
  if(launcher)
    list(APPEND wall ${launcher})
  endif()
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${wall}")
endfunction()

# kernel/ is an interface: the program's libraries compile against its
# headers and link no form of it. Each executable links the form it runs
# on, named by its CORVANE_KERNEL_FORM property, which it inherits from its
# folder: on a host the machine answers the calls (kernel/host/), the
# console executable links the console's own form.
define_property(TARGET PROPERTY CORVANE_KERNEL_FORM INHERITED
  BRIEF_DOCS "The library that implements kernel/ for this executable"
  FULL_DOCS "The machine on a host; the console form in the console executable.")
add_library(kernel INTERFACE)
corvane_wall(kernel kernel)
target_link_libraries(kernel INTERFACE "$<LINK_ONLY:$<TARGET_PROPERTY:CORVANE_KERNEL_FORM>>")
