#include "machine/sinks/png_sink.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace machine {

std::string write_png(const std::string& path, const TvPicture& picture) {
  // Opened without waiting for a reader: a FIFO (or anything but a regular
  // file) in the file's place is refused, not waited on.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write " + path + ": " + (errno == ENXIO ? "not a regular file" : std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "cannot write " + path + ": not a regular file";
  }
  std::FILE* file = ftruncate(fd, 0) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    std::string why = std::strerror(errno);
    close(fd);
    return "cannot write " + path + ": " + why;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  std::string error;
  errno = 0;
  if (!png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), picture.width * 3, nullptr)) {
    // libpng says only "Write Error" where the system says why.
    error = "cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : image.message);
    png_image_free(&image);
  }
  // A full disk or a file size limit may show only when the rest is
  // flushed.
  if (std::fclose(file) != 0 && error.empty()) error = "cannot write " + path + ": " + std::strerror(errno);
  if (!error.empty()) std::remove(path.c_str());  // a cut picture is no picture
  return error;
}

PngSink::PngSink(std::string dir, std::set<std::uint64_t> frames) : dir_(std::move(dir)), frames_(std::move(frames)) {}

bool PngSink::wants(std::uint64_t frame) const {
  return frame > 0 && error_.empty() && (frames_.empty() || frames_.count(frame));
}

std::string PngSink::file_name(std::uint64_t frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%05llu.png", static_cast<unsigned long long>(frame));
  return name;
}

void PngSink::show(std::uint64_t frame, const TvPicture& picture) {
  std::error_code ec;
  std::filesystem::create_directory(dir_, ec);  // the last folder only: its parent was checked
  if (ec) {
    error_ = "cannot create " + dir_ + ": " + ec.message();
  } else {
    error_ = write_png((std::filesystem::path(dir_) / file_name(frame)).string(), picture);
    if (error_.empty()) ++written_;
  }
}

}  // namespace machine
