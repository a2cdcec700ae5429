#include "machine/sinks/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace machine {

namespace {

// The name with the symbolic links of its last part followed (a relative
// link is read from the link's folder); "" with errno set for a loop.
std::string follow_links(std::string path) {
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) == target.size()) return errno = ENAMETOOLONG, "";
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return "";
}

// A file name stays within the 255 bytes a name may have, whatever the
// final one's length.
constexpr std::size_t kNameRoom = 200;

// Why a file cannot be put at the destination, or "".
std::string unusable(const std::string& destination) {
  if (destination.empty()) return std::strerror(errno);
  struct stat st {};
  if (stat(destination.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return access(destination.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  destination_ = follow_links(path_);
  if (std::string why = unusable(destination_); !why.empty()) {
    fail(why);
    return;
  }
  const std::size_t slash = destination_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : destination_.substr(0, slash + 1);
  const std::string name = destination_.substr(folder.size()).substr(0, kNameRoom);
  static std::atomic<unsigned> made{0};
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    temporary_ = folder + name + "." + std::to_string(getpid()) + "-" + std::to_string(++made) + ".part";
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const std::string why = std::strerror(errno);
    temporary_.clear();
    fail(why);
  }
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(const std::string& why) {
  if (error_.empty()) {
    why_ = why;
    error_ = "cannot write " + path_ + ": " + why;
  }
  return false;
}

bool OutputFile::keep() {
  if (fd_ < 0) return error_.empty() ? fail("already closed") : false;
  const int fd = std::exchange(fd_, -1);
  // A full disk may show only when the file is closed.
  if (close(fd) != 0) fail(std::strerror(errno));
  if (error_.empty() && std::rename(temporary_.c_str(), destination_.c_str()) != 0) fail(std::strerror(errno));
  if (!error_.empty()) {
    std::remove(temporary_.c_str());
    return false;
  }
  temporary_.clear();
  return true;
}

std::FILE* OutputFile::stream(const char* mode) {
  if (fd_ < 0) return nullptr;
  const int fd = dup(fd_);
  std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, mode);
  if (!stream) {
    fail(std::strerror(errno));
    if (fd >= 0) close(fd);
    discard();
  }
  return stream;
}

void OutputFile::discard() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace machine
