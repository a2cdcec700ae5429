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

// The host file path ("host0:" removed) resolved inside host_dir, or
// nothing when it leads outside.
std::optional<std::string> resolve_host_path(const std::string& host_dir, std::string_view relative);

}  // namespace machine
