// A file written under a temporary name beside its final one and renamed
// to it only when whole: a process ended at any moment (SIGKILL, a power
// cut) leaves no part of a file under the name the user chose, and an
// older file of that name stays as it was until it is replaced.
//
// The final name must be a regular file or not exist yet (a FIFO would
// block, a device cannot be replaced). A name that is a symbolic link is
// written at its target, so the link stays. The temporary file is made
// new (O_EXCL), never opened through anything already there, and named
// after the final one: NAME.PID-N.part.
#pragma once
#include <cstdio>
#include <string>

namespace machine {

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless it was kept
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Open for writing while error() is empty; -1 otherwise.
  int fd() const { return fd_; }
  // The name the bytes go to while the file is written.
  const std::string& temporary() const { return temporary_; }
  // Where keep() puts it: the final name, its links followed.
  const std::string& destination() const { return destination_; }
  // "cannot write PATH: why", PATH as given; empty while all is well.
  const std::string& error() const { return error_; }
  // The reason alone, for a caller that names the file its own way.
  const std::string& why() const { return why_; }

  // A stdio stream over the file for writers that want one (on a copy of
  // fd(), so keep() still closes its own): the caller closes it, before
  // keep(), and a failed fclose means the bytes did not all arrive. Null,
  // with error() set and the file discarded, when none can be made.
  std::FILE* stream(const char* mode);
  // Closes the file and gives it its final name. False, with error() set
  // and the temporary file removed, when either fails.
  bool keep();
  // Closes the file and removes it.
  void discard();

 private:
  bool fail(const std::string& why);

  std::string path_, destination_, temporary_, error_, why_;
  int fd_ = -1;
};

}  // namespace machine
