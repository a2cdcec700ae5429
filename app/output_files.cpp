#include "app/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/file_kind.h"
#include "app/recorder.h"
#include "machine/iop/host_fs.h"
#include "machine/sinks/png_sink.h"

namespace fs = std::filesystem;

namespace {

// A file as the system knows it: its device and inode when it exists, its
// full path with links resolved when it does not yet.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool operator==(const FileIdentity&) const = default;
};

// Where a file written under the name lands: the full path with every
// symbolic link followed, one that leads to nothing yet too (a file made
// through it is made at its target). "" when it cannot be looked up (a
// link loop).
std::string landing(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  for (int links = 0; !ec && links < 40; ++links) {
    // The part that exists with its links resolved, the rest as written.
    const fs::path full = fs::weakly_canonical(p, ec);
    if (ec) return {};
    if (!fs::is_symlink(fs::symlink_status(full, ec))) return full.string();
    p = full.parent_path() / fs::read_symlink(full, ec);
  }
  return {};
}

FileIdentity identify(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return {true, st.st_dev, st.st_ino, {}};
  std::string full = landing(name);
  std::error_code ec;
  if (full.empty()) full = fs::absolute(name, ec).lexically_normal().string();
  return {false, 0, 0, full};
}

struct NamedFile {
  std::string what;  // how the message names it
  std::string path;
  bool written;  // an output or a temporary
};

// The frame number of a PNG output file name, or 0.
std::uint64_t png_frame_number(const std::string& name) {
  if (!name.starts_with("frame_") || !name.ends_with(".png")) return 0;
  std::uint64_t n = std::strtoull(name.c_str() + 6, nullptr, 10);
  return machine::PngSink::file_name(n) == name ? n : 0;
}

// True when path is the folder or lies anywhere inside it.
bool within(const std::string& folder, const std::string& path) {
  const std::string root = landing(folder), p = landing(path);
  if (root.empty() || p.empty()) return false;
  const fs::path rel = fs::path(p).lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

std::string probe_file(const std::string& dir) {
  std::string probe = (fs::path(dir) / ".corvane-write-check-XXXXXX").string();
  int fd = mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return {};
}

}  // namespace

std::string output_clash(const Options& o) {
  std::vector<NamedFile> files;
  for (auto [option, path] : {std::pair{"--scene", &o.scene}, {"--module", &o.module}, {"--banner", &o.banner},
                              {"--flash", &o.flash}, {"--elf", &o.elf}})
    if (!path->empty()) files.push_back({std::string(option) + " " + *path, *path, false});
  if (!o.wav.empty()) files.push_back({"--wav " + o.wav, o.wav, true});
  if (!o.trace.empty()) files.push_back({"--trace " + o.trace, o.trace, true});
  if (!o.profile_csv.empty()) files.push_back({"--profile=" + o.profile_csv, o.profile_csv, true});
  if (!o.record.empty()) {
    files.push_back({"--record " + o.record, o.record, true});
    auto [picture, sound] = Recorder::parts(o.record);
    for (const std::string& part : {picture, sound})
      files.push_back({"the file " + part + " that --record " + o.record + " writes while it runs", part, true});
  }

  std::vector<FileIdentity> ids;
  for (const NamedFile& f : files) ids.push_back(identify(f.path));
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if ((files[i].written || files[j].written) && ids[i] == ids[j])
        return files[j].what + " and " + files[i].what + " are the same file: corvane would overwrite " +
               (files[j].written ? "one output with another" : "what it reads") + "; choose another name";

  // The IOP reads its modules, and may read any other file, from the host
  // folder: nothing is written there, nor in the source tree's, which a
  // build copies beside corvane.
  std::vector<NamedFile> written;
  for (const NamedFile& f : files)
    if (f.written) written.push_back(f);
  if (!o.png_dir.empty()) written.push_back({"--png " + o.png_dir, o.png_dir, true});
  for (const std::string& host : {machine::run_host_dir(o.host_dir), machine::source_host_dir()})
    for (const NamedFile& f : written)
      if (within(host, f.path))
        return f.what + " lies in the IOP's host folder " + host + ", whose modules corvane reads; choose another place";

  if (!o.png_dir.empty()) {
    FileIdentity dir = identify(o.png_dir);
    for (const NamedFile& f : files) {
      fs::path p(f.path);
      std::uint64_t frame = png_frame_number(p.filename().string());
      if (frame == 0 || frame > o.frames || !frame_listed(o.png_frames, frame)) continue;
      if (identify(p.has_parent_path() ? p.parent_path().string() : ".") == dir)
        return f.what + " is where --png " + o.png_dir + " writes frame " + std::to_string(frame) +
               "; choose another name";
    }
  }
  return {};
}

std::string check_writable_directory(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "out/"
  if (fs::exists(p, ec)) return fs::is_directory(p, ec) ? probe_file(p.string()) : "it is not a directory";
  // A link that leads nowhere: a folder is not made at its target.
  if (fs::is_symlink(fs::symlink_status(p, ec))) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 && errno == ELOOP) return std::strerror(ELOOP);
    return "it is a symbolic link to " + fs::read_symlink(p, ec).string() + ", which does not exist";
  }
  // Only the last folder is made: a mistyped path makes no tree of folders.
  const fs::path parent = p.parent_path();
  if (!fs::exists(parent, ec)) return parent.string() + " does not exist";
  if (!fs::is_directory(parent, ec)) return parent.string() + " is not a directory";
  return probe_file(parent.string());
}

std::string check_output_folder(const std::string& file) {
  std::error_code ec;
  const fs::path folder = fs::absolute(file, ec).lexically_normal().parent_path();
  const fs::file_status status = fs::status(folder, ec);
  if (status.type() == fs::file_type::not_found) return folder.string() + " does not exist";
  if (!ec && !fs::is_directory(status)) return folder.string() + " is not a directory";
  return {};
}

std::string check_png_files(const Options& o) {
  std::error_code ec;
  for (fs::directory_iterator it(o.png_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::uint64_t frame = png_frame_number(name);
    if (frame == 0 || frame > o.frames || !frame_listed(o.png_frames, frame)) continue;
    struct stat st;
    if (stat(it->path().c_str(), &st) != 0) {
      if (errno != ENOENT) return it->path().string() + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      return it->path().string() + ": " + not_a_regular_file(st.st_mode);
    }
  }
  return {};
}


