// Frames written to a pipe from a thread of their own, as the recorder
// feeds ffmpeg: the reader gets every frame whole and in order, and a
// reader that stops is reported instead of blocking the machine.
#include "app/frame_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> frame(int number) {
  std::vector<std::uint8_t> bytes(300'000);  // several pipe buffers' worth
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(number * 7 + i % 251);
  return bytes;
}

TEST(FramePipe, ReaderGetsEveryFrameInOrderWhenClosed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    close(fds[0]);
  });
  std::string sent;
  {
    FramePipe pipe(fds[1], 2);
    for (int k = 0; k < 20; ++k) {
      std::vector<std::uint8_t> f = frame(k);
      ASSERT_EQ(pipe.push(f), "");
      sent.append(f.begin(), f.end());
      f.assign(f.size(), 0xee);  // the queue holds its own copy
    }
    // What is still queued is written before the pipe closes.
    EXPECT_EQ(pipe.close(), "");
  }
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST(FramePipe, AReaderThatStopsIsReported) {
  std::signal(SIGPIPE, SIG_IGN);  // as the recorder has it
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FramePipe pipe(fds[1], 2);
  std::string error;
  for (int k = 0; k < 10 && error.empty(); ++k) error = pipe.push(frame(k));
  EXPECT_NE(error.find("Broken pipe"), std::string::npos) << error;
  EXPECT_EQ(pipe.close(), error);
}

}  // namespace
