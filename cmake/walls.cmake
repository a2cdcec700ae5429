# Include walls. The program's libraries meet the platform only at kernel/,
# and the machine meets the program only there too. A wall makes that a
# fact of the build: each library's include root is a folder of its own in
# the build tree holding one link, named like its source folder, to that
# folder. A source therefore sees its own folder and those of the libraries
# it links (their roots travel with them), and nothing else of the tree:
# `#include "machine/machine.h"` in gs/ does not compile.
#
# The source tree's top, for the console build too, whose project is
# kernel/ee/.
get_filename_component(CORVANE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# corvane_wall(<target> <folder>): gives <target> the root for <folder>.
function(corvane_wall target folder)
  set(root ${CMAKE_BINARY_DIR}/walls/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CORVANE_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# kernel/ is an interface: the program's libraries compile against its
# headers and link no form of it. Each executable links the form it runs
# on, named by its CORVANE_KERNEL_FORM property, which it inherits from its
# folder: on a host the machine answers the calls (machine/calls/), the
# console executable links the console's own form.
define_property(TARGET PROPERTY CORVANE_KERNEL_FORM INHERITED
  BRIEF_DOCS "The library that implements kernel/ for this executable"
  FULL_DOCS "The machine on a host; the console form in the console executable.")
add_library(kernel INTERFACE)
corvane_wall(kernel kernel)
target_link_libraries(kernel INTERFACE "$<LINK_ONLY:$<TARGET_PROPERTY:CORVANE_KERNEL_FORM>>")
