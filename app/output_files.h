// Checks of the files a run writes, made before the machine boots: no
// output may overwrite an input, another output or a temporary file of
// one, and every output must have a place it can be written.
#pragma once
#include <sys/types.h>

#include <string>

#include "app/options.h"

// The first output that names the same file as an input, another output or
// a recording's temporary file (compared as files, whatever the spelling),
// as a message; "" when there is none.
std::string output_clash(const Options& options);

// Checks, without making anything, that the directory can be written or
// made: it is one, or the nearest part of its path that exists is one.
std::string check_writable_directory(const std::string& dir);

// Checks that the folder an output file goes in is there: "" when it is
// (or cannot be looked up, which writing the file reports), else a message
// naming the folder, as check_writable_directory names a missing one.
std::string check_output_folder(const std::string& file);

// Checks the PNG files already in --png DIR that the run would replace:
// each must be a regular file (a FIFO would block the run). "" when all are.
std::string check_png_files(const Options& options);
