#include "app/recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "app/file_kind.h"
#include "app/output_files.h"
#include "app/run_guard.h"
#include "machine/sinks/output_file.h"

extern char** environ;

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

VideoFormat video_format(const std::string& file) {
  std::string name = file.substr(file.find_last_of('/') + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() > 4 && name.ends_with(".mkv")) return VideoFormat::mkv;
  if (name.size() > 4 && name.ends_with(".mp4")) return VideoFormat::mp4;
  return VideoFormat::none;
}

std::vector<std::string> picture_encoder_args(VideoFormat format, machine::Region region, int width, int height,
                                              const std::string& input, const std::string& output) {
  std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "rgb24",
                                   "-s", std::to_string(width) + "x" + std::to_string(height),
                                   "-framerate", region == machine::Region::pal ? "50" : "60000/1001",
                                   "-i", input};
  if (format == VideoFormat::mkv) {
    // The picture's own pixels, with the pixel shape that shows them at 4:3.
    // Four slices are coded in parallel on up to four cores; their number
    // is fixed so that the file does not depend on the machine. Matroska
    // keeps times in whole milliseconds (ffmpeg's muxer; no whole number
    // of nanoseconds divides 1001/60000 s either), so NTSC frames lie 16
    // or 17 ms apart; the track's frame duration says 16683333 ns.
    args.insert(args.end(), {"-vf", "setsar=" + std::to_string(4 * height) + "/" + std::to_string(3 * width),
                             "-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "0", "-pix_fmt", "bgr0",
                             "-f", "matroska"});
  } else {
    int tv_width = (height * 4 / 3 + 1) / 2 * 2;  // 4:3 in square pixels, even for 4:2:0
    // Constant quality. veryfast at CRF 15 matches medium at CRF 18 on the
    // demo (PSNR 45.8 against 45.6 dB, SSIM 0.996) with half the work,
    // in a file a fifth larger.
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(tv_width) + ":" + std::to_string(height) +
                                        ":flags=lanczos,setsar=1",
                             "-c:v", "libx264", "-preset", "veryfast", "-crf", "15", "-threads", "0",
                             "-pix_fmt", "yuv420p", "-f", "mp4"});
  }
  args.push_back(output);
  return args;
}

