// The kind of a file that is not a regular one, as messages name it:
// inputs and outputs alike must be regular files (reading or writing a
// FIFO or a device would block the run or never end).
#pragma once
#include <sys/stat.h>

#include <string>

// "not a regular file (a FIFO)", and so on for the kind of file the mode is.
inline std::string not_a_regular_file(mode_t mode) {
  const char* kind = S_ISDIR(mode)                     ? "a directory"
                     : S_ISFIFO(mode)                  ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                  ? "a socket"
                                                       : "of another kind";
  return std::string("not a regular file (") + kind + ")";
}
