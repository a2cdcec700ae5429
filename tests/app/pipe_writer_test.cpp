// Bytes written to a pipe as the recorder feeds ffmpeg: the reader gets
// every frame whole and in order, gathered small writes included, and a
// reader that stops is reported instead of blocking the machine.
#include "app/pipe_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> frame(int number, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(number * 7 + i % 251);
  return bytes;
}

TEST(PipeWriter, ReaderGetsEveryByteInOrder) {
  struct Case {
    const char* name;
    std::size_t piece, capacity, gather;
  } cases[] = {
      // Frames larger than the pipe holds, each written at once.
      {"frames", 300'000, 64 << 10, 0},
      // Fields of sound gathered: a tail shorter than `gather` is written
      // when the pipe closes.
      {"fields", 3'840, 1 << 20, 64 << 10},
  };
  for (const Case& c : cases) {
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
      PipeWriter pipe(fds[1], c.capacity, c.gather);
      for (int k = 0; k < 21; ++k) {
        std::vector<std::uint8_t> f = frame(k, c.piece);
        ASSERT_EQ(pipe.write(f), "") << c.name;
        sent.append(f.begin(), f.end());
        f.assign(f.size(), 0xee);  // the bytes are the pipe's once written
      }
      EXPECT_EQ(pipe.close(), "") << c.name;
    }
    reader.join();
    EXPECT_EQ(received.size(), sent.size()) << c.name;
    EXPECT_TRUE(received == sent) << c.name;
  }
}

TEST(PipeWriter, AReaderThatStopsIsReported) {
  std::signal(SIGPIPE, SIG_IGN);  // as the recorder has it
  for (std::size_t gather : {0, 64 << 10}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    PipeWriter pipe(fds[1], 1 << 20, gather);
    std::string error;
    for (int k = 0; k < 10 && error.empty(); ++k) error = pipe.write(frame(k, 300'000));
    EXPECT_NE(error.find("Broken pipe"), std::string::npos) << error;
    EXPECT_EQ(pipe.write(frame(0, 10)), error) << "every write after fails alike";
    EXPECT_EQ(pipe.close(), error);
  }
}

}  // namespace
