#include "app/asset_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/file_kind.h"
#include "machine/asset_slots/asset_slots.h"
#include "demo/scene3ds.h"
#include "machine/iop/iop.h"
#include "machine/iop/mod_player.h"

namespace {

// The program holds sizes in 32 bits and copies every asset into EE
// memory; nothing it shows comes near this.
constexpr long kLargestAsset = 64l << 20;
// A Protracker module's title, sample headers, order list and tag.
constexpr std::size_t kModuleHeader = 1084;

// What a file that is given as a song looks like instead, by its first
// bytes, or "" when it is none of the files corvane knows.
std::string other_kind(const std::vector<std::uint8_t>& bytes) {
  const auto starts = [&bytes](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + at,
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
  };
  if (starts("\x89PNG")) return "a PNG picture (for --banner or --flash)";
  if (starts("IIF1")) return "an IIF1 image (for --banner or --flash)";
  // The main chunk 4D4D, its length within the file.
  if (starts("\x4d\x4d") && bytes.size() >= 6) {
    const std::uint32_t length = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | std::uint32_t{bytes[5]} << 24;
    if (length >= 6 && length <= bytes.size()) return "a 3D Studio scene (for --scene)";
  }
  if (starts("RIFF") && starts("WAVE", 8)) return "a WAV sound (the IOP's player plays modules only)";
  if (starts("\x7f" "ELF")) return "an ELF executable (for --elf)";
  return "";
}

}  // namespace

std::string read_asset_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // Only a regular file is read: a FIFO or a device would block the open or
  // the read. The open does not block either, in case the path changed in
  // between; what was opened is checked again.
  struct stat info {};
  const std::string too_large = "larger than " + std::to_string(kLargestAsset >> 20) + " MiB";
  // A size past what this host's file offsets hold (2 GiB on a 32-bit host
  // built without large-file offsets) is larger still.
  if (stat(path.c_str(), &info) != 0) return errno == EOVERFLOW ? too_large : std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return not_a_regular_file(info.st_mode);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string error;
  if (fstat(fd, &info) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = not_a_regular_file(info.st_mode);
  } else if (info.st_size > kLargestAsset) {
    error = too_large;
  } else {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::strerror(errno) : "read error (the file shrank while it was read)";
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  return error;
}

std::string scene_rejection(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return "an empty file";
  MeshObject head{};
  int result = load_3ds_scene(&head, bytes.data(), static_cast<u32>(bytes.size()));
  load_3ds_release(&head);
  switch (result) {
    case 0:
      return {};
    case -1:
      return "not a 3D Studio file (it does not start with the main chunk 4D4D)";
    case -2:
      return "malformed 3D Studio data (a chunk too short or running past its parent, a name without its end, "
             "or a face that names a vertex the file does not hold)";
    case -3:
      return "too large for the program's memory";
    default:
      return "the scene loader refused it (" + std::to_string(result) + ")";
  }
}

std::string module_rejection(const std::vector<std::uint8_t>& bytes) {
  // The program copies the song into one block of the IOP heap, which
  // holds nothing else when the song arrives.
  constexpr std::size_t kIopHeap = machine::Iop::kMemorySize - machine::Iop::kHeapBase;
  if (bytes.empty()) return "an empty file";
  if (bytes.size() > kIopHeap)
    return std::to_string(bytes.size() / 1024) + " KiB; the IOP heap the song is copied into holds " +
           std::to_string(kIopHeap / 1024) + " KiB";
  if (std::string kind = other_kind(bytes); !kind.empty()) return "not a MOD file: it looks like " + kind;
  // Shorter than a header, the player could only say it cannot load it.
  if (bytes.size() < kModuleHeader)
    return std::to_string(bytes.size()) + " bytes, less than the " + std::to_string(kModuleHeader) +
           "-byte header of a Protracker module: not a module, or one cut short";
  machine::ModPlayer player;
  if (!player.load(bytes)) return player.error();
  // The IOP's MOD player takes only four-channel Protracker songs.
  if (machine::protracker_song_size(bytes) == 0)
    return "not a four-channel Protracker module (tag M.K., M!K!, FLT4 or 4CHN at byte 1080)";
  if (bytes.size() <= kModuleHeader) return "only the 1084-byte header of a module, without any pattern data";
  return "";
}

std::string module_shortfall(const std::vector<std::uint8_t>& bytes) {
  const std::size_t promised = machine::protracker_song_size(bytes);
  if (bytes.size() >= promised) return "";
  return std::to_string(promised - bytes.size()) + " bytes of pattern and sample data are missing (the header " +
         "promises " + std::to_string(promised) + " bytes); it plays what is there";
}

namespace {

// Reads, converts and checks the file: the message naming it, or "".
std::string read_and_check(const char* slot, const std::string& path, const AssetRules& rules,
                           std::vector<std::uint8_t>& bytes) {
  std::string why = read_asset_file(path, bytes);
  if (why.empty() && rules.convert) why = rules.convert(bytes);
  if (why.empty()) why = rules.rejection(bytes);
  return why.empty() ? "" : "cannot use " + path + " as the " + slot + ": " + why;
}

}  // namespace

std::string asset_file_problem(const char* slot, const std::string& path, const AssetRules& rules) {
  std::vector<std::uint8_t> bytes;
  return read_and_check(slot, path, rules, bytes);
}

std::string use_asset_file(const char* slot, const std::string& path, const AssetRules& rules) {
  std::vector<std::uint8_t> bytes;
  if (std::string problem = read_and_check(slot, path, rules, bytes); !problem.empty()) return problem;
  if (rules.adjust) rules.adjust(bytes);
  if (std::string warning = rules.warning ? rules.warning(bytes) : ""; !warning.empty())
    std::fprintf(stderr, "corvane: %s as the %s: %s\n", path.c_str(), slot, warning.c_str());
  if (!asset_replace(*asset_slot(slot), bytes))
    return "cannot use " + path + " as the " + slot + ": no room for its " + std::to_string(bytes.size()) +
           " bytes in EE memory";
  return {};
}
