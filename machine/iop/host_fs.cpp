/*
 * Maps "host0:" paths onto a directory of the host and reads files from it. find_host_dir and
 * run_host_dir choose that directory. resolve_host_path drops leading slashes, joins and
 * normalises the path, and refuses any result that lies outside the root either as written or
 * after symbolic links are followed. read_host_file checks the device prefix, resolves the path
 * and reads a regular file whole when it fits max_size, turning each failure into a HostFileError.
 */
#include "machine/iop/host_fs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace machine {

namespace fs = std::filesystem;

namespace {
// True when p lies inside root (both absolute and normal).
bool inside(const fs::path& root, const fs::path& p) {
  fs::path rel = p.lexically_relative(root);
  // An empty result means p cannot be expressed relative to root, and a leading ".." means p
  // climbs above it; p equal to root gives "." and counts as inside.
  return !rel.empty() && *rel.begin() != "..";
}
}  // namespace

std::string find_host_dir(const std::string& build_tree_dir) {
  if (const char* named = std::getenv("CORVANE_HOST"); named && *named) return named;
  std::error_code ec;
  // On Linux /proc/self/exe is a link to the running executable, so its parent is the executable's
  // folder.
  const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / "host0";
  if (!ec && fs::is_directory(beside, ec)) return beside.string();
  return build_tree_dir;
}

std::string run_host_dir(const std::string& named) { return named.empty() ? find_host_dir(CORVANE_HOST_DIR) : named; }

std::string source_host_dir() { return CORVANE_HOST_DIR; }

std::optional<std::string> resolve_host_path(const std::string& host_dir, std::string_view relative) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::absolute(host_dir, ec), ec);
  if (ec) return std::nullopt;
  std::string rel(relative);
  while (!rel.empty() && (rel.front() == '/' || rel.front() == '\\')) rel.erase(0, 1);  // the device's root
  // A path of only slashes names the root itself and is refused, as is one with an embedded NUL.
  if (rel.empty() || rel.find('\0') != std::string::npos) return std::nullopt;
  fs::path joined = (root / rel).lexically_normal();
  if (!inside(root, joined)) return std::nullopt;
  // Symbolic links may not lead out either.
  fs::path real = fs::weakly_canonical(joined, ec);
  // The second check catches symbolic links inside the folder that point out of it, which the
  // lexical check cannot see.
  if (ec || !inside(root, real)) return std::nullopt;
  return real.string();
}

HostFile read_host_file(const std::string& host_dir, std::string_view path, std::size_t max_size) {
  HostFile f;
  constexpr std::string_view kDevice = "host0:";
  if (path.substr(0, kDevice.size()) != kDevice) {
    f.error = HostFileError::no_device;
    return f;
  }
  std::optional<std::string> real = resolve_host_path(host_dir, path.substr(kDevice.size()));
  if (!real) {
    f.error = HostFileError::refused;
    return f;
  }
  std::error_code ec;
  if (!fs::is_regular_file(*real, ec)) {
    f.error = HostFileError::not_found;
    return f;
  }
  auto size = fs::file_size(*real, ec);
  if (ec) {
    f.error = HostFileError::not_found;
    return f;
  }
  if (size > max_size) {
    f.error = HostFileError::too_large;
    return f;
  }
  std::ifstream in(*real, std::ios::binary);
  f.bytes.resize(static_cast<std::size_t>(size));  // at most max_size
  // A short or failed read leaves no bytes and is reported as not_found.
  if (!in.read(reinterpret_cast<char*>(f.bytes.data()), static_cast<std::streamsize>(size))) {
    f.bytes.clear();
    f.error = HostFileError::not_found;
  }
  return f;
}

}  // namespace machine
