// Files written under a temporary name and renamed when whole: what a
// process ended at any moment leaves, and where a link leads the file.
#include "machine/sinks/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("corvane_output_file_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
  static void put(machine::OutputFile& f, const std::string& text) {
    ASSERT_EQ(::write(f.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The names in the folder.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

// An older file of the name stays whole until the new one is: what is
// written goes to a file of another name, which a discard removes.
TEST_F(OutputFileTest, TheFinalNameHoldsTheOldFileUntilTheNewOneIsWhole) {
  write(path("out.wav"), "old");
  {
    machine::OutputFile f(path("out.wav"));
    ASSERT_EQ(f.error(), "");
    put(f, "half");
    EXPECT_EQ(read(path("out.wav")), "old");
    EXPECT_EQ(names(), (std::set<std::string>{"out.wav", fs::path(f.temporary()).filename().string()}));
    f.discard();
  }
  EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
  EXPECT_EQ(read(path("out.wav")), "old");
  machine::OutputFile f(path("out.wav"));
  put(f, "new");
  EXPECT_TRUE(f.keep()) << f.error();
  EXPECT_EQ(read(path("out.wav")), "new");
  EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

// A file whose name is a link is written at the link's target, one that
// leads to nothing yet too, and the links stay; a file already there under
// the temporary's name is neither used nor touched.
TEST_F(OutputFileTest, ALinkLeadsTheFileToItsTarget) {
  fs::create_directories(path("elsewhere"));
  fs::create_symlink("elsewhere/target.png", path("link.png"));
  fs::create_symlink(path("link.png"), path("chain.png"));
  machine::OutputFile f(path("chain.png"));
  ASSERT_EQ(f.error(), "");
  EXPECT_EQ(fs::path(f.temporary()).parent_path(), fs::path(path("elsewhere")));
  put(f, "picture");
  EXPECT_TRUE(f.keep()) << f.error();
  EXPECT_EQ(read(path("elsewhere/target.png")), "picture");
  EXPECT_TRUE(fs::is_symlink(path("link.png")) && fs::is_symlink(path("chain.png")));
  EXPECT_EQ(read(path("chain.png")), "picture");
}

TEST_F(OutputFileTest, WhatCannotBeWrittenIsSaidUnderTheGivenName) {
  fs::create_symlink(path("loop"), path("loop"));
  fs::create_directories(path("a_directory"));
  struct Case {
    std::string file, why;
  } cases[] = {
      {path("loop"), "Too many levels of symbolic links"},
      {path("a_directory"), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {path("missing/x.wav"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    machine::OutputFile f(c.file);
    EXPECT_EQ(f.error(), "cannot write " + c.file + ": " + c.why);
    EXPECT_EQ(f.fd(), -1);
    EXPECT_FALSE(f.keep());
  }
  EXPECT_EQ(names(), (std::set<std::string>{"a_directory", "loop"}));
}

}  // namespace
