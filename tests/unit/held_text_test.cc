// The main output's text beyond what is held in memory waits in a scratch
// file: the finished file is the same whatever the amount held and however
// the workers share the work. And what a failed or stopped decode leaves:
// every earlier output as it was.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "decoder/decode_driver.h"
#include "tools/memory_host.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

using test::Array;
using test::Bytes;
using test::ClassBody;
using test::RapFile;

constexpr const char* kTypes =
    "[scope]\n0=private\n1=protected\n2=public\n[_BOOLEANS_]\nhasDriver=1\n";

// Root classes of units, with strings whose CR and LF fall anywhere, so
// that slices of the text end between a CR and its LF.
Bytes unitsConfig(int roots = 4) {
  RapFile file;
  for (int r = 0; r < roots; ++r) {
    ClassBody& root = file.root().addClass("Cfg" + std::to_string(r));
    for (int u = 0; u < 150; ++u) {
      ClassBody& unit = root.addClass("Unit" + std::to_string(u), u > 0 ? "Unit0" : "");
      unit.value("scope", u % 3);
      unit.value("hasDriver", u % 2);
      unit.value("crlf", std::string(static_cast<size_t>(u), 'x') + "\r\n\n\r");
      unit.array("hits", {1, 2.5f, "text", Array{3, Array{4.25f, "x"}}});
      unit.addClass("Turret").value("gunnerType", "Soldier");
    }
  }
  file.root().value("after", 1);
  file.addEnum("first", 1);
  return file.encode();
}

struct Decoded {
  bool ok = false;
  std::string console;
  std::string output;
  int scratchFilesMade = 0;
  int scratchFilesLive = 0;
  uint64_t bodiesFromWorkers = 0;
};

Decoded decodeHeld(const Bytes& bytes, uint64_t held, int32_t workers, bool walkWaits = false) {
  MemoryHost host(kTypes);
  host.inputs["x.bin"] = bytes;
  DecodeLimits limits;
  limits.heldTextBytes = held;
  limits.workerThreads = workers;
  limits.parallelInputBytes = 0;
  limits.workerBodyBytes = 0;  // workers get every body, small as they are
  limits.walkWaitsForWorkers = walkWaits;
  Decoded run;
  DecodeReport report;
  run.ok = decodeFile("x.bin", 0, host, limits, &report);
  run.bodiesFromWorkers = report.bodiesFromWorkers;
  run.console = host.consoleText;
  run.output = host.outputs["x.cpp"];
  run.scratchFilesMade = host.scratchFilesMade;
  run.scratchFilesLive = host.scratchFilesLive;
  return run;
}

TEST(HeldTextTest, SpilledTextGivesTheSameFile) {
  // With workers, what their window holds counts against what may be held
  // as the walk's text does (their buffers start at 64 KB): 2 MB let them
  // decode every body, and the text spills once it passes 2 MB with what
  // the window holds. There the walk waits for the workers, so that a
  // loaded machine cannot let it decode every body itself before they
  // start; with 1 byte held they race it.
  struct Case {
    int roots;
    int32_t workers;
    uint64_t held;
  };
  const Case cases[] = {{4, 0, 0},     {4, 0, 1},  {4, 0, 4096},
                        {4, 0, 20000}, {40, 3, 1}, {60, 3, 2 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roots) + " roots, " + std::to_string(c.workers) + " workers, " +
                 std::to_string(c.held) + " bytes held");
    Bytes bytes = unitsConfig(c.roots);
    Decoded whole = decodeHeld(bytes, UINT64_MAX, 0);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.scratchFilesMade, 0);
    ASSERT_GT(whole.output.size(), c.held + 20000);  // more than may be held
    bool walkWaits = c.workers > 0 && c.held > (1 << 20);
    Decoded spilled = decodeHeld(bytes, c.held, c.workers, walkWaits);
    EXPECT_TRUE(spilled.ok);
    EXPECT_EQ(spilled.console, whole.console);
    EXPECT_TRUE(spilled.output == whole.output) << "outputs differ";
    EXPECT_EQ(spilled.scratchFilesMade, 1);
    EXPECT_EQ(spilled.scratchFilesLive, 0);
    if (walkWaits) {
      EXPECT_GT(spilled.bodiesFromWorkers, 0u);
    }
  }
}

