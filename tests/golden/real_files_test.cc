// End-to-end on real Rap files (the shared corpus, when it is present):
// the real binary decodes every one with exit code 0 and no error line,
// writes only its outputs, with CR LF line ends in the main output; with
// "-s" and the sample dictionaries, the root class files it announces are
// the ones it leaves. The files are read where they lie, never copied into
// the project.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden/golden_harness.h"

namespace kolvex::golden {
namespace {

namespace fs = std::filesystem;

fs::path corpusDirectory() { return fs::path(KOLVEX_SHARED_DIR) / "corpus" / "real"; }

std::vector<std::string> corpusFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpusDirectory(), error)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "MANIFEST.tsv" && name.rfind("README", 0) != 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");  // one case, which says it was skipped
  return names;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The main output's name for a plain file name: the extension replaced.
std::string outputFor(const std::string& name) {
  size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".cpp";
}

bool everyLineEndIsCrLf(const std::string& text) {
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') return false;
  }
  return true;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class RealFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RealFileTest, DecodesCleanly) {
  const std::string& name = GetParam();
  if (name.empty()) GTEST_SKIP() << "real-file tier skipped: no folder " << corpusDirectory();
  const std::string input = (corpusDirectory() / name).string();
  const std::string output = outputFor(name);
  std::string head = std::string(kBannerLine) + "ArmA format\n" + output + "\n";

  Workspace plain;
  RunResult r = plain.run({input});
  ASSERT_EQ(r.exitCode, 0) << r.status << "\n" << r.console;
  EXPECT_TRUE(r.console == head || r.console == head + "No define block\n") << r.console;
  EXPECT_EQ(r.files, std::vector<std::string>{output});
  std::string text = plain.read(output);
  // An empty root body (CfgConvert writes such files) leaves an empty output.
  if (!text.empty()) {
    EXPECT_TRUE(isPreambleTimeLine(text.substr(0, text.find('\n') + 1), name));
  }
  EXPECT_TRUE(everyLineEndIsCrLf(text));

  Workspace separate;
  const std::string source = std::string(KOLVEX_SOURCE_DIR) + "/data/";
  const Tool& tool =
      toolWith({readText(source + "rapTypes.txt"), readText(source + "rapComments.txt")});
  RunResult s = separate.run({input, "-s"}, tool);
  ASSERT_EQ(s.exitCode, 0) << s.status << "\n" << s.console;
  ASSERT_EQ(s.console.substr(0, head.size()), head);
  std::vector<std::string> announced = lines(s.console.substr(head.size()));
  if (!announced.empty() && announced.front() == "No define block")
    announced.erase(announced.begin());
  std::sort(announced.begin(), announced.end());
  announced.erase(std::unique(announced.begin(), announced.end()), announced.end());
  std::vector<std::string> left = s.files;
  left.erase(std::remove(left.begin(), left.end(), output), left.end());
  EXPECT_EQ(announced, left) << "the console's root class files and the files left differ";
  EXPECT_TRUE(everyLineEndIsCrLf(separate.read(output)));
}

INSTANTIATE_TEST_SUITE_P(Golden, RealFileTest, ::testing::ValuesIn(corpusFiles()), corpusCaseName);

}  // namespace
}  // namespace kolvex::golden
