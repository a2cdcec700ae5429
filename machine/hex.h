// Numbers in the machine's messages: "0x1f", in lower-case hex.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace machine {

inline std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace machine
