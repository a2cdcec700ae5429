// Where a copied or moved corvane finds its host0: folder (the sound
// modules), and what it says when the player module is not there: the
// executable is copied into a scratch folder and run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string err;  // standard error
  int peak = 0;     // loudest sample of the WAV written
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("corvane_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::copy_file(CORVANE_EXE, dir_ / "bin" / "corvane");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A host folder at dir_/relative with the source tree's modules, or with
  // the sound library only.
  std::string host(const std::string& relative, bool with_player) const {
    const fs::path p = dir_ / relative;
    fs::create_directories(p);
    fs::copy_file(fs::path(CORVANE_SOURCE_HOST) / "libsd.irx", p / "libsd.irx");
    if (with_player) fs::copy_file(fs::path(CORVANE_SOURCE_HOST) / "amigamod.irx", p / "amigamod.irx");
    return p.string();
  }

  // The copied executable for 20 frames with its sound in a WAV file;
  // env is "" (CORVANE_HOST unset) or an assignment.
  Outcome run(const std::string& env, const std::string& host_option = "") const {
    const fs::path wav = dir_ / "out.wav", err = dir_ / "err.txt";
    fs::remove(wav);
    std::string command = "cd '" + dir_.string() + "' && env -u CORVANE_HOST " + env + " bin/corvane --frames 20 --wav '" +
                          wav.string() + "'" + (host_option.empty() ? "" : " --host '" + host_option + "'") +
                          " >/dev/null 2>'" + err.string() + "'";
    Outcome r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err);
    const std::string bytes = read_file(wav);
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
      const int v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | bytes[i + 1] << 8);
      r.peak = std::max(r.peak, std::abs(v));
    }
    return r;
  }
  fs::path dir_;
};

// The one line a run without the player module prints, naming the folder.
void expect_missing_line(const Outcome& r, const std::string& folder) {
  EXPECT_EQ(r.err.rfind("corvane: the IOP cannot load host0:amigamod.irx from the host folder " + folder + " (", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("--host DIR or CORVANE_HOST=DIR\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(HostFolder, FoundBesideTheExecutableThenInTheSourceTree) {
  // Nothing beside the copy: the source tree's folder still plays.
  Outcome r = run("");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(r.peak, 1000) << "the song plays";

  // A folder beside the executable comes first, even one without the player.
  const std::string beside = host("bin/host0", false);
  r = run("");
  EXPECT_EQ(r.status, 0) << "the run ends normally";
  EXPECT_EQ(r.peak, 0) << "silent";
  expect_missing_line(r, beside);

  fs::copy_file(fs::path(CORVANE_SOURCE_HOST) / "amigamod.irx", fs::path(beside) / "amigamod.irx");
  r = run("");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(r.peak, 1000) << "a moved build with host0/ beside it plays";
}

TEST_F(HostFolder, NamedByTheVariableOrTheOption) {
  host("bin/host0", false);  // beside the executable, without the player
  const std::string full = host("music", true);
  const std::string missing = (dir_ / "no-such-folder").string();
  struct Case {
    const char* name;
    std::string env, option;
    bool plays;
    std::string reported;  // the folder named in the line, when silent
  } cases[] = {
      {"variable before the folder beside", "CORVANE_HOST=" + full, "", true, ""},
      {"variable naming a missing folder", "CORVANE_HOST=" + missing, "", false, missing},
      {"option", "", full, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.env, c.option);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.plays) {
      EXPECT_GT(r.peak, 1000);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.peak, 0);
      expect_missing_line(r, c.reported);
      EXPECT_NE(r.err.find("(no such folder)"), std::string::npos) << r.err;
    }
  }
  // The option comes before the variable, and a folder it names that is
  // not there is refused before the run, as any unusable input is.
  Outcome r = run("CORVANE_HOST=" + full, missing);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "corvane: cannot use " + missing + " as the host folder (--host): No such file or directory\n");
}

}  // namespace
