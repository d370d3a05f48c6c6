// End-to-end: what a PBO run tells. Every output is counted once, as
// written or not, and the counts agree with the files on disk; failed
// writes and a closed console end that output, not the run; names from the
// archive cannot reach the terminal raw.
#include <algorithm>
#include <string>
#include <vector>

#include "golden/golden_harness.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

using test::PboFile;
using test::RapFile;

bool windowsTool() { return isWindowsTool(toolWithoutDictionaries()); }

std::string shown(std::string path) {
  if (windowsTool()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string unpackStart(const std::string& folder) {
  return std::string(kBannerLine) + "Unpacking into " + folder + "\n";
}

// No file under the workspace is a temporary of an output.
bool noTemporaries(const std::vector<std::string>& files) {
  return std::none_of(files.begin(), files.end(), [](const std::string& name) {
    return name.find(".kolvex-") != std::string::npos;
  });
}

// With -s, a root class whose name may not name a file is a file not
// written: counted, and the exit code says so.
TEST(GoldenRunOutcomes, RefusedRootClassFileIsCounted) {
  RapFile config;
  config.root().addClass("A").value("x", 1);
  config.root().addClass("..").value("y", 2);
  PboFile pbo;
  pbo.add("config.bin", config.encode());
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  RunResult r = ws.run({"addon.pbo", "-s"});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, unpackStart("addon") + "ArmA format\nconfig.cpp\nNo define block\nA.hpp\n" +
                           "Cannot create ...hpp\n" +
                           "2 files written (1 decoded), 1 not written\n");
  EXPECT_EQ(r.files,
            (std::vector<std::string>{"addon.pbo", "addon/", "addon/A.hpp", "addon/config.cpp"}));
}

// A damaged body is still decoded into its output, which is counted as
// written and decoded; only the exit code tells that the text is not the
// whole input. So in a PBO run and in a folder run alike.
TEST(GoldenRunOutcomes, DamagedEntryIsWrittenAndFailsTheRun) {
  RapFile broken;
  broken.root().addClass("A").raw({9});
  broken.root().value("after", 1);
  PboFile pbo;
  pbo.add("config.bin", broken.encode());
  pbo.add("note.txt", "n");
  const std::string fault = "parseClass error: Unknown entry type 9\nat byte 39 in A\n";
  struct Case {
    const char* name;
    const char* input;  // what the run is given
    std::string console;
    const char* output;  // the damaged entry's output
  };
  const std::string entry = "ArmA format\n" + shown("addon/config.cpp") + "\nNo define block\n" +
                            fault + shown("addon/note.txt") + "\n";
  const Case cases[] = {
      {"Pbo", "addon.pbo",
       unpackStart("addon") + "ArmA format\nconfig.cpp\nNo define block\n" + fault +
           "note.txt\n2 files written (1 decoded), 0 not written\n",
       "addon/config.cpp"},
      {"Folder", "mod",
       std::string(kBannerLine) + entry + "ArmA format\nconfig.cpp\nNo define block\n" + fault +
           "3 files written (2 decoded), 0 not written\n",
       "mod/config.cpp"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    if (std::string(c.name) == "Pbo") {
      ws.write("addon.pbo", pbo.encode());
    } else {
      ws.write("mod/config.bin", broken.encode());
      ws.write("mod/addon.pbo", pbo.encode());
    }
    RunResult r = ws.run({c.input});
    EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.status;
    EXPECT_EQ(r.console, c.console) << c.name;
    // The class is written empty and the entry after it is still read.
    std::string text = ws.read(c.output);
    EXPECT_NE(text.find("class A {\r\n\t};\r\nafter = 1;\r\n"), std::string::npos)
        << c.name << ": " << text;
  }
}

// Writes beyond the file size limit fail (SIGXFSZ at its default: the
// tool must not die of it). Each failed output is named, counted and
// leaves no temporary; the run goes on to the next entry.
TEST(GoldenRunOutcomes, FailedWritesAreNamedAndCounted) {
  if (windowsTool()) GTEST_SKIP() << "runs the tool under bash's ulimit";
  RapFile config;
  config.root().addClass("A").value("text", std::string(100000, 'x'));
  PboFile pbo;
  pbo.add("big.txt", std::string(200000, 'b'));
  pbo.add("config.bin", config.encode());
  pbo.add("small.txt", "s");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  RunResult r = ws.run({"addon.pbo"}, toolAfter("ulimit -f 64"));
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, unpackStart("addon") + "big.txt\nCannot write big.txt\n" +
                           "ArmA format\nconfig.cpp\nNo define block\n" +
                           "Cannot write output file config.cpp\nsmall.txt\n" +
                           "1 file written (0 decoded), 2 not written\n");
  EXPECT_EQ(r.files, (std::vector<std::string>{"addon.pbo", "addon/", "addon/small.txt"}));
}

// A console that is closed early (a pager quit, `| head -1`) does not end
// the run: every file is still written, none left half-made, and the exit
// code tells that the report was lost.
TEST(GoldenRunOutcomes, ClosedConsoleEndsNothingButTheReport) {
  if (windowsTool()) GTEST_SKIP() << "needs a POSIX pipe and bash";
  PboFile pbo;
  const int entries = 3000;  // far more console text than a pipe holds
  for (int i = 0; i < entries; ++i) {
    pbo.add("entry-" + std::to_string(i) + "-" + std::string(40, 'n') + ".txt", "x");
  }
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  Tool piped{{"bash", "-c", "\"$0\" \"$@\" | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
              toolWithoutDictionaries().command.back()}};
  RunResult r = ws.run({"addon.pbo"}, piped);
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.files.size(), 2u + entries);  // the PBO, its folder and every entry
  EXPECT_TRUE(noTemporaries(r.files));
}

// Names from the archive in the tool's own lines: control bytes shown as
// \x and two hex digits, never raw; an entry below a file is named whole.
TEST(GoldenRunOutcomes, NamesAreShownSafelyAndWhole) {
  PboFile pbo;
  pbo.add("a\x1B[31mb.txt", "1");
  pbo.add("x\ny\x7F.txt", "2");
  pbo.add("f", "3");
  pbo.add("f\\g.txt", "4");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  RunResult r = ws.run({"addon.pbo"});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  for (char c : r.console) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "raw byte " << int{byte};
  }
  EXPECT_NE(r.console.find("a\\x1B[31mb.txt\n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("x\\x0Ay\\x7F.txt\n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("f\nCannot create " + shown("f/g.txt") + "\n"), std::string::npos)
      << r.console;
}

}  // namespace
}  // namespace kolvex::golden
