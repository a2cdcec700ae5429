// Bounded formatted output (vsnprintf and snprintf): integers in any base
// the C library knows, characters, strings and pointers, with flags, width
// and precision. No floating point: the program prints none.
#include <cstdarg>
#include <cstddef>

#include "kernel/types.h"

namespace {

// Characters go into the buffer while there is room; all are counted.
struct Out {
  char* buf;
  std::size_t size;
  std::size_t count;
  // Each character is counted, but it is stored only while one byte remains for the terminator:
  // with size 4 and output "hello", the buffer gets "hel" and count reaches 5.
  void put(char c) {
    if (count + 1 < size) buf[count] = c;
    ++count;
  }
  void repeat(char c, int n) {
    while (n-- > 0) put(c);
  }
};

// One conversion of the format string: its flags, width and precision.
struct Conversion {
  // A precision of -1 means none was given; every check below tests for a negative precision.
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0, precision = -1;
};

// Digits of v in base, most significant last.
int digits_of(u64 v, unsigned base, bool upper, char* out) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  // Digits come out least significant first, so integer() prints them from the end. The do-while
  // still gives "0" for zero.
  do {
    out[n++] = symbols[v % base];
    v /= base;
  } while (v);
  return n;
}

// Output order is: space padding, sign or 0x, zero padding, precision zeros, digits, then
// left-justify padding. Example: "%#06x" of 255 gives digits "ff", prefix "0x", length 4 and pad
// 2, which prints "0x00ff".
void integer(Out& out, const Conversion& conv, u64 magnitude, bool negative, unsigned base, bool upper, bool pointer) {
  char digits[24];
  // A precision of 0 with a value of 0 prints no digits at all.
  int n = (magnitude == 0 && conv.precision == 0) ? 0 : digits_of(magnitude, base, upper, digits);
  const int zeros = conv.precision > n ? conv.precision - n : 0;
  char prefix[2];
  int prefix_length = 0;
  if (negative)
    prefix[prefix_length++] = '-';
  else if (conv.plus && base == 10)
    prefix[prefix_length++] = '+';
  else if (conv.space && base == 10)
    prefix[prefix_length++] = ' ';
  // The 0x prefix overwrites any sign prefix. A pointer always gets it, even when it is null.
  if ((conv.alt && magnitude != 0 && base == 16) || pointer) {
    prefix[0] = '0';
    prefix[1] = upper ? 'X' : 'x';
    prefix_length = 2;
  }
  // '#' with octal adds one leading 0, but only when no precision zero or first digit already
  // supplies it.
  const bool octal_zero = conv.alt && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0');
  const int length = prefix_length + zeros + n + (octal_zero ? 1 : 0);
  const int pad = conv.width > length ? conv.width - length : 0;
  // The '0' flag is ignored with '-' or when a precision is given.
  const bool zero_pad = conv.zero && !conv.left && conv.precision < 0;
  if (!conv.left && !zero_pad) out.repeat(' ', pad);
  for (int i = 0; i < prefix_length; ++i) out.put(prefix[i]);
  if (zero_pad) out.repeat('0', pad);
  out.repeat('0', zeros + (octal_zero ? 1 : 0));
  while (n) out.put(digits[--n]);
  if (conv.left) out.repeat(' ', pad);
}

void text(Out& out, const Conversion& conv, const char* s, int length) {
  const int pad = conv.width > length ? conv.width - length : 0;
  if (!conv.left) out.repeat(' ', pad);
  for (int i = 0; i < length; ++i) out.put(s[i]);
  if (conv.left) out.repeat(' ', pad);
}

}  // namespace

extern "C" {

int vsnprintf(char* buf, std::size_t size, const char* format, va_list args) {
  Out out{buf, size, 0};
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      out.put(*f);
      continue;
    }
    // start keeps the '%' so that an unknown conversion can be copied out as written.
    const char* start = f++;
    Conversion conv;
    for (;; ++f) {
      if (*f == '-') conv.left = true;
      else if (*f == '+') conv.plus = true;
      else if (*f == ' ') conv.space = true;
      else if (*f == '#') conv.alt = true;
      else if (*f == '0') conv.zero = true;
      else break;
    }
    if (*f == '*') {
      conv.width = va_arg(args, int);
      // A negative width from '*' means left-justify, as '-' does.
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') conv.width = conv.width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      conv.precision = 0;
      if (*f == '*') {
        conv.precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') conv.precision = conv.precision * 10 + (*f++ - '0');
      }
    }
    // Length: 0 int, 1 long, 2 long long; h and hh narrow after reading.
    int size_class = 0, narrow = 0;
    // Each 'l' raises the class, so "ll" gives long long; 'z', 't' and 'j' set the class directly.
    for (;; ++f) {
      if (*f == 'l') ++size_class;
      else if (*f == 'h') ++narrow;
      else if (*f == 'z' || *f == 't' || *f == 'j') size_class = *f == 'j' ? 2 : 1;
      else break;
    }
    const char c = *f;
    if (c == 'd' || c == 'i') {
      s64 v = size_class == 2 ? va_arg(args, long long) : size_class == 1 ? va_arg(args, long) : va_arg(args, int);
      // h and hh take the int that va_arg read and truncate it.
      if (narrow == 1) v = static_cast<short>(v);
      if (narrow >= 2) v = static_cast<signed char>(v);
      // Negating through u64 keeps the most negative value correct: 0 - 0x8000000000000000 is
      // 0x8000000000000000.
      const u64 magnitude = v < 0 ? u64{0} - static_cast<u64>(v) : static_cast<u64>(v);
      integer(out, conv, magnitude, v < 0, 10, false, false);
    } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
      u64 v = size_class == 2   ? va_arg(args, unsigned long long)
              : size_class == 1 ? va_arg(args, unsigned long)
                                : va_arg(args, unsigned);
      if (narrow == 1) v = static_cast<unsigned short>(v);
      if (narrow >= 2) v = static_cast<unsigned char>(v);
      integer(out, conv, v, false, c == 'o' ? 8 : c == 'u' ? 10 : 16, c == 'X', false);
    } else if (c == 'p') {
      integer(out, conv, reinterpret_cast<std::size_t>(va_arg(args, void*)), false, 16, false, true);
    } else if (c == 'c') {
      const char ch = static_cast<char>(va_arg(args, int));
      text(out, conv, &ch, 1);
    } else if (c == 's') {
      const char* s = va_arg(args, const char*);
      if (!s) s = "(null)";
      int length = 0;
      while (s[length] && (conv.precision < 0 || length < conv.precision)) ++length;
      text(out, conv, s, length);
    } else if (c == '%') {
      out.put('%');
    } else {
      // Not a conversion this library knows: copied as written.
      for (const char* p = start; p <= f && *p; ++p) out.put(*p);
      // If the format ended inside a conversion, f points at the terminator; stepping past it
      // would read beyond the string.
      if (!c) break;
    }
  }
  // The terminator goes after the text, or in the last byte when the text was cut. With size 0
  // nothing is written.
  if (size) buf[out.count < size ? out.count : size - 1] = '\0';
  // The return value is the full length the output would have had, not the count of bytes stored.
  return static_cast<int>(out.count);
}

int snprintf(char* buf, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, size, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
