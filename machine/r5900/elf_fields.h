// Fields of a 32-bit little-endian ELF file, read where they lie: the one
// reading that the program loader (machine/elf_runner) and the profile's
// symbol reader share. The callers check that the bytes are there first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace machine::elf {

// Where the header's fields lie, and the sizes of its tables' entries.
constexpr std::size_t kHeaderSize = 52, kProgramHeaderSize = 32, kSectionHeaderSize = 40;
constexpr std::size_t kType = 16, kMachine = 18, kEntry = 24, kProgramHeaders = 28, kSectionHeaders = 32,
                      kProgramHeaderEntrySize = 42, kProgramHeaderCount = 44, kSectionHeaderEntrySize = 46,
                      kSectionHeaderCount = 48;

// The bytes [at, at + n) all lie in the file.
inline bool fits(std::span<const std::uint8_t> f, std::uint64_t at, std::uint64_t n) {
  return at <= f.size() && n <= f.size() - at;
}

inline std::uint32_t word(std::span<const std::uint8_t> f, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}
inline std::uint16_t half(std::span<const std::uint8_t> f, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, f.data() + at, 2);
  return v;
}

}  // namespace machine::elf
