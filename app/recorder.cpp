#include "app/recorder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

bool ends_with(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

Recorder::Recorder(std::string ffmpeg, std::string file, machine::Region region)
    : ffmpeg_(std::move(ffmpeg)), file_(std::move(file)), region_(region) {}

Recorder::~Recorder() {
  if (pid_ > 0) finish();
}

bool Recorder::start(int width, int height) {
  width_ = width;
  height_ = height;
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  bool pal = region_ == machine::Region::pal;
  std::vector<std::string> args = {ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size,
                                   "-framerate", pal ? "50" : "60000/1001", "-i", "pipe:0"};
  if (ends_with(file_, ".mkv")) {
    // The picture's own pixels, with the pixel shape that shows them at 4:3.
    int sar_num = 4 * height, sar_den = 3 * width;
    args.insert(args.end(), {"-vf", "setsar=" + std::to_string(sar_num) + "/" + std::to_string(sar_den),
                             "-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"});
  } else {
    int tv_width = (height * 4 / 3 + 1) / 2 * 2;  // 4:3 in square pixels, even for 4:2:0
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(tv_width) + ":" + std::to_string(height) +
                                        ":flags=lanczos,setsar=1",
                             "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart"});
  }
  args.push_back(file_);

  int fds[2];
  if (pipe(fds) != 0) return fail(std::string("cannot start ffmpeg: ") + std::strerror(errno)), false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, ffmpeg_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    pid_ = -1;
    return fail("cannot start " + ffmpeg_ + ": " + std::strerror(rc)), false;
  }
  pipe_ = fds[1];
  // A write to an ffmpeg that has stopped fails with EPIPE instead of
  // ending corvane.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

void Recorder::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  if (machine::Machine::exists()) machine::Machine::current().stop(machine::StopKind::closed, error_);
}

void Recorder::show(std::uint64_t, const machine::TvPicture& picture) {
  if (pid_ < 0 && !start(picture.width, picture.height)) return;
  if (picture.width != width_ || picture.height != height_)
    return fail("the TV picture changed size during the recording");
  const std::uint8_t* p = picture.rgb.data();
  std::size_t left = picture.rgb.size();
  while (left > 0) {
    ssize_t n = write(pipe_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("ffmpeg stopped taking frames (" + std::string(std::strerror(errno)) + ")");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ++frames_;
}

std::string Recorder::finish() {
  if (pipe_ >= 0) close(pipe_), pipe_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (error_.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      error_ = "ffmpeg could not write " + file_;
  }
  return error_;
}
