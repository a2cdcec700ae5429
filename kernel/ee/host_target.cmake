# The console executable from the host build: the target `ee` runs the EE
# build (kernel/ee/CMakeLists.txt, the cross compiler) into build/ee/ and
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
  set(ee_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
              -DCORVANE_WERROR=${CORVANE_WERROR})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND ee_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  # The sub-build knows its own dependencies, so it runs every time and
  # does nothing when the executable is up to date.
  add_custom_target(ee ALL
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${ee_dir} -G ${CMAKE_GENERATOR} ${ee_args} > /dev/null
    COMMAND ${CMAKE_COMMAND} --build ${ee_dir}
    BYPRODUCTS ${CORVANE_EE_ELF}
    COMMENT "The console executable: ${CORVANE_EE_ELF}"
    VERBATIM USES_TERMINAL)
endif()
