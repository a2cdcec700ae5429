// The console executable the tests run: the one the host build's `ee`
// target writes (CORVANE_EE_ELF), or the file the environment variable
// CORVANE_EE_ELF names. Without a cross compiler there is none, and the
// tests that need it skip, saying so; with one, a missing or broken file
// fails them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/elf_runner/elf_loader.h"

namespace console_test {

inline std::string elf_path() {
  if (const char* env = std::getenv("CORVANE_EE_ELF"); env && *env) return env;
  return CORVANE_EE_ELF;
}

struct ElfFile {
  std::vector<std::uint8_t> bytes;
  machine::ElfImage image;
};

// Reads and checks the executable; ok is false with a test failure when it
// cannot.
inline ElfFile read_elf(bool& ok) {
  ElfFile f;
  std::string error = machine::read_file(elf_path(), f.bytes);
  if (error.empty()) error = machine::parse_elf(f.bytes, f.image);
  ok = error.empty();
  EXPECT_EQ(error, "") << elf_path();
  return f;
}

}  // namespace console_test

// Skips the test when no console executable can be built here.
#define SKIP_WITHOUT_ELF()                                                                                         \
  if (console_test::elf_path().empty())                                                                            \
  GTEST_SKIP() << "no cross compiler (mipsel-linux-gnu-g++): the console executable is not built"
