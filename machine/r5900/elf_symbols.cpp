/*
 * Walks the section headers of a 32-bit little-endian ELF file and, for each symbol table, reads
 * its entries through the string table that its link field names. It keeps function symbols that
 * have a non-empty name. Each name goes through readable(), which demangles names starting with _Z
 * and drops their trailing parameter list. The results are sorted by address, and only the first
 * entry for each address is kept. A size of zero is then filled from the gap to the next function,
 * or 4 for the last one.
 */
#include "machine/r5900/elf_symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machine/r5900/elf_fields.h"

namespace machine::r5900 {

namespace {

using namespace elf;

// A 32-bit symbol entry is 16 bytes: the name offset at 0, the value at 4, the size at 8, and the
// info byte at 12, whose low four bits give the type.
constexpr std::size_t kSymbolSize = 16;
constexpr std::uint32_t kSymtab = 2;
constexpr std::uint8_t kFunc = 2;
// Names longer than this are cut: a string table without its NUL ends there.
constexpr std::size_t kLongestName = 256;

// A C++ name as its source writes it, without the parameter list (the
// profile names functions, and overloads are rare in console code); other
// names as they are.
std::string readable(std::string name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !plain) return name;
  std::string text = plain;
  std::free(plain);
  // A const member function demangles with " const" after its parameter list, so that suffix is
  // cut first to let the scan below find the list's closing parenthesis.
  if (text.size() > 6 && text.ends_with(" const")) text.resize(text.size() - 6);
  if (!text.ends_with(')')) return text;
  int depth = 0;
  // Scans back from the last ')' and counts nesting, so parameter types with their own parentheses
  // are passed over. Example: "f(void (*)(int))" reaches depth 0 at index 1 and gives "f".
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) return i > 0 ? text.substr(0, i) : text;
  }
  return text;
}

}  // namespace

std::vector<FunctionSymbol> read_function_symbols(std::span<const std::uint8_t> f) {
  std::vector<FunctionSymbol> out;
  // The file needs the whole header, the magic bytes, class 1 (32-bit) and data 1 (little-endian);
  // anything else gives an empty list.
  if (!fits(f, 0, kHeaderSize) || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1) return out;
  const std::uint32_t shoff = word(f, kSectionHeaders);
  const std::uint16_t shentsize = half(f, kSectionHeaderEntrySize), shnum = half(f, kSectionHeaderCount);
  // The count times the entry size is taken in 64 bits so it cannot wrap before fits() compares
  // it. Past this check, every section header read below, including the one that link names, lies
  // in the file.
  if (shentsize != kSectionHeaderSize || !fits(f, shoff, std::uint64_t{shnum} * kSectionHeaderSize)) return out;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t sh = shoff + std::size_t{i} * kSectionHeaderSize;
    if (word(f, sh + 4) != kSymtab) continue;
    const std::uint32_t offset = word(f, sh + 16), size = word(f, sh + 20), link = word(f, sh + 24);
    if (link >= shnum || !fits(f, offset, size)) continue;
    const std::size_t strings_sh = shoff + std::size_t{link} * kSectionHeaderSize;
    const std::uint32_t strings = word(f, strings_sh + 16), strings_size = word(f, strings_sh + 20);
    if (!fits(f, strings, strings_size)) continue;
    // The end is computed in 64 bits so offset + size cannot wrap, and a trailing fragment shorter
    // than an entry is not read.
    for (std::uint32_t at = offset; at + kSymbolSize <= std::uint64_t{offset} + size; at += kSymbolSize) {
      if ((f[at + 12] & 0xf) != kFunc) continue;
      const std::uint32_t name = word(f, at);
      if (name >= strings_size) continue;
      const char* text = reinterpret_cast<const char*>(f.data() + strings + name);
      // strnlen stops at the table's end or at kLongestName, whichever comes first, so a name
      // without its NUL is never read past the string table.
      const std::size_t length = strnlen(text, std::min<std::size_t>(strings_size - name, kLongestName));
      if (length == 0) continue;
      out.push_back({readable(std::string(text, length)), word(f, at + 4), word(f, at + 8)});
    }
  }
  // stable_sort keeps table order among equal addresses, so unique() keeps the first name the
  // table gave each address.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.addr < b.addr; });
  out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.addr == b.addr; }),
            out.end());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i].size == 0) out[i].size = i + 1 < out.size() ? out[i + 1].addr - out[i].addr : 4;
  return out;
}

}  // namespace machine::r5900
