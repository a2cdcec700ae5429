// The instruction at pc as text, for fault reports: "addiu $sp, $sp, -32".
#pragma once
#include <cstdint>
#include <string>

namespace machine::r5900 {

std::string disassemble(std::uint32_t word, std::uint32_t pc);

}  // namespace machine::r5900
