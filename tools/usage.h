// The command line of the asset tools: --help (or -h) anywhere prints the
// usage to standard output and succeeds; anything else that starts with
// '-' is an unknown option, never a file name to write.
#pragma once
#include <cstdio>
#include <cstring>

inline bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

// For a tool whose arguments are all names and values: 0 after --help, 2
// after an option or between `least` and `most` arguments missed (the usage
// going to standard error), -1 to go on.
inline int check_arguments(int argc, char** argv, int least, int most, const char* usage) {
  if (asks_for_help(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  bool option = false;
  for (int i = 1; i < argc; ++i) option |= argv[i][0] == '-' && argv[i][1] != '\0';
  if (option || argc - 1 < least || argc - 1 > most) {
    std::fputs(usage, stderr);
    return 2;
  }
  return -1;
}
