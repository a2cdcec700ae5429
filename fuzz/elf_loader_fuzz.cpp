// Hands arbitrary files to the console's program loader. A file it takes
// must keep its promises: every segment's bytes lie inside the file, every
// segment inside user RAM, the entry point in an executable segment; then
// the segments are placed into RAM (up to a MiB of them, so that inputs
// that only claim large sizes stay quick). A broken promise aborts, as does
// a read past the input under the address checker. Any file's symbol
// table is read too, taken or not: its functions come sorted, one to an
// address, none of size 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "machine/elf_runner/ee_ram.h"
#include "machine/elf_runner/elf_loader.h"
#include "machine/r5900/elf_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static machine::EeRam ram;
  machine::ElfImage image;
  const std::span<const std::uint8_t> file(data, size);
  const auto functions = machine::r5900::read_function_symbols(file);
  for (std::size_t i = 0; i < functions.size(); ++i)
    if (functions[i].size == 0 || (i > 0 && functions[i - 1].addr >= functions[i].addr)) std::abort();
  if (!machine::parse_elf(file, image).empty()) return 0;
  bool entry_in_code = false;
  std::uint64_t placed = 0;
  for (const machine::ElfImage::Segment& s : image.segments) {
    if (std::uint64_t{s.offset} + s.file_size > size || s.file_size > s.mem_size) std::abort();
    if (s.addr < machine::kUserRamBase || std::uint64_t{s.addr} + s.mem_size > machine::kUserRamEnd) std::abort();
    entry_in_code = entry_in_code || (s.executable && image.entry - s.addr < s.mem_size);
    placed += s.mem_size;
  }
  if (!entry_in_code || image.entry % 4 != 0) std::abort();
  if (placed <= (1u << 20)) machine::load_elf(file, image, ram);
  return 0;
}
