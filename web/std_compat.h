// What the page's C++ library (emscripten's libc++ 13) lacks of C++20 and
// the code base uses. Included ahead of every source of the web build.
#pragma once
#include <bit>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
