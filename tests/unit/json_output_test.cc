// The JSON output of a Rap file: the document exactly, well formed on every
// fault, the same on worker threads as on one, and true to the test's own
// reading of every real file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decode_driver.h"
#include "tools/json_reader.h"
#include "tools/json_tree_check.h"
#include "tools/memory_host.h"
#include "tools/rap_encoder.h"
#include "tools/rap_tree.h"

namespace kolvex {
namespace {

using test::Array;
using test::Bytes;
using test::ClassBody;
using test::RapFile;

struct JsonRun {
  bool ok = false;
  std::string console;
  std::string json;
  std::vector<std::string> names;  // every output made
  DecodeReport report;
};

// Dictionaries that would change the text: JSON must not show them.
constexpr const char* kTypes = "[scope]\n2=public\n[_BOOLEANS_]\nhasDriver=1\n";
constexpr const char* kComments = "[properties]\nscope=Who can see it\n";

JsonRun decodeJson(const Bytes& bytes, DecodeOptions options = kJsonOutput, int32_t workers = 0,
                   bool wait = false) {
  MemoryHost host(kTypes, kComments);
  host.inputs["p.bin"] = bytes;
  DecodeLimits limits;
  limits.workerThreads = workers;
  limits.parallelInputBytes = 0;
  limits.workerBodyBytes = 0;
  limits.walkWaitsForWorkers = wait;
  JsonRun run;
  run.ok = decodeFile("p.bin", options, host, limits, &run.report);
  run.console = host.consoleText;
  for (const auto& [name, text] : host.outputs) run.names.push_back(name);
  run.json = host.outputs["p.json"];
  return run;
}

// Every kind of entry, the enum table, bases, nested and empty arrays,
// duplicates, names and strings that need escapes or conversion.
RapFile everyKind() {
  RapFile file;
  file.addEnum("first", 1);
  file.addEnum("Second", -2);
  file.root().setBase("RootBase");
  file.root().value("scope", 2);
  file.root().value("hasDriver", 1);
  ClassBody& a = file.root().addClass("A", "Base");
  a.value("f", 1.0f);
  a.value("tenth", 0.1f);
  a.value("s", "say \"hi\"\n\\x");
  a.valueText("t", "\xE9t\xC3\xA9");  // Windows-1252 é, then UTF-8 é
  a.valueInt64("big", -(1ll << 40));
  a.array("arr", {1, 2.5f, "x", Array{Array{}, 3}});
  a.array("empty", {});
  a.append("more", {"y"});
  a.external("Ext");
  a.remove("Gone");
  a.addClass("Empty");
  a.value("f", -0.0f);  // a duplicate name
  return file;
}

TEST(JsonOutput, TheDocumentExactly) {
  JsonRun run = decodeJson(everyKind().encode());
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.console, "ArmA format\np.json\n");
  EXPECT_EQ(run.names, std::vector<std::string>{"p.json"});
  EXPECT_EQ(run.json,
            "{\n"
            "\t\"#enum\": {\n"
            "\t\t\"first\": 1,\n"
            "\t\t\"Second\": -2\n"
            "\t},\n"
            "\t\"#base\": \"RootBase\",\n"
            "\t\"scope\": 2,\n"
            "\t\"hasDriver\": 1,\n"
            "\t\"A\": {\n"
            "\t\t\"#base\": \"Base\",\n"
            "\t\t\"f\": 1.0,\n"
            "\t\t\"tenth\": 0.1,\n"
            "\t\t\"s\": \"say \\\"hi\\\"\\n\\\\x\",\n"
            "\t\t\"t\": \"\xC3\xA9t\xC3\xA9\",\n"
            "\t\t\"big\": -1099511627776,\n"
            "\t\t\"arr\": [1, 2.5, \"x\", [[], 3]],\n"
            "\t\t\"empty\": [],\n"
            "\t\t\"more\": {\"#append\": [\"y\"]},\n"
            "\t\t\"Ext\": {\"#extern\": true},\n"
            "\t\t\"Gone\": {\"#delete\": true},\n"
            "\t\t\"Empty\": {},\n"
            "\t\t\"f\": -0.0\n"
            "\t}\n"
            "}\n");
}

TEST(JsonOutput, SeparateRootClassesMakeOneDocumentAllTheSame) {
  Bytes bytes = everyKind().encode();
  JsonRun plain = decodeJson(bytes);
  JsonRun separate = decodeJson(bytes, kJsonOutput | kSeparateRootClasses | kNoAutoComments);
  EXPECT_EQ(separate.names, std::vector<std::string>{"p.json"});
  EXPECT_EQ(separate.console, plain.console);
  EXPECT_EQ(separate.json, plain.json);
}

TEST(JsonOutput, EmptyFileIsAnEmptyObject) {
  RapFile file;
  JsonRun run = decodeJson(file.encode());
  EXPECT_EQ(run.console, "ArmA format\np.json\nNo define block\n");
  EXPECT_EQ(run.json, "{}\n");
}

struct FaultCase {
  const char* name;
  Bytes (*bytes)();
  // The document's members after "{\n\t\"A\": {\n", up to its end.
  std::string json;
  std::string consoleTail;
};

class JsonFaultTest : public testing::TestWithParam<FaultCase> {};

// A root with class A holding x = 1 and then `broken`.
Bytes classWith(void (*broken)(ClassBody&)) {
  RapFile file;
  ClassBody& a = file.root().addClass("A");
  a.value("x", 1);
  broken(a);
  return file.encode();
}

TEST_P(JsonFaultTest, StaysWellFormed) {
  const FaultCase& c = GetParam();
  Bytes bytes = c.bytes();
  JsonRun run = decodeJson(bytes);
  // The document is finished all the same; the result tells the fault.
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.names, std::vector<std::string>{"p.json"});
  test::JsonValue value;
  EXPECT_EQ(test::readJson(run.json, &value), "") << run.json;
  EXPECT_EQ(run.json, "{\n\t\"A\": {\n" + c.json) << run.json;
  std::string head = "ArmA format\np.json\nNo define block\n";
  EXPECT_EQ(run.console, head + c.consoleTail);
  // Text and JSON tell the same faults.
  MemoryHost textHost;
  textHost.inputs["p.bin"] = bytes;
  decodeFile("p.bin", 0, textHost);
  EXPECT_EQ(textHost.consoleText, "ArmA format\np.cpp\nNo define block\n" + c.consoleTail);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JsonFaultTest,
    testing::Values(
        // Entry type 9 ends the body; the entries after it are not read.
        FaultCase{"UnknownEntryType",
                  [] {
                    return classWith([](ClassBody& a) {
                      a.raw({9});
                      a.value("after", 2);
                    });
                  },
                  "\t\t\"x\": 1\n\t}\n}\n",
                  "parseClass error: Unknown entry type 9\nat byte 35 in A\n"},
        // Value type 7 has no data: null, and the entries go on.
        FaultCase{"UnknownValueType",
                  [] {
                    return classWith([](ClassBody& a) {
                      a.raw({1, 7, 'v', 0});
                      a.value("after", 2);
                    });
                  },
                  "\t\t\"x\": 1,\n\t\t\"v\": null,\n\t\t\"after\": 2\n\t}\n}\n",
                  "parseValue error: unknown value element 7\nat byte 36 in A\n"},
        FaultCase{"UnknownElementType",
                  [] {
                    return classWith([](ClassBody& a) {
                      a.array("e", {1, test::RawElement{{9}}, 2});
                    });
                  },
                  "\t\t\"x\": 1,\n\t\t\"e\": [1, null, 2]\n\t}\n}\n",
                  "; // Error, unknown array element 9\nat byte 44 in A\n"},
        // A class whose body is the root's: entered once, then its A is
        // open already, a cycle.
        FaultCase{"Cycle", [] { return classWith([](ClassBody& a) { a.classAt("Loop", 16); }); },
                  "\t\t\"x\": 1,\n\t\t\"Loop\": {\n\t\t\t\"A\": {}\n\t\t}\n\t}\n}\n",
                  "parseClass error: Class body at offset 25 is already being read, not read "
                  "again\nat byte 25 in A/Loop/A\n"},
        // An array count that runs past the end of the file.
        FaultCase{"CutInsideAnArray",
                  [] {
                    RapFile file;
                    ClassBody& a = file.root().addClass("A");
                    a.value("x", 1);
                    a.array("e", {1, 2, 3});
                    Bytes bytes = file.encode();
                    bytes.resize(bytes.size() -
                                 6);  // the last element and a byte of the one before
                    return bytes;
                  },
                  "\t\t\"x\": 1,\n\t\t\"e\": [1, 2]\n\t}\n}\n",
                  "parseArray error: end of input, 1 elements not read\nat byte 48 in A\n"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvex

namespace kolvex {
namespace {

// Root classes with many class bodies below them, of every kind of entry:
// work for the workers.
RapFile manyBodies(int roots, int units) {
  RapFile file;
  file.addEnum("e", 3);
  for (int r = 0; r < roots; ++r) {
    ClassBody& root = file.root().addClass("Cfg" + std::to_string(r));
    for (int u = 0; u < units; ++u) {
      ClassBody& unit = root.addClass("Unit" + std::to_string(u), u > 0 ? "Unit0" : "");
      unit.value("scope", u % 3);
      unit.value("speed", 1.5f * static_cast<float>(u));
      unit.value("model", "\\path\\\"unit" + std::to_string(u) + "\".p3d");
      unit.array("hits", {1, 2.5f, "t", Array{3, Array{4.25f, "x"}}});
      unit.append("more", {u});
      ClassBody& turret = unit.addClass("Turret");
      if (u % 4 == 0) turret.addClass("Inner").valueInt64("big", 1ll << 40);
      unit.external("Other");
      if (u % 5 == 0) unit.remove("Gone");
    }
  }
  return file;
}

// Worker threads give the one-thread document byte for byte.
TEST(JsonOutputThreads, SameAsOneThread) {
  for (bool reversed : {false, true}) {
    RapFile file = manyBodies(3, 40);
    file.setReverseBodies(reversed);
    Bytes bytes = file.encode();
    JsonRun one = decodeJson(bytes);
    ASSERT_EQ(one.report.workerThreads, 0u);
    test::JsonValue value;
    ASSERT_EQ(test::readJson(one.json, &value), "");
    uint64_t fromWorkers = 0;
    for (int32_t workers : {1, 3}) {
      for (bool wait : {true, false}) {
        JsonRun many = decodeJson(bytes, kJsonOutput, workers, wait);
        EXPECT_EQ(many.report.workerThreads, static_cast<unsigned>(workers));
        fromWorkers += many.report.bodiesFromWorkers;
        EXPECT_EQ(many.console, one.console);
        EXPECT_TRUE(many.json == one.json) << workers << " workers, reversed " << reversed;
      }
    }
    EXPECT_GT(fromWorkers, 0u);  // the workers' JSON was used
  }
}

std::filesystem::path corpusDir() {
  return std::filesystem::path(KOLVEX_SHARED_DIR) / "corpus" / "real";
}

Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real files: the JSON of each shows exactly what the test's own reader
// finds in it, and is the same on worker threads.
TEST(JsonOutputCorpus, EveryRealFileAsItsTreeOnAnyThreads) {
  if (!std::filesystem::is_directory(corpusDir())) GTEST_SKIP() << "no corpus";
  int checked = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpusDir())) {
    Bytes bytes = readBytes(item.path());
    test::RapTree tree;
    if (!test::readRapTree(bytes, &tree)) continue;  // not an ArmA Rap file
    std::string name = item.path().filename().string();
    ASSERT_TRUE(tree.faults.empty()) << name << ": " << tree.faults[0];
    JsonRun one = decodeJson(bytes);
    EXPECT_TRUE(one.ok) << name;
    EXPECT_EQ(test::checkJsonAgainstTree(one.json, tree), "") << name;
    JsonRun many = decodeJson(bytes, kJsonOutput, 3);
    EXPECT_TRUE(many.json == one.json) << name << ": threads differ";
    ++checked;
  }
  EXPECT_GE(checked, 40);
}

}  // namespace
}  // namespace kolvex
