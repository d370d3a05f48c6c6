// End-to-end: --help and --version, and the listing of a PBO, whose JSON
// form leaves standard output to the document alone.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/pbo_format.h"
#include "golden/golden_harness.h"
#include "tools/json_reader.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

// Runs the tool as a separate process in fresh workspaces and checks its exit code together with
// the console text or the files left behind. Inputs are built in memory with RapFile and PboFile,
// except in the last test, which copies PBOs from the shared corpus. HelpCase feeds the
// parameterised help test, one argument list per case. Expected console texts start with
// kBannerLine, but a JSON listing moves that line to standard error.
struct HelpCase {
  const char* name;
  std::vector<std::string> args;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// The workspace stays empty, so the first argument names no file and is taken as a help word. The
// arguments after it must change nothing, since all cases share one golden file.
TEST_P(HelpTest, PrintsTheUsageAndMoreWithoutAFileOfThatName) {
  Workspace ws;
  RunResult r = ws.run(GetParam().args);
  EXPECT_EQ(r.exitCode, 0) << r.status;
  // An ASSERT, because the substr(kBannerLine.size()) that follows throws when the console is
  // shorter than the banner.
  ASSERT_EQ(r.console.substr(0, kBannerLine.size()), kBannerLine);
  EXPECT_TRUE(matchesGolden("help.console.txt", r.console.substr(kBannerLine.size()), false));
  EXPECT_EQ(r.files, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Arguments, HelpTest,
                         ::testing::Values(HelpCase{"Long", {"--help", "-s"}},
                                           // The banner stays on standard output.
                                           HelpCase{"Short", {"-h", "-list", "-json"}},
                                           HelpCase{"Windows", {"/?"}}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Version, NamesTheVersionAndTheBuild) {
  Workspace ws;
  RunResult r = ws.run({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  std::string head = std::string(kBannerLine) + "Kolvex 1.05\n";
  ASSERT_EQ(r.console.substr(0, head.size()), head);
  std::string build = r.console.substr(head.size());
  // One more line: the system, the compiler, the build type.
  EXPECT_NE(build.find(", "), std::string::npos) << build;
  // The first line feed must also be the last character, so exactly one line follows the head.
  // Empty text would pass here, as npos equals size() - 1 wrapped around, but the check for ", "
  // before it fails on that.
  EXPECT_EQ(build.find('\n'), build.size() - 1) << build;
}

// A file of that name is decoded as any other.
TEST(HelpWords, AFileOfThatNameIsDecoded) {
  for (const char* name : {"--help", "-h", "--version"}) {
    Workspace ws;
    test::RapFile file;
    file.root().value("x", 1);
    ws.write(name, file.encode());
    RunResult r = ws.run({name});
    EXPECT_EQ(r.exitCode, 0) << name << " " << r.status;
    // The whole input name is kept and .cpp appended: --help gives --help.cpp.
    EXPECT_EQ(r.console,
              std::string(kBannerLine) + "ArmA format\n" + name + ".cpp\nNo define block\n");
    EXPECT_TRUE(ws.exists(std::string(name) + ".cpp")) << name;
  }
}

// Options only count from the second argument on, exactly as written.
TEST(ListOption, OnlyAsWrittenAfterThePath) {
  test::PboFile pbo;
  pbo.add("a.txt", "A");
  for (const char* lookalike : {"-LIST", "--list", "-list "}) {
    Workspace ws;
    ws.write("x.pbo", pbo.encode());
    RunResult r = ws.run({"x.pbo", lookalike});
    EXPECT_EQ(r.exitCode, 0) << lookalike;
    // Only unpacking creates this file; a listing would leave x.pbo alone in the directory.
    EXPECT_TRUE(ws.exists("x/a.txt")) << lookalike << ": unpacked as without it";
  }
  Workspace ws;
  ws.write("x.pbo", pbo.encode());
  // In first place -list is taken as the input path, and no file has that name.
  RunResult first = ws.run({"-list", "x.pbo"});
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_EQ(first.console, std::string(kBannerLine) + "Can't open source file\n");
}

TEST(ListOption, JsonAloneOnStandardOutput) {
  Workspace ws;
  test::PboFile pbo;
  // Without the trailer the listing has no checksum to test and reports "none".
  pbo.trailer = false;
  pbo.add("config.bin", "C");
  ws.write("x.pbo", pbo.encode());
  RunResult r = ws.run({"x.pbo", "-list", "-json"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  // The offset is the header's length: 11 bytes for the name with its zero and 20 for five 32-bit
  // fields, then 21 for the closing entry with an empty name, so 31 + 21 = 52.
  EXPECT_EQ(r.console,
            "{\n  \"properties\": [],\n  \"entries\": [\n    {\"name\": \"config.bin\", "
            "\"method\": \"stored\", \"size\": 1, \"originalSize\": 0, \"timestamp\": 0, "
            "\"offset\": 52}\n  ],\n  \"checksum\": \"none\"\n}\n");
  // Wine may add lines of its own to standard error; Windows ends its
  // lines with CR LF.
  EXPECT_NE(normalizeLineEnds(r.errors).find(kBannerLine), std::string::npos) << r.errors;
  EXPECT_EQ(ws.listFiles(), std::vector<std::string>{"x.pbo"});
}

TEST(ListOption, RefusesWhatIsNoPbo) {
  Workspace ws;
  test::RapFile file;
  file.root().value("x", 1);
  ws.write("config.bin", file.encode());
  ws.write("folder/a.txt", std::string_view("a"));
  for (const char* input : {"config.bin", "folder"}) {
    RunResult r = ws.run({input, "-list"});
    EXPECT_EQ(r.exitCode, 1) << input;
    EXPECT_EQ(r.console, std::string(kBannerLine) + "-list lists PBO archives only: " + input +
                             " is not one\n");
  }
  // Checked once after both runs, which share the workspace: neither may have written anything.
  EXPECT_EQ(ws.listFiles(), (std::vector<std::string>{"config.bin", "folder/", "folder/a.txt"}));
}

// The real PBOs: a document the strict reader takes, every entry of the
// header list in it, and the closing checksum found sound.
TEST(ListOption, RealPbosListedWithTheirChecksum) {
  std::filesystem::path dir = std::filesystem::path(KOLVEX_SHARED_DIR) / "corpus" / "pbo";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int listed = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    if (item.path().extension() != ".pbo") continue;
    std::ifstream in(item.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PboArchive archive;
    ASSERT_TRUE(readPbo(bytes, &archive)) << item.path();
    Workspace ws;
    ws.write("x.pbo", bytes);
    RunResult r = ws.run({"x.pbo", "-list", "-json"});
    EXPECT_EQ(r.exitCode, 0) << item.path();
    test::JsonValue doc;
    ASSERT_EQ(test::readJson(r.console, &doc), "") << item.path();
    // Must stop the test on failure, since members 1 and 2 are indexed next.
    ASSERT_EQ(doc.members.size(), 3u);
    EXPECT_EQ(doc.members[1].first, "entries");
    EXPECT_EQ(doc.members[1].second.elements.size(), archive.entries.size());
    EXPECT_EQ(doc.members[2].second.text, "ok") << item.path();
    ++listed;
  }
  // Guards against a loop that passes by finding nothing; adding or removing a corpus PBO means
  // changing this count.
  EXPECT_EQ(listed, 2);
}

}  // namespace
}  // namespace kolvex::golden
