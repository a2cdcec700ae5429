/*
 * Writes TV pictures as PNG files through OutputFile. write_png hands the RGB rows to libpng's
 * simplified writer on a stdio stream made from a copy of the file's descriptor, closes that
 * stream, then keeps or discards the file. PngSink calls it for each wanted frame, making its
 * folder first and telling on_temporary when each temporary file appears and goes; after its first
 * error, wants refuses every later frame.
 */
#include "machine/sinks/png_sink.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace machine {

std::string write_png(OutputFile& file, const TvPicture& picture) {
  std::FILE* stream = file.stream("wb");
  if (!stream) return file.error();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  std::string error;
  // Cleared so that a nonzero errno after a failed write comes from that write.
  errno = 0;
  if (!png_image_write_to_stdio(&image, stream, 0, picture.rgb.data(), picture.width * 3, nullptr)) {
    // libpng says only "Write Error" where the system says why.
    error = errno != 0 ? std::strerror(errno) : image.message;
    png_image_free(&image);
  }
  // A full disk or a file size limit may show only when the rest is
  // flushed.
  if (std::fclose(stream) != 0 && error.empty()) error = std::strerror(errno);
  if (!error.empty()) {
    file.discard();  // a cut picture is no picture
    // Names the destination, links followed, where file.error() would name the path as given.
    return "cannot write " + file.destination() + ": " + error;
  }
  // Only reached once the stream copy is closed, so keep() closes the last descriptor before the
  // rename.
  return file.keep() ? "" : file.error();
}

std::string write_png(const std::string& path, const TvPicture& picture) {
  OutputFile file(path);
  return file.error().empty() ? write_png(file, picture) : file.error();
}

PngSink::PngSink(std::string dir, std::set<std::uint64_t> frames) : dir_(std::move(dir)), frames_(std::move(frames)) {}

bool PngSink::wants(std::uint64_t frame) const {
  // Testing error_ here keeps the first error: show never runs again to overwrite it.
  return frame > 0 && error_.empty() && (frames_.empty() || frames_.count(frame));
}

std::string PngSink::file_name(std::uint64_t frame) {
  char name[40];
  // Frame 7 gives frame_00007.png; frames above 99999 just take more digits.
  std::snprintf(name, sizeof name, "frame_%05llu.png", static_cast<unsigned long long>(frame));
  return name;
}

void PngSink::show(std::uint64_t frame, const TvPicture& picture) {
  std::error_code ec;
  std::filesystem::create_directory(dir_, ec);  // the last folder only: its parent was checked
  if (ec) {
    error_ = "cannot create " + dir_ + ": " + ec.message();
  } else {
    OutputFile file((std::filesystem::path(dir_) / file_name(frame)).string());
    const std::string temporary = file.temporary();
    // The true and false calls bracket the write whether or not it succeeds; nothing is reported
    // when no temporary file was made.
    if (!temporary.empty()) on_temporary(temporary, true);
    error_ = file.error().empty() ? write_png(file, picture) : file.error();
    if (!temporary.empty()) on_temporary(temporary, false);
    if (error_.empty()) ++written_;
  }
}

}  // namespace machine