std::vector<std::string> sound_encoder_args(VideoFormat format, const std::string& input, const std::string& output) {
  std::vector<std::string> args = {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", input};
  if (format == VideoFormat::mkv) {
    // In Matroska, so that the join keeps the stream's tags as they are.
    args.insert(args.end(), {"-c:a", "flac", "-f", "matroska"});
  } else {
    // The edit list that hides the encoder's priming in 1/48000 s: in
    // whole milliseconds its end falls short of the sound, and the join
    // would shorten the last packet to meet it.
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movie_timescale", "48000", "-f", "mp4"});
  }
  args.push_back(output);
  return args;
}

std::pair<std::string, std::string> Recorder::parts(const std::string& file) {
  bool mkv = video_format(file) == VideoFormat::mkv;
  return {file + (mkv ? ".picture.mkv" : ".picture.mp4"), file + (mkv ? ".sound.mka" : ".sound.m4a")};
}

namespace {

// Why an output name cannot be written before anything is made: it cannot
// be looked up (a symbolic link loop, a part of the path that is a file),
// or it names something other than a regular file, which a FIFO would
// block on. "" when it can be written or made.
std::string unusable_output(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (!S_ISREG(st.st_mode)) return not_a_regular_file(st.st_mode);
  return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
}

// The last line ffmpeg wrote to its log, or "".
std::string last_line(std::FILE* log) {
  if (!log) return {};
  std::fflush(log);
  std::string text;
  std::rewind(log);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

}  // namespace

Recorder::Recorder(std::string ffmpeg, std::string file, machine::Region region)
    : ffmpeg_(std::move(ffmpeg)), file_(std::move(file)), region_(region), format_(video_format(file_)) {
  std::tie(video_part_, sound_part_) = parts(file_);
  // Everything is checked now, under the user's own name for the file:
  // the recording and its parts must be regular files that can be
  // replaced, or not exist. The sound part is made now, in the
  // recording's directory, so that a place that cannot be written is
  // refused before the run.
  // A part is corvane's own: one that is a symbolic link is not written
  // through (ffmpeg would fill the file it names, which is then left).
  for (const std::string& path : {file_, video_part_, sound_part_}) {
    struct stat st {};
    std::string why = unusable_output(path);
    if (why.empty() && path != file_ && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      why = "a symbolic link; corvane keeps a part of the recording there while it runs";
    if (!why.empty() && error_.empty())
      error_ = "cannot write the recording " + file_ + ": " + (path == file_ ? "" : path + ": ") + why;
  }
  if (error_.empty()) {
    int fd = open(sound_part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) close(fd), fd = -1, errno = EINVAL;
    // A missing folder is the recording's; anything else is said of the
    // part that could not be made.
    if (fd < 0)
      error_ = "cannot write the recording " + file_ + ": " + (errno == ENOENT ? "" : sound_part_ + ": ") +
               std::strerror(errno);
    if (fd >= 0) close(fd);
  }
  if (error_.empty()) {
    watch_unfinished(sound_part_);
    watch_unfinished(video_part_);
    // ffmpeg's own messages are kept off the terminal; the last one is
    // quoted when it fails.
    log_ = std::tmpfile();
    return;
  }
  finished_ = true;
}

Recorder::~Recorder() { finish(); }

pid_t Recorder::spawn(std::vector<std::string> args, int* input) {
  args.insert(args.begin(), {ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  int fds[2] = {-1, -1};
  if (input && pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("no pipe: ") + std::strerror(errno)), -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (log_)
    posix_spawn_file_actions_adddup2(&actions, fileno(log_), STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A process group of its own: Ctrl-C at the terminal is corvane's to
  // handle, and ffmpeg finishes what corvane hands it. A file size limit
  // stops ffmpeg by its signal (corvane ignores it), which corvane reports.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A stop signal on another thread while ffmpeg starts waits until it is
  // registered (begin_spawn); ffmpeg itself starts with this thread's own
  // signal mask.
  const sigset_t mask = begin_spawn();
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, ffmpeg_.c_str(), &actions, &attributes, argv.data(), environ);
  if (rc == 0) watch_child(pid);
  end_spawn(mask);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    close(fds[0]);
    *input = fds[1];
    if (rc != 0) close(fds[1]), *input = -1;
  }
  if (rc != 0) return fail("cannot start " + ffmpeg_ + ": " + std::strerror(rc)), -1;
  return pid;
}

std::string Recorder::wait_for(pid_t pid) {
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  forget_child(pid);
  if (got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (got == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
    return ": the file size limit (ulimit -f) stopped ffmpeg";
  std::string line = last_line(log_);
  return line.empty() ? " (ffmpeg failed)" : " (ffmpeg: " + line + ")";
}

bool Recorder::start(int width, int height) {
  width_ = width;
  height_ = height;
  std::vector<std::string> args = picture_encoder_args(format_, region_, width, height, "pipe:0", video_part_);
  // A write to an ffmpeg that has stopped fails with EPIPE instead of
  // ending corvane.
  std::signal(SIGPIPE, SIG_IGN);
  int input = -1;
  encoder_ = spawn(args, &input);
  // A pipe that holds a whole frame takes it in one write, and ffmpeg
  // reads it at once; the machine makes the next frame meanwhile.
  if (encoder_ > 0) frames_pipe_ = std::make_unique<PipeWriter>(input, 1 << 20);
  if (sound_encoder_ < 0) start_sound();
  return encoder_ > 0;
}

bool Recorder::start_sound() {
  std::signal(SIGPIPE, SIG_IGN);
  int input = -1;
  sound_encoder_ = spawn(sound_encoder_args(format_, "pipe:0", sound_part_), &input);
  // The pipe holds five seconds, so that the machine runs on while the
  // sound's ffmpeg waits for a core; a third of a second at a time wakes
  // it 3 times a second, not 50.
  if (sound_encoder_ > 0) sound_pipe_ = std::make_unique<PipeWriter>(input, 1 << 20, 64 << 10);
  return sound_encoder_ > 0;
}

void Recorder::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

void Recorder::show(std::uint64_t, const machine::TvPicture& picture) {
  if (encoder_ < 0 && !start(picture.width, picture.height)) return;
  if (picture.width != width_ || picture.height != height_)
    return fail("the TV picture changed size during the recording");
  std::string error = frames_pipe_->write(picture.rgb);
  if (!error.empty()) return fail("ffmpeg stopped taking frames (" + error + ")");
  ++frames_;
}

void Recorder::play(std::uint64_t, std::span<const std::int16_t> samples) {
  // A field's sound may come before or after its picture; each stream
  // starts with field 1. The samples go as they are, little-endian like
  // the host.
  if (!error_.empty() || finished_) return;
  if (sound_encoder_ < 0 && !start_sound()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  if (std::string error = sound_pipe_->write({bytes, samples.size_bytes()}); !error.empty())
    fail("ffmpeg stopped taking sound (" + error + ")");
}

void Recorder::remove_parts() {
  std::remove(video_part_.c_str());
  std::remove(sound_part_.c_str());
  forget_unfinished(video_part_);
  forget_unfinished(sound_part_);
}

std::string Recorder::finish() {
  if (finished_) return error_;
  finished_ = true;
  // A write error here means ffmpeg stopped, which its exit status says.
  // Both encoders finish at once.
  if (frames_pipe_) frames_pipe_->close();
  if (sound_pipe_) sound_pipe_->close();
  std::string picture = encoder_ > 0 ? wait_for(encoder_) : "";
  std::string sound = sound_encoder_ > 0 ? wait_for(sound_encoder_) : "";
  encoder_ = sound_encoder_ = -1;
  std::string encoded = picture.empty() ? sound : picture;
  if (frames_ > 0 && !encoded.empty()) {
    // Why ffmpeg stopped says more than the broken pipe the frames met.
    error_ = "ffmpeg could not write the recording " + file_ + encoded;
  }
  if (error_.empty() && frames_ > 0) {
    // Both streams are copied as they were encoded.
    std::vector<std::string> args = {"-i", video_part_, "-i", sound_part_, "-map", "0:v", "-map", "1:a", "-c", "copy"};
    if (format_ == VideoFormat::mkv)
      args.insert(args.end(), {"-f", "matroska"});
    else
      args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    // The join writes a temporary file that takes the recording's name
    // when whole: a recording cut short is no recording, and is removed
    // if the join fails or corvane is ended meanwhile.
    machine::OutputFile joined(file_);
    const std::string temporary = joined.temporary();
    if (!joined.error().empty()) error_ = "cannot write the recording " + file_ + ": " + joined.error();
    if (error_.empty()) {
      args.push_back(temporary);
      watch_unfinished(temporary);
      pid_t muxer = spawn(args, nullptr);
      if (muxer > 0) {
        if (std::string why = wait_for(muxer); !why.empty())
          error_ = "ffmpeg could not write the recording " + file_ + why;
        else if (!joined.keep())
          error_ = "cannot write the recording " + file_ + ": " + joined.error();
      }
      forget_unfinished(temporary);
    }
  }
  remove_parts();
  if (log_) std::fclose(log_), log_ = nullptr;
  return error_;
}
