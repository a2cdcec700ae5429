// The host link's "host0:" device: a directory on the host. A path is
// resolved inside that directory and never outside it: ".." that climbs
// out of it, and symbolic links that lead out of it, are refused.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

enum class HostFileError { none, no_device, not_found, refused, too_large };

struct HostFile {
  std::vector<std::uint8_t> bytes;
  HostFileError error = HostFileError::none;
};

// Reads the file that path ("host0:name") names in host_dir, at most
// max_size bytes.
HostFile read_host_file(const std::string& host_dir, std::string_view path, std::size_t max_size);

// The host0: folder of a run that names none, found the way an installed
// program finds its data: the CORVANE_HOST environment variable when set,
// else host0/ beside the executable, else build_tree_dir (the
// machine/iop/host0/ folder of the source tree the program was built from).
std::string find_host_dir(const std::string& build_tree_dir);
// The host0: folder of a run: the one named, else the one found as above
// (with the source tree's machine/iop/host0/ as the last place).
std::string run_host_dir(const std::string& named);
// The source tree's machine/iop/host0/ folder: the last place looked in,
// and the one a build copies beside the executable.
std::string source_host_dir();

// The host file path ("host0:" removed) resolved inside host_dir, or
// nothing when it leads outside.
std::optional<std::string> resolve_host_path(const std::string& host_dir, std::string_view relative);

}  // namespace machine
