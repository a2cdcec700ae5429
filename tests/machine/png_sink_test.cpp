// PNG output: the frames a sink writes and the header a viewer reads.
#include "machine/sinks/png_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

TEST(PngSink, WritesTheChosenFramesOrAll) {
  // Built with no frame list, the sink wants any frame number, 7 here.
  EXPECT_TRUE(machine::PngSink("unused").wants(7)) << "no list: every frame";
  auto dir = std::filesystem::path(testing::TempDir()) / "gs_png_sink";
  std::filesystem::remove_all(dir);
  // With a list holding only 2, frame 1 is refused and frame 2 is written.
  machine::PngSink sink(dir.string(), {2});
  EXPECT_FALSE(sink.wants(1));
  ASSERT_TRUE(sink.wants(2));
  machine::TvPicture picture;
  picture.resize(640, 512);
  sink.show(2, picture);
  EXPECT_EQ(sink.error(), "");
  // The file is named with the frame number padded to five digits.
  std::ifstream f(dir / "frame_00002.png", std::ios::binary);
  std::vector<unsigned char> head(24);
  ASSERT_TRUE(f.read(reinterpret_cast<char*>(head.data()), 24));
  EXPECT_EQ(std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  // The IHDR chunk follows the 8-byte signature, its length and its type, so the big-endian width
  // sits at bytes 16 to 19 and the height at 20 to 23; only the two low bytes are compared.
  EXPECT_EQ(head[18] << 8 | head[19], 640);  // IHDR width
  EXPECT_EQ(head[22] << 8 | head[23], 512);  // IHDR height
}

}  // namespace
