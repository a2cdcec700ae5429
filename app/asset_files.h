// Files that replace the program's built-in assets for one run (--scene and
// friends). Each file is read whole and checked with the program's own code
// before the machine boots, so a file the program cannot use is refused
// with a reason instead of reaching the program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the file whole. Returns an error message, or "" with bytes filled.
std::string read_asset_file(const std::string& path, std::vector<std::uint8_t>& bytes);

// Why the scene loader rejects the bytes, or "" when it loads them.
std::string scene_rejection(const std::vector<std::uint8_t>& bytes);

// Why the MOD player refuses the bytes, or "" when it takes them. A song
// without any pattern data is refused.
std::string module_rejection(const std::vector<std::uint8_t>& bytes);
// How much of the pattern and sample data the song's header promises is
// missing, or "": players take a cut song and play what is there.
std::string module_shortfall(const std::vector<std::uint8_t>& bytes);

// How a file becomes one of the program's assets: an optional conversion
// of its bytes (an error message or ""), the check, an optional change, and
// an optional warning about a file that is used all the same (or "").
struct AssetRules {
  std::string (*convert)(std::vector<std::uint8_t>&);
  std::string (*rejection)(const std::vector<std::uint8_t>&);
  void (*adjust)(std::vector<std::uint8_t>&);
  std::string (*warning)(const std::vector<std::uint8_t>&);
};

// Reads the file, converts, checks and adjusts it by the rules and puts
// the bytes into the program's asset slot `slot`. Returns "" or one line
// naming the file and the reason. A warning goes to standard error as one
// line naming the file.
std::string use_asset_file(const char* slot, const std::string& path, const AssetRules& rules);
// The same message use_asset_file would give, or "", without touching the
// slot: the run that uses it may go on while a file is looked at.
std::string asset_file_problem(const char* slot, const std::string& path, const AssetRules& rules);