// What the window no longer holds is the walk's to hold: a text that fits
// the bound whole is not spilled for the room the workers might have
// wanted, while they run and once they are done.
TEST(HeldTextTest, TextWithinTheBoundIsNotSpilledBesideWorkers) {
  Bytes bytes = unitsConfig(40);
  Decoded whole = decodeHeld(bytes, UINT64_MAX, 0);
  ASSERT_TRUE(whole.ok);
  for (bool walkWaits : {false, true}) {
    SCOPED_TRACE(walkWaits);
    Decoded held = decodeHeld(bytes, whole.output.size() + (64 << 10), 3, walkWaits);
    EXPECT_TRUE(held.ok);
    EXPECT_TRUE(held.output == whole.output) << "outputs differ";
    EXPECT_EQ(held.scratchFilesMade, 0);
  }
}

TEST(HeldTextTest, NoScratchFileFailsTheOutputAndKeepsTheEarlierOne) {
  MemoryHost host;
  host.inputs["x.bin"] = unitsConfig();
  host.outputs["x.cpp"] = "earlier";
  host.scratchFiles = false;
  DecodeLimits limits;
  limits.heldTextBytes = 1000;
  EXPECT_FALSE(decodeFile("x.bin", 0, host, limits));
  EXPECT_EQ(host.consoleText, "ArmA format\nx.cpp\nCannot write output file\n");
  EXPECT_EQ(host.outputs["x.cpp"], "earlier");
}

TEST(HeldTextTest, FailedWritesKeepTheEarlierFiles) {
  RapFile file;
  file.root().addClass("A").value("v", 1);
  file.root().addClass("B").value("v", 2);
  for (const char* failing : {"x.cpp", "A.hpp"}) {
    SCOPED_TRACE(failing);
    MemoryHost host;
    host.inputs["x.bin"] = file.encode();
    host.outputs = {{"x.cpp", "earlier x"}, {"A.hpp", "earlier A"}, {"B.hpp", "earlier B"}};
    host.failingOutputs.insert(failing);
    EXPECT_FALSE(decodeFile("x.bin", kSeparateRootClasses, host));
    EXPECT_EQ(host.outputs[failing], std::string("earlier ") + failing[0]);
    // The others were written whole and replaced theirs.
    EXPECT_EQ(host.outputs["B.hpp"].rfind("// Generated by", 0), 0u);
  }
}

// A host that runs out of memory when it is asked for `failing`: a scratch
// file ("" for any) or an output of that name.
class ExhaustedHost : public MemoryHost {
 public:
  explicit ExhaustedHost(std::string failing) : failing_(std::move(failing)) {}
  std::unique_ptr<platform::ScratchFile> createScratch(const std::string&) override {
    if (failing_.empty()) throw std::bad_alloc();
    return MemoryHost::createScratch("");
  }
  std::unique_ptr<ByteSink> createOutput(const std::string& name) override {
    if (name == failing_) throw std::bad_alloc();
    return MemoryHost::createOutput(name);
  }

 private:
  std::string failing_;
};

TEST(HeldTextTest, RunningOutOfMemoryStopsTheDecodeAndReplacesNothingUnfinished) {
  struct Case {
    const char* failing;
    DecodeOptions options;
    int32_t workers;
    const char* console;
    bool hppReplaced;  // A.hpp was finished before memory ran out
  };
  const Case cases[] = {
      {"", 0, 0, "ArmA format\nx.cpp\nOut of memory, decode stopped\n", false},
      {"", 0, 3, "ArmA format\nx.cpp\nOut of memory, decode stopped\n", false},
      {"Cfg1.hpp", kSeparateRootClasses, 3,
       "ArmA format\nx.cpp\nCfg0.hpp\nOut of memory, decode stopped\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " " + std::to_string(c.workers));
    ExhaustedHost host(c.failing);
    host.inputs["x.bin"] = unitsConfig();
    host.outputs = {{"x.cpp", "earlier x"}, {"Cfg0.hpp", "earlier 0"}};
    DecodeLimits limits;
    limits.heldTextBytes = 1000;
    limits.workerThreads = c.workers;
    limits.parallelInputBytes = 0;
    EXPECT_FALSE(decodeFile("x.bin", c.options, host, limits));
    EXPECT_EQ(host.consoleText, c.console);
    EXPECT_EQ(host.outputs["x.cpp"], "earlier x");
    EXPECT_EQ(host.outputs["Cfg0.hpp"] != "earlier 0", c.hppReplaced);
    EXPECT_EQ(host.outputs.count("Cfg1.hpp"), 0u);
    EXPECT_EQ(host.scratchFilesLive, 0);
  }
}

}  // namespace
}  // namespace kolvex
