// The functions a console executable names in its ELF symbol table
// (.symtab with its .strtab): STT_FUNC symbols with their address and size,
// for the profiler to charge instructions to. The file is user input: every
// offset is bounded by the file's size, and a table that does not fit is
// read as far as it goes (a stripped file gives none).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace machine::r5900 {

// name: C++ names demangled, without their parameter lists.
struct FunctionSymbol {
  std::string name;
  std::uint32_t addr = 0, size = 0;
};

// The functions, sorted by address, one per address (the first name the
// table gives it); a function of size 0 reaches to the next one.
std::vector<FunctionSymbol> read_function_symbols(std::span<const std::uint8_t> file);

}  // namespace machine::r5900
