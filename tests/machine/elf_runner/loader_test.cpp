// The program loader: a console executable is placed into RAM, and every
// file that is not one, is cut short, or would place a segment or its entry
// point outside user RAM is refused with one line saying why.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/elf_runner/ee_ram.h"
#include "machine/elf_runner/elf_loader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both helpers copy the value in the host's byte order into the buffer at byte offset `at`; the
// executable built below marks itself little-endian at byte 5.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A small executable as a linker writes one: the header, two program
// headers (code, and data with zero-initialised bytes after it), then the
// segments' bytes.
constexpr std::size_t kPh = 52, kCode = 0x100, kData = 0x140;
// The file is kData + 16 = 336 bytes. The header gives version 1, the entry point, program headers
// at byte 52, a 52-byte header size, 32-byte entries and 2 entries. The entries therefore span
// bytes 52..116, which is why the 100-byte cut below ends inside them.
Bytes executable() {
  Bytes b(kData + 16, 0);
  std::memcpy(b.data(), "\x7f" "ELF\x01\x01\x01", 7);
  put16(b, 16, 2);           // ET_EXEC
  put16(b, 18, 8);           // EM_MIPS
  put32(b, 20, 1);
  put32(b, 24, 0x00100010);  // entry
  put32(b, 28, kPh);
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, 2);
  // Each row is: type 1 (loadable), file offset, virtual and physical address, file size, memory
  // size, flags, alignment. Code has flags 5 and 0x40 bytes in both file and memory. Data has
  // flags 6, 16 file bytes and 0x1000 in memory, so 0x00200010..0x00201000 must be zeroed.
  const std::uint32_t code[] = {1, kCode, 0x00100000, 0x00100000, 0x40, 0x40, 5, 16};
  const std::uint32_t data[] = {1, kData, 0x00200000, 0x00200000, 16, 0x1000, 6, 16};
  for (int i = 0; i < 8; ++i) {
    put32(b, kPh + 4 * i, code[i]);
    put32(b, kPh + 32 + 4 * i, data[i]);
  }
  // Code bytes run 1..0x40, so the first and last RAM bytes of the segment show both where it
  // starts and that all 0x40 bytes arrived.
  for (std::size_t i = 0; i < 0x40; ++i) b[kCode + i] = static_cast<std::uint8_t>(i + 1);
  for (std::size_t i = 0; i < 16; ++i) b[kData + i] = 0xd0;
  return b;
}

TEST(ElfLoader, PlacesSegmentsAndClearsWhatTheFileDoesNotHold) {
  const Bytes file = executable();
  machine::ElfImage image;
  // An empty string from parse_elf means the file was accepted and the image filled.
  ASSERT_EQ(machine::parse_elf(file, image), "");
  EXPECT_EQ(image.entry, 0x00100010u);
  machine::EeRam ram;
  // RAM is filled over twice the data segment's memory size. This shows both the zeroed tail
  // inside the segment and that the byte at 0x00201000, just past it, keeps 0x55.
  std::memset(ram.data() + 0x00200000, 0x55, 0x2000);  // what a previous program left
  machine::load_elf(file, image, ram);
  EXPECT_EQ(ram.data()[0x00100000], 1);
  EXPECT_EQ(ram.data()[0x0010003f], 0x40);
  EXPECT_EQ(ram.data()[0x0020000f], 0xd0);
  EXPECT_EQ(ram.data()[0x00200010], 0) << "zero-initialised data is cleared";
  EXPECT_EQ(ram.data()[0x00200fff], 0);
  EXPECT_EQ(ram.data()[0x00201000], 0x55) << "nothing past the segment is touched";
}

// Worked ends for these cases. Cutting the file to 288 bytes leaves code ending at 0x100 + 0x40 =
// 320. An offset of 0x10000000 ends data at 268435472. A memory size of 0x01f00000 ends data at
// 0x02100000. An address of 0xfffff000 ends at 0x100000000, which is printed past 32 bits rather
// than wrapped. The entry ranges are half-open: 0x00100040 is the code segment's end and is
// refused. A misaligned entry is reported with the same reason.
TEST(ElfLoader, RefusesWhatIsNotAnExecutableForTheConsoleWithOneLine) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    const char* reason;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "an empty file, not an executable"},
      {"text", [](Bytes& b) { b = {'h', 'e', 'l', 'l', 'o'}; }, "not an ELF file (no ELF signature)"},
      {"signature only", [](Bytes& b) { b.resize(3); }, "cut short: 3 bytes, not even an ELF signature"},
      {"header cut", [](Bytes& b) { b.resize(40); }, "cut short: 40 bytes, less than the 52-byte ELF header"},
      {"64-bit", [](Bytes& b) { b[4] = 2; }, "a 64-bit ELF file; the console runs 32-bit ones"},
      {"big-endian", [](Bytes& b) { b[5] = 2; }, "a big-endian ELF file; the console's EE is little-endian"},
      {"x86", [](Bytes& b) { put16(b, 18, 3); }, "an ELF file for machine 3, not MIPS (8)"},
      {"object file", [](Bytes& b) { put16(b, 16, 1); },
       "not an executable (ELF type 1); a statically linked executable is needed"},
      {"no program headers", [](Bytes& b) { put16(b, 44, 0); }, "an executable without program headers"},
      {"program headers cut", [](Bytes& b) { b.resize(100); }, "cut short: its program headers end past its 100 bytes"},
      {"segment cut", [](Bytes& b) { b.resize(kCode + 0x20); }, "cut short: segment 0 ends at byte 320 of 288 bytes"},
      {"segment offset past the file", [](Bytes& b) { put32(b, kPh + 32 + 4, 0x10000000); },
       "cut short: segment 1 ends at byte 268435472 of 336 bytes"},
      {"dynamic", [](Bytes& b) { put32(b, kPh + 32, 2); }, "a dynamically linked executable; the console needs a static one"},
      {"file bytes past memory", [](Bytes& b) { put32(b, kPh + 32 + 20, 8); },
       "segment 1 has more bytes in the file than in memory"},
      {"in the kernel's MiB", [](Bytes& b) { put32(b, kPh + 8, 0x000ff000); },
       "segment 0 at 0x000ff000..0x000ff040 lies outside user RAM 0x00100000..0x02000000"},
      {"past RAM", [](Bytes& b) { put32(b, kPh + 32 + 20, 0x01f00000); },
       "segment 1 at 0x00200000..0x02100000 lies outside user RAM 0x00100000..0x02000000"},
      {"wrapping", [](Bytes& b) { put32(b, kPh + 32 + 8, 0xfffff000); },
       "segment 1 at 0xfffff000..0x100000000 lies outside user RAM 0x00100000..0x02000000"},
      {"no loadable segment", [](Bytes& b) { put32(b, kPh, 4), put32(b, kPh + 32, 4); },
       "an executable without loadable segments"},
      {"entry in data", [](Bytes& b) { put32(b, 24, 0x00200000); },
       "entry point 0x00200000 lies outside its executable segments"},
      {"entry past code", [](Bytes& b) { put32(b, 24, 0x00100040); },
       "entry point 0x00100040 lies outside its executable segments"},
      {"entry misaligned", [](Bytes& b) { put32(b, 24, 0x00100002); },
       "entry point 0x00100002 lies outside its executable segments"},
  };
  // Every case starts from a fresh valid executable, so only its one change can cause the refusal.
  // The second check holds each reason to a single line.
  for (const Case& c : cases) {
    Bytes file = executable();
    c.change(file);
    machine::ElfImage image;
    const std::string reason = machine::parse_elf(file, image);
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.what;
  }
}

}  // namespace
