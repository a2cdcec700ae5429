// Memory and string routines of the C library, as the program uses them.
// Word-sized steps where both sides allow it. This file is built without
// the compiler's built-in knowledge of these functions, so that none of
// the loops below turns back into a call to itself.
#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

namespace {

bool word_aligned(const void* a, const void* b) {
  return ((reinterpret_cast<std::uintptr_t>(a) | reinterpret_cast<std::uintptr_t>(b)) & 3) == 0;
}

// Copies upwards, a quadword of words at a time where both sides allow
// it. Safe for a destination below an overlapping source (each group is
// read before it is written), so memmove shares it; memcpy's restrict
// pointers would let the compiler assume no overlap.
void copy_forward(u8* d, const u8* s, std::size_t n) {
  if (word_aligned(d, s)) {
    for (; n >= 16; n -= 16, d += 16, s += 16) {
      const u32* from = reinterpret_cast<const u32*>(s);
      u32* to = reinterpret_cast<u32*>(d);
      const u32 a = from[0], b = from[1], c = from[2], e = from[3];
      to[0] = a;
      to[1] = b;
      to[2] = c;
      to[3] = e;
    }
    for (; n >= 4; n -= 4, d += 4, s += 4) *reinterpret_cast<u32*>(d) = *reinterpret_cast<const u32*>(s);
  }
  while (n--) *d++ = *s++;
}

}  // namespace

extern "C" {

void* memcpy(void* __restrict dest, const void* __restrict src, std::size_t n) {
  copy_forward(static_cast<u8*>(dest), static_cast<const u8*>(src), n);
  return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
  auto* d = static_cast<u8*>(dest);
  const auto* s = static_cast<const u8*>(src);
  if (d <= s || d >= s + n) {
    copy_forward(d, s, n);
    return dest;
  }
  while (n--) d[n] = s[n];
  return dest;
}

void* memset(void* dest, int value, std::size_t n) {
  auto* d = static_cast<u8*>(dest);
  const u8 byte = static_cast<u8>(value);
  while (n && (reinterpret_cast<std::uintptr_t>(d) & 3)) {
    *d++ = byte;
    --n;
  }
  const u32 word = byte * 0x01010101u;
  for (; n >= 16; n -= 16, d += 16) {
    u32* to = reinterpret_cast<u32*>(d);
    to[0] = word;
    to[1] = word;
    to[2] = word;
    to[3] = word;
  }
  for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<u32*>(d) = word;
  while (n--) *d++ = byte;
  return dest;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const u8*>(a);
  const auto* y = static_cast<const u8*>(b);
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

void* memchr(const void* s, int c, std::size_t n) {
  const auto* p = static_cast<const u8*>(s);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == static_cast<u8>(c)) return const_cast<u8*>(p + i);
  return nullptr;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<u8>(*a), y = static_cast<u8>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

int strncmp(const char* a, const char* b, std::size_t n) {
  for (; n; --n, ++a, ++b) {
    const auto x = static_cast<u8>(*a), y = static_cast<u8>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

char* strchr(const char* s, int c) {
  for (;; ++s) {
    if (*s == static_cast<char>(c)) return const_cast<char*>(s);
    if (!*s) return nullptr;
  }
}

}  // extern "C"
