// End-to-end: -json on a Rap file, in a PBO and in a folder: the names of
// the documents, the console lines, the guards of the text output.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/pbo_format.h"
#include "golden/golden_harness.h"
#include "tools/json_reader.h"
#include "tools/json_tree_check.h"
#include "tools/lzss_compressor.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

using test::PboFile;
using test::RapFile;

Bytes smallConfig() {
  RapFile file;
  file.root().addClass("A").value("x", 1);
  return file.encode();
}

const char kSmallJson[] = "{\n\t\"A\": {\n\t\t\"x\": 1\n\t}\n}\n";

std::string shown(std::string path) {
  if (isWindowsTool(toolWithoutDictionaries())) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct JsonCase {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonFileTest : public ::testing::TestWithParam<JsonCase> {};

// With or without -s and -nc, one document named after the input; the
// sample dictionaries add nothing to it.
TEST_P(JsonFileTest, OneDocumentNamedAfterTheInput) {
  Workspace ws;
  ws.write("data/config.bin", smallConfig());
  ws.write("config.json", std::string_view("an earlier file, replaced whole"));
  std::vector<std::string> args{"data/config.bin"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  RunResult r = ws.run(args, builtTool());
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "ArmA format\nconfig.json\nNo define block\n");
  EXPECT_EQ(r.files, sorted({"config.json", "data/", "data/config.bin"}));
  EXPECT_TRUE(sameBytes(ws.read("config.json"), kSmallJson));
}

INSTANTIATE_TEST_SUITE_P(Options, JsonFileTest,
                         ::testing::Values(JsonCase{"Json", {"-json"}},
                                           JsonCase{"Separate", {"-s", "-json"}},
                                           JsonCase{"All", {"-json", "-nc", "-s", "-json"}}),
                         [](const ::testing::TestParamInfo<JsonCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(JsonFile, NeverReplacesItsInput) {
  Workspace ws;
  ws.write("config.json", smallConfig());
  RunResult r = ws.run({"config.json", "-json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.console,
            std::string(kBannerLine) + "ArmA format\nconfig.json\nCannot open output file\n");
  EXPECT_EQ(ws.read("config.json"), toString(smallConfig()));
}

// A damaged body: the document is written whole and well formed, the
// fault told with its place, and the exit code says so.
TEST(JsonFile, FaultIsToldAndTheDocumentFinished) {
  RapFile file;
  test::ClassBody& a = file.root().addClass("A");
  a.value("x", 1);
  a.raw({9});
  Workspace ws;
  ws.write("config.bin", file.encode());
  RunResult r = ws.run({"config.bin", "-json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.console, std::string(kBannerLine) +
                           "ArmA format\nconfig.json\nNo define block\n"
                           "parseClass error: Unknown entry type 9\nat byte 35 in A\n");
  EXPECT_TRUE(sameBytes(ws.read("config.json"), kSmallJson));
}

TEST(JsonFile, LookalikeOptionsAreIgnored) {
  Workspace ws;
  ws.write("config.bin", smallConfig());
  RunResult r = ws.run({"config.bin", "-JSON", "--json", "json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files, sorted({"config.bin", "config.cpp"}));
}

// In a PBO: config.bin gives config.json, every other Rap entry its name
// and .json; the rest as without -json.
TEST(JsonArchive, RapEntriesAsDocuments) {
  RapFile mission;
  mission.root().addClass("Mission").value("name", "M \xE9");
  PboFile pbo;
  pbo.add("config.bin", smallConfig());
  pbo.add("missions\\m1\\mission.sqm", mission.encode());
  pbo.add("script.sqf", "hint 1;");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  RunResult r = ws.run({"addon.pbo", "-json"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "Unpacking into addon\n" +
                           "ArmA format\nconfig.json\nNo define block\n" + "ArmA format\n" +
                           shown("missions/m1/mission.sqm.json") +
                           "\nNo define block\nscript.sqf\n" +
                           "3 files written (2 decoded), 0 not written\n");
  EXPECT_EQ(r.files, sorted({"addon.pbo", "addon/", "addon/config.json", "addon/missions/",
                             "addon/missions/m1/", "addon/missions/m1/mission.sqm.json",
                             "addon/script.sqf"}));
  EXPECT_TRUE(sameBytes(ws.read("addon/config.json"), kSmallJson));
  test::RapTree tree;
  ASSERT_TRUE(test::readRapTree(mission.encode(), &tree));
  EXPECT_EQ(test::checkJsonAgainstTree(ws.read("addon/missions/m1/mission.sqm.json"), tree), "");
}

// A compressed Rap entry is expanded first, then written as JSON like a
// stored one.
TEST(JsonArchive, CompressedRapEntryAsItsDocument) {
  PboFile pbo;
  Bytes config = smallConfig();
  pbo.add("data\\config.bin", test::compressLzss(config));
  pbo.entries.back().packingMethod = kPboCompressed;
  pbo.entries.back().originalSize = static_cast<uint32_t>(config.size());
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  RunResult r = ws.run({"addon.pbo", "-json"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "Unpacking into addon\nArmA format\n" +
                           shown("data/config.json") + "\nNo define block\n" +
                           "1 file written (1 decoded), 0 not written\n");
  EXPECT_TRUE(sameBytes(ws.read("addon/data/config.json"), kSmallJson));
}

// In a folder: each Rap file as its text would be named, with .json.
TEST(JsonFolder, RapFilesAsDocumentsBesideThemselves) {
  Workspace ws;
  ws.write("mod/a/config.bin", smallConfig());
  ws.write("mod/mission.sqm", smallConfig());
  RunResult r = ws.run({"mod", "-json"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "ArmA format\n" + shown("a/config.json") +
                           "\nNo define block\nArmA format\nmission.json\nNo define block\n" +
                           "2 files written (2 decoded), 0 not written\n");
  EXPECT_TRUE(sameBytes(ws.read("mod/a/config.json"), kSmallJson));
  EXPECT_TRUE(sameBytes(ws.read("mod/mission.json"), kSmallJson));
}

// A damaged entry's document is finished and well formed, counted once as
// written and decoded, and the run exits 1; a document never replaces a
// file of its name. So in a PBO run and in a folder run alike.
TEST(JsonRuns, DamagedEntryIsFinishedCountedOnceAndFailsTheRun) {
  RapFile broken;
  broken.root().addClass("A").raw({9});
  broken.root().value("after", 1);
  PboFile pbo;
  pbo.add("config.bin", broken.encode());
  pbo.add("note.txt", "n");
  const std::string fault = "parseClass error: Unknown entry type 9\nat byte 39 in A\n";
  struct Case {
    const char* name;
    const char* input;
    std::string console;
    const char* output;  // the damaged entry's document
  };
  const Case cases[] = {
      {"Pbo", "addon.pbo",
       std::string(kBannerLine) + "Unpacking into addon\nArmA format\nconfig.json\n" +
           "No define block\n" + fault + "note.txt\n2 files written (1 decoded), 0 not written\n",
       "addon/config.json"},
      {"Folder", "mod",
       std::string(kBannerLine) + "ArmA format\nconfig.json\nNo define block\n" + fault +
           "mission.json exists, not replaced\n1 file written (1 decoded), 1 not written\n",
       "mod/config.json"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    if (std::string(c.name) == "Pbo") {
      ws.write("addon.pbo", pbo.encode());
    } else {
      ws.write("mod/config.bin", broken.encode());
      ws.write("mod/mission.sqm", smallConfig());
      ws.write("mod/mission.json", std::string_view("kept"));
    }
    RunResult r = ws.run({c.input, "-json"});
    EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.status;
    EXPECT_EQ(r.console, c.console) << c.name;
    std::string json = ws.read(c.output);
    test::JsonValue value;
    EXPECT_EQ(test::readJson(json, &value), "") << c.name << ": " << json;
    // The class is closed where the fault stopped it; the entry after it
    // is still read.
    EXPECT_NE(json.find("\"after\": 1"), std::string::npos) << c.name << ": " << json;
    if (std::string(c.name) == "Folder") {
      EXPECT_EQ(ws.read("mod/mission.json"), "kept");
    }
  }
}

}  // namespace
}  // namespace kolvex::golden
