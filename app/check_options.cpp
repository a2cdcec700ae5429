// The options read and checked, and the inputs they name taken, before any
// output is made.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/asset_files.h"
#include "app/image_files.h"
#include "app/output_files.h"
#include "app/run.h"
#include "app/scene_fit.h"

namespace {

// Why the folder given with --host cannot serve host0:, or "" (also when
// none was given: the machine then looks in its usual places).
std::string host_folder_problem(const std::string& dir) {
  struct stat info {};
  if (dir.empty()) return "";
  if (stat(dir.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (access(dir.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// True when path names the console executable of the build corvane was run
// from (build/ee/corvane.elf beside build/app/corvane) and it is not there.
bool is_missing_build_elf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path build = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  if (ec || fs::exists(path, ec)) return false;
  return fs::weakly_canonical(fs::absolute(path), ec) == fs::weakly_canonical(build / "ee" / "corvane.elf", ec);
}

}  // namespace

int refuse(const std::string& message) {
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
  return kExitBadUsage;
}

std::optional<int> check_options(int argc, char** argv, Run& run) {
  ParsedCommandLine command = parse_command_line(argc, argv);
  if (command.help || command.version) {
    std::fputs((command.help ? help_text() : version_text()).c_str(), stdout);
    return kExitDone;
  }
  if (!command.options) return refuse(command.error + " (corvane --help lists the options)");
  run.options = *command.options;
  const Options& options = run.options;

  // Everything that can be refused is refused before the machine boots.
  if (!options.record.empty()) {
    run.ffmpeg = find_ffmpeg();
    if (run.ffmpeg.empty()) return refuse("--record needs the ffmpeg program, which is not installed");
  }
  if (std::string clash = output_clash(options); !clash.empty()) return refuse(clash);
  if (std::string why = host_folder_problem(options.host_dir); !why.empty())
    return refuse("cannot use " + options.host_dir + " as the host folder (--host): " + why);
  // A console executable is checked and loaded into its RAM before anything
  // else is made.
  if (!options.elf.empty()) {
    // Read as an asset is: a regular file, refused above the assets' size
    // limit before a byte is read (a console executable fills at most the
    // EE's 32 MiB).
    std::vector<std::uint8_t> file;
    std::string error = read_asset_file(options.elf, file);
    if (error.empty()) error = machine::parse_elf(file, run.image);
    if (!error.empty() && is_missing_build_elf(options.elf))
      error += " (the console executable of this build: scripts/build-ee.sh builds it)";
    if (!error.empty()) return refuse(options.elf + ": " + error);
    run.ram = std::make_unique<machine::EeRam>();
    machine::load_elf(file, run.image, *run.ram);
    run.functions_named = machine::r5900::read_function_symbols(file);
  }
  struct AssetFile {
    const std::string& path;
    const char* slot;
    AssetRules rules;
  } asset_files[] = {
      {options.scene, "scene", {nullptr, scene_rejection, options.scene_fit ? fit_scene : nullptr}},
      {options.module, "module", {nullptr, module_rejection, nullptr, module_shortfall}},
      {options.banner, "banner", {png_to_iif, banner_rejection(options.region), nullptr}},
      {options.flash, "flash", {png_to_iif, flash_rejection, nullptr}},
  };
  for (const AssetFile& a : asset_files) {
    if (a.path.empty()) continue;
    std::string error = use_asset_file(a.slot, a.path, a.rules);
    if (!error.empty()) return refuse(error);
  }
  return std::nullopt;
}
