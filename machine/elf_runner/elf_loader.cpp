/*
 * Checks that a file's bytes form a 32-bit little-endian MIPS static executable and fills ElfImage
 * with its entry and loadable segments. parse_elf returns an empty string on success and a message
 * otherwise. load_elf relies on those checks and places the segments in EeRam, and read_file reads
 * a whole file.
 */
#include "machine/elf_runner/elf_loader.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/elf_runner/ee_ram.h"
#include "machine/r5900/elf_fields.h"

namespace machine {

namespace {

using namespace elf;

constexpr std::uint32_t kLoad = 1, kDynamic = 2, kInterpreter = 3, kExecutable = 1;

std::string hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llx", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace

std::string parse_elf(std::span<const std::uint8_t> f, ElfImage& image) {
  const std::size_t size = f.size();
  const std::string bytes = std::to_string(size) + " bytes";
  if (size == 0) return "an empty file, not an executable";
  // A file shorter than 4 bytes that matches the start of the signature is reported as cut short;
  // for example "\x7fE" is cut short, while "ab" is not ELF.
  if (size < 4 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0)
    return size < 4 && std::memcmp(f.data(), "\x7f" "ELF", size) == 0 ? "cut short: " + bytes + ", not even an ELF signature"
                                                                       : "not an ELF file (no ELF signature)";
  if (size < kHeaderSize) return "cut short: " + bytes + ", less than the 52-byte ELF header";
  // Byte 4 is the ELF class and byte 5 the data encoding; 1 means 32-bit and little-endian.
  if (f[4] != 1) return f[4] == 2 ? "a 64-bit ELF file; the console runs 32-bit ones" : "not a valid ELF file (class byte)";
  if (f[5] != 1) return f[5] == 2 ? "a big-endian ELF file; the console's EE is little-endian" : "not a valid ELF file (data byte)";
  if (half(f, kMachine) != 8) return "an ELF file for machine " + std::to_string(half(f, kMachine)) + ", not MIPS (8)";
  if (half(f, kType) != 2) return "not an executable (ELF type " + std::to_string(half(f, kType)) + "); a statically linked executable is needed";
  const std::uint32_t phoff = word(f, kProgramHeaders);
  const std::uint16_t phentsize = half(f, kProgramHeaderEntrySize), phnum = half(f, kProgramHeaderCount);
  if (phnum == 0 || phentsize != kProgramHeaderSize) return "an executable without program headers";
  // The size is computed in 64 bits, so even 65535 entries cannot wrap.
  if (!fits(f, phoff, std::uint64_t{phnum} * kProgramHeaderSize))
    return "cut short: its program headers end past its " + bytes;

  // The image is cleared only once the header passes, so a segment error later can leave it partly
  // filled.
  image = {};
  image.entry = word(f, kEntry);
  for (unsigned i = 0; i < phnum; ++i) {
    const std::size_t ph = phoff + std::size_t{i} * kProgramHeaderSize;
    const std::uint32_t type = word(f, ph);
    // A dynamic or interpreter header rejects the file even when loadable segments come before it.
    if (type == kDynamic || type == kInterpreter) return "a dynamically linked executable; the console needs a static one";
    if (type != kLoad) continue;
    // These are the ELF32 program header fields p_offset, p_vaddr, p_filesz, p_memsz and p_flags.
    const std::uint32_t offset = word(f, ph + 4), vaddr = word(f, ph + 8), filesz = word(f, ph + 16),
                        memsz = word(f, ph + 20), flags = word(f, ph + 24);
    const std::string which = "segment " + std::to_string(i);
    // This check comes before the empty-segment skip, so even a segment of size 0 must name bytes
    // inside the file.
    if (!fits(f, offset, filesz))
      return "cut short: " + which + " ends at byte " + std::to_string(std::uint64_t{offset} + filesz) + " of " + bytes;
    if (filesz > memsz) return which + " has more bytes in the file than in memory";
    if (memsz == 0) continue;
    // The sum is taken in 64 bits: vaddr 0xfffff000 with memsz 0x2000 gives 0x100001000, which is
    // rejected rather than wrapping.
    if (vaddr < kUserRamBase || std::uint64_t{vaddr} + memsz > kUserRamEnd)
      return which + " at " + hex(vaddr) + ".." + hex(std::uint64_t{vaddr} + memsz) + " lies outside user RAM " +
             hex(kUserRamBase) + ".." + hex(kUserRamEnd);
    image.segments.push_back({vaddr, offset, filesz, memsz, (flags & kExecutable) != 0});
  }
  if (image.segments.empty()) return "an executable without loadable segments";
  for (const ElfImage::Segment& s : image.segments)
    if (s.executable && image.entry >= s.addr && image.entry - s.addr < s.mem_size && image.entry % 4 == 0) return "";
  return "entry point " + hex(image.entry) + " lies outside its executable segments";
}

void load_elf(std::span<const std::uint8_t> f, const ElfImage& image, EeRam& ram) {
  for (const ElfImage::Segment& s : image.segments) {
    // Segment addresses are used directly as offsets, as EeRam maps EE address a to byte a; the
    // bytes past file_size are zero-filled.
    std::memcpy(ram.data() + s.addr, f.data() + s.offset, s.file_size);
    std::memset(ram.data() + s.addr + s.file_size, 0, s.mem_size - s.file_size);
  }
}

std::string read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  // With an error code given, a failure inside exists() reads as false and is reported as a
  // missing file.
  if (!std::filesystem::exists(path, ec)) return std::strerror(ENOENT);
  if (!std::filesystem::is_regular_file(path, ec)) return "not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only bad() counts as failure, since reading to the end always sets eof and fail.
  if (in.bad()) return "cannot read it";
  return "";
}

}  // namespace machine
