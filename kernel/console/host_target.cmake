# The console executable from the host build: the target `ee` runs the EE
# build (the preset ee: kernel/console/, the cross compiler) into build/ee/ and
# CORVANE_EE_ELF names what it writes, for the tests that run it. Without
# the cross compiler there is no `ee` target and CORVANE_EE_ELF is empty.
# A build for another host (the suites under qemu) leaves it out: the
# executable would run interpreted under emulation, for minutes, what the
# native suite has already checked.
find_program(CORVANE_EE_CXX mipsel-linux-gnu-g++)
set(CORVANE_EE_ELF "")
if(CORVANE_EE_CXX AND NOT CMAKE_CROSSCOMPILING)
  set(ee_dir ${CMAKE_BINARY_DIR}/ee)
  set(CORVANE_EE_ELF ${ee_dir}/corvane.elf)
  set(ee_args --preset ee -B ${ee_dir} -G ${CMAKE_GENERATOR} -DCORVANE_WERROR=${CORVANE_WERROR})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND ee_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  # A sub-build configured from kernel/ee/ as a project of its own (as it
  # was once), or with the toolchain file where kernel/ee/ kept it, is
  # configured again from the top.
  if(EXISTS ${ee_dir}/CMakeCache.txt)
    file(STRINGS ${ee_dir}/CMakeCache.txt ee_source REGEX "^CMAKE_HOME_DIRECTORY:")
    file(STRINGS ${ee_dir}/CMakeCache.txt ee_toolchain REGEX "^CMAKE_TOOLCHAIN_FILE:")
    if(NOT ee_source STREQUAL "CMAKE_HOME_DIRECTORY:INTERNAL=${PROJECT_SOURCE_DIR}" OR
       NOT ee_toolchain MATCHES "=${PROJECT_SOURCE_DIR}/kernel/console/toolchain.cmake$")
      file(REMOVE_RECURSE ${ee_dir}/CMakeCache.txt ${ee_dir}/CMakeFiles)
    endif()
  endif()
  # The sub-build knows its own dependencies, so it runs every time and
  # does nothing when the executable is up to date.
  add_custom_target(ee ALL
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} ${ee_args} > /dev/null
    COMMAND ${CMAKE_COMMAND} --build ${ee_dir}
    BYPRODUCTS ${CORVANE_EE_ELF}
    COMMENT "The console executable: ${CORVANE_EE_ELF}"
    VERBATIM USES_TERMINAL)
endif()
