// What the program may write as numbers, checked on its sources: the
// console build has no double precision (our runtime has no soft double),
// and its compiler rounds an inexact float literal toward zero where the
// host rounds to nearest, so every float literal must be exact (inexact
// constants are written as bit patterns).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program's folders (the host's own code lives elsewhere).
const char* const kProgramFolders[] = {"program/demo", "program/vu0math", "program/gs", "program/texture", "program/sif",
                                       "program/iop", "program/assets", "kernel", "kernel/console"};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Comments, strings and character literals become spaces (newlines kept).
std::string code_only(const std::string& s) {
  std::string out = s;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t end = i + 1;
    if (s.compare(i, 2, "//") == 0) {
      end = s.find('\n', i);
      if (end == std::string::npos) end = s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
    } else if (s[i] == '"' || (s[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(s[i - 1]))))) {
      const char quote = s[i];
      for (end = i + 1; end < s.size() && s[end] != quote; ++end)
        if (s[end] == '\\') ++end;
      ++end;
    } else {
      i = end;
      continue;
    }
    for (std::size_t k = i; k < end && k < s.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
    i = end;
  }
  return out;
}

struct Finding {
  std::string where, what;
};

// Floating literals and the double type in one source.
std::vector<Finding> check(const fs::path& path) {
  std::vector<Finding> found;
  const std::string code = code_only(read(path));
  int line = 1;
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\n') {
      ++line;
      continue;
    }
    const std::string where = path.string() + ":" + std::to_string(line);
    if (ident(code[i]) && (i == 0 || !ident(code[i - 1])) && !std::isdigit(static_cast<unsigned char>(code[i]))) {
      std::size_t end = i;
      while (end < code.size() && ident(code[end])) ++end;
      if (code.compare(i, end - i, "double") == 0) found.push_back({where, "double"});
      i = end - 1;
      continue;
    }
    // A preprocessing number: a digit (or a point and a digit), then
    // letters, digits, points, separators and signed exponents.
    const bool starts = std::isdigit(static_cast<unsigned char>(code[i])) ||
                        (code[i] == '.' && i + 1 < code.size() && std::isdigit(static_cast<unsigned char>(code[i + 1])));
    if (!starts || (i > 0 && ident(code[i - 1]))) continue;
    std::size_t end = i + 1;
    while (end < code.size() && (ident(code[end]) || code[end] == '.' || code[end] == '\'' ||
                                 ((code[end] == '+' || code[end] == '-') && (code[end - 1] == 'e' || code[end - 1] == 'E'))))
      ++end;
    std::string number = code.substr(i, end - i);
    i = end - 1;
    std::erase(number, '\'');
    const bool hex = number.size() > 1 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
    if (hex || (number.find('.') == std::string::npos && number.find_first_of("eE") == std::string::npos)) continue;
    const char suffix = number.back();
    if (suffix != 'f' && suffix != 'F') {
      found.push_back({where, number + " (a double literal)"});
      continue;
    }
    const std::string digits = number.substr(0, number.size() - 1);
    if (static_cast<long double>(std::strtof(digits.c_str(), nullptr)) != std::strtold(digits.c_str(), nullptr))
      found.push_back({where, number + " (not exact in single precision)"});
  }
  return found;
}

std::vector<Finding> check_program() {
  std::vector<Finding> found;
  for (const char* folder : kProgramFolders)
    for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_SOURCE_DIR) / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      for (Finding& f : check(entry.path())) found.push_back(std::move(f));
    }
  return found;
}

TEST(ProgramNumbers, FloatLiteralsAreExactAndNothingIsDouble) {
  const std::vector<Finding> found = check_program();
  for (const Finding& f : found) ADD_FAILURE() << f.where << ": " << f.what;
  EXPECT_TRUE(found.empty());
}

// The scan itself, on a fixture with one of each fault and the forms that
// are fine.
TEST(ProgramNumbers, TheScanFindsInexactFloatsAndDoubles) {
  const fs::path fixture = fs::temp_directory_path() / "corvane_program_numbers_fixture.cpp";
  std::ofstream(fixture) << "constexpr float spin = -3.14f;      // inexact\n"
                            "float half = 0.5f, big = 1e10f, hex = 0x1e5;  // fine\n"
                            "auto scale = x * 16.0;              // a double\n"
                            "double wide;  /* 2.5 in a comment, \"1.1f\" too */\n"
                            "const char* s = \"0.1f\"; int n = 1'000;\n";
  const std::vector<Finding> found = check(fixture);
  fs::remove(fixture);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NE(found[0].what.find("3.14f"), std::string::npos);
  EXPECT_NE(found[1].what.find("16.0"), std::string::npos);
  EXPECT_EQ(found[2].what, "double");
}

}  // namespace
