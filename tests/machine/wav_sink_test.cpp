// WAV output: the header a player reads and the samples as written.
#include "tests/machine/run_to_end.h"
#include "machine/sinks/wav_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine.h"

namespace {

// Reads the whole file as bytes.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Little-endian. The top byte is widened to 32 unsigned bits before the shift by 24, so a byte of
// 0x80 or more does not shift into the sign bit of an int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// The four-character chunk id at `at`.
std::string id(const std::vector<std::uint8_t>& b, std::size_t at) { return {b.begin() + at, b.begin() + at + 4}; }

// The process id in the name keeps test processes that run at once from writing the same file.
std::filesystem::path temp_wav(const char* name) {
  return std::filesystem::temp_directory_path() / ("corvane_" + std::to_string(getpid()) + "_" + name + ".wav");
}

TEST(WavSink, WritesAStereo48kHzPcmFileOfWhatTheMachinePlayed) {
  const auto path = temp_wav("machine");
  {
    machine::Machine m({.region = machine::Region::ntsc});
    machine::WavSink wav(path.string());
    ASSERT_EQ(wav.error(), "");
    m.add_audio_sink(&wav);
    // Six NTSC vblanks end five fields of 800.8 frames: 4004 frames, which are 44 + 4004 * 4 =
    // 16060 bytes of file.
    run_to_end(m, [&] { m.advance_vblanks(6); });  // 5 fields of 800.8 frames
    EXPECT_EQ(wav.frames(), 4004u);
    EXPECT_TRUE(wav.close()) << wav.error();
  }
  std::vector<std::uint8_t> b = read_file(path);
  ASSERT_EQ(b.size(), 44u + 4004 * 4);
  EXPECT_EQ(id(b, 0), "RIFF");
  // The RIFF size counts everything after its own eight bytes of id and size.
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(id(b, 8), "WAVE");
  EXPECT_EQ(id(b, 12), "fmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1) << "PCM";
  EXPECT_EQ(le16(b, 22), 2) << "channels";
  EXPECT_EQ(le32(b, 24), 48000u);
  // 48000 frames a second of 4 bytes each, 192000.
  EXPECT_EQ(le32(b, 28), 48000u * 4) << "bytes per second";
  EXPECT_EQ(le16(b, 32), 4) << "bytes per frame";
  EXPECT_EQ(le16(b, 34), 16) << "bits per sample";
  EXPECT_EQ(id(b, 36), "data");
  EXPECT_EQ(le32(b, 40), 4004u * 4);
  std::filesystem::remove(path);
}

TEST(WavSink, SamplesAreLittleEndianLeftThenRight) {
  const auto path = temp_wav("samples");
  {
    machine::WavSink wav(path.string());
    const std::int16_t a[] = {1, -2, 0x1234, -32768};
    const std::int16_t c[] = {32767, 0};
    wav.play(1, a);
    wav.play(2, c);
  }  // closed by the destructor
  std::vector<std::uint8_t> b = read_file(path);
  // Each sample is two bytes, low byte first: -2 is fe ff, -32768 is 00 80, 32767 is ff 7f. The
  // two calls append in order: `a` is two frames and `c` one.
  const std::vector<std::uint8_t> data = {0x01, 0x00, 0xfe, 0xff, 0x34, 0x12, 0x00, 0x80, 0xff, 0x7f, 0x00, 0x00};
  ASSERT_EQ(b.size(), 44 + data.size());
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.end()), data);
  EXPECT_EQ(le32(b, 40), data.size());
  // 36 is the header's 44 bytes less the eight in front of the RIFF size: 36 + 12 = 48.
  EXPECT_EQ(le32(b, 4), 36 + data.size());
  std::filesystem::remove(path);
}

TEST(WavSink, ReportsAFileThatCannotBeWritten) {
  machine::WavSink nowhere("/proc/corvane-cannot-write-here.wav");
  EXPECT_NE(nowhere.error().find("cannot write the sound /proc/corvane-cannot-write-here.wav"), std::string::npos)
      << nowhere.error();
  EXPECT_FALSE(nowhere.close());

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
  machine::WavSink full("/dev/full");
  std::vector<std::int16_t> field(2 * 960, 7);
  // 100 fields of 960 frames are 384000 bytes of samples for a device that has no room.
  for (int i = 0; i < 100; ++i) full.play(1, field);
  EXPECT_FALSE(full.close()) << "a disk that is full is not a written file";
  EXPECT_NE(full.error().find("/dev/full"), std::string::npos) << full.error();
}

// The process may end at any moment (a second Ctrl-C): the file on disk,
// under its temporary name until it is closed, is a valid WAV of the
// fields written so far; the WAV's own name holds nothing before it is
// whole.
TEST(WavSink, TheHeaderIsTrueBeforeTheFileIsClosed) {
  // TempDir already ends with a path separator, so the name is joined on directly.
  const std::string path = ::testing::TempDir() + "corvane_unclosed_" + std::to_string(getpid()) + ".wav";
  machine::WavSink wav(path);
  const std::string temporary = wav.temporary();
  ASSERT_NE(temporary, "");
  EXPECT_NE(temporary, path);
  std::vector<std::int16_t> field(2 * 960, 7);
  for (int fields = 1; fields <= 3; ++fields) {
    wav.play(1, field);
    std::vector<std::uint8_t> b = read_file(temporary);
    // The header is rewritten with each field: after two fields the data size is 7680 and the RIFF
    // size 7716.
    ASSERT_EQ(b.size(), 44u + fields * 960 * 4);
    EXPECT_EQ(le32(b, 40), fields * 960u * 4) << "data size after " << fields << " fields";
    EXPECT_EQ(le32(b, 4), 36 + fields * 960u * 4) << "RIFF size after " << fields << " fields";
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_TRUE(wav.close());
  // Closing moves the file to its own name, and the temporary name is gone.
  EXPECT_EQ(read_file(path).size(), 44u + 3 * 960 * 4);
  EXPECT_FALSE(std::filesystem::exists(temporary));
  std::filesystem::remove(path);
}

// A FIFO would block the open until a reader comes, and cannot hold a
// header: it is refused at once, and so is a device.
TEST(WavSink, OnlyARegularFileIsWritten) {
  const std::string fifo = ::testing::TempDir() + "corvane_fifo_" + std::to_string(getpid());
  // 0600 lets only the owner read and write the FIFO.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  machine::WavSink to_fifo(fifo);
  EXPECT_NE(to_fifo.error().find("not a regular file"), std::string::npos) << to_fifo.error();
  std::filesystem::remove(fifo);
  // /dev/null is a character device, not a regular file.
  machine::WavSink to_device("/dev/null");
  EXPECT_NE(to_device.error().find("not a regular file"), std::string::npos) << to_device.error();
}

}  // namespace
