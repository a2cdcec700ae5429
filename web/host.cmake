# What differs in the browser (emscripten, wasm32), in one place with the
# page: included by the top CMakeLists.txt before anything is defined.
#
# Every address is 32-bit already. VU0's SSE2 lanes map onto wasm SIMD; the
# toolchain's gaps (std::bit_cast, a fast float-to-integer conversion) are
# filled by wasm_compat.h, given to every source ahead of its own includes.
add_compile_options(-msimd128 -msse2 -include ${CMAKE_CURRENT_LIST_DIR}/wasm_compat.h)
# The wasm assembler takes no .incbin: program/assets/ embeds its files as arrays.
set(CORVANE_EMBED_AS_ARRAYS ON)
# The page is built without the native executable, its tools, tests and
# benchmarks.
set(CORVANE_TESTS OFF)
set(CORVANE_BENCHMARKS OFF)

set(CORVANE_OPENMPT_PREFIX "" CACHE PATH "libopenmpt built for wasm (web/build_openmpt.sh)")

# The machine's pieces for the page: fibers for the EE context, the wasm
# heap as EE memory, libopenmpt built for wasm; no PNG writer (the page
# saves its canvas from JavaScript).
function(corvane_machine_host machine)
  add_library(openmpt_wasm STATIC IMPORTED)
  set_target_properties(openmpt_wasm PROPERTIES IMPORTED_LOCATION ${CORVANE_OPENMPT_PREFIX}/lib/libopenmpt.a
                        INTERFACE_INCLUDE_DIRECTORIES ${CORVANE_OPENMPT_PREFIX}/include)
  target_sources(${machine} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ee_context_fiber.cpp
                                    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ee_memory_wasm.cpp)
  corvane_wall(${machine} web)
  target_link_libraries(${machine} PRIVATE openmpt_wasm)
  # libopenmpt refuses a song by exception (wasm catches none by default).
  set_source_files_properties(iop/mod_player.cpp PROPERTIES COMPILE_OPTIONS -fexceptions)
endfunction()

# The executable: the page (web/CMakeLists.txt).
function(corvane_host_executables)
  add_subdirectory(${CMAKE_CURRENT_FUNCTION_LIST_DIR} web)
endfunction()
