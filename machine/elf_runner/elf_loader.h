// The console's program loader: a statically linked 32-bit little-endian
// MIPS executable placed into EE RAM. The loader refuses, with one line
// that says why, a file that is not such an executable, is cut short, or
// places a segment or its entry point outside user RAM (EE_USER_BASE up to
// EE_RAM_SIZE, kernel/memory_map.h; below it is the kernel's).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/memory_map.h"

namespace machine {

class EeRam;

struct ElfImage {
  struct Segment {
    std::uint32_t addr, offset, file_size, mem_size;  // offset: where its bytes lie in the file
    bool executable;
  };
  std::uint32_t entry = 0;
  std::vector<Segment> segments;
};

constexpr std::uint32_t kUserRamBase = EE_USER_BASE, kUserRamEnd = EE_RAM_SIZE;

// Checks the file; on success fills image and returns "", else the reason.
std::string parse_elf(std::span<const std::uint8_t> file, ElfImage& image);
// Copies the checked file's segments into RAM, zero-filling past their
// file bytes.
void load_elf(std::span<const std::uint8_t> file, const ElfImage& image, EeRam& ram);
// Reads a file whole; "" on success, else why not.
std::string read_file(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace machine
