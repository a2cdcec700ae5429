#include "machine/sinks/png_sink.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace machine {

std::string write_png(const std::string& path, const TvPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), picture.width * 3, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return "cannot write " + path + ": " + why;
  }
  return {};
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
