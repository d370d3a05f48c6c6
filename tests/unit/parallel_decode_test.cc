// Decoding with worker threads must give, byte for byte, what one thread
// gives: every output, every console line in its order, the type defines in
// the order of first use, and the result. The cases are the ones where a
// body decoded on its own could differ from the body met by the walk: it
// leads back to an ancestor, the budget runs out within it, it writes
// console lines, it is shared, it goes to a root class file or cannot, and
// the real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decoder/decode_driver.h"
#include "tools/memory_host.h"
#include "decoder/subtree_pool.h"
#include "decoder/thread_policy.h"
#include "frontend/input_kind.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

using test::Array;
using test::Bytes;
using test::ClassBody;
using test::RapFile;

constexpr const char* kTypes =
    "[scope]\n0=private\n1=protected\n2=public\n"
    "[side]\n0=EAST\n1=WEST\n"
    "[_BOOLEANS_]\nhasDriver=1\n"
    "[_SOUND_]\nsoundEngine=1\n";
constexpr const char* kComments =
    "[properties]\nscope=Who can see it\n[classes]\nTurret=A turret\n[arrays]\nhits=Hit points\n";

struct Outcome {
  bool ok = false;
  std::string console;
  std::map<std::string, std::string> outputs;
  DecodeReport report;
};

// The most bodies the decode lists as jobs for `bytes`.
size_t mostJobs(const Bytes& bytes) { return threadPolicy(bytes.size(), 2).mostJobs; }

// What the runs of expectSameAsOneThread did with the workers' bodies.
struct Tally {
  uint64_t fromWorkers = 0;
  uint64_t decodedAgain = 0;
};

Outcome decodeWith(const Bytes& bytes, DecodeOptions options, int32_t workers, DecodeLimits limits,
                   MemoryHost* host = nullptr) {
  MemoryHost own(kTypes, kComments);
  if (host == nullptr) host = &own;
  host->inputs["p.bin"] = bytes;
  limits.workerThreads = workers;
  limits.parallelInputBytes = 0;
  // Every body is a job, unless the test asks for runs of small classes:
  // those are made of classes smaller than workerBodyBytes.
  if (limits.jobRunBytes == ThreadLimits().jobRunBytes) limits.workerBodyBytes = 0;
  Outcome run;
  run.ok = decodeFile("p.bin", options, *host, limits, &run.report);
  run.console = host->consoleText;
  run.outputs = host->outputs;
  return run;
}

// Decodes on one thread and with 1 and 3 workers and expects the same.
Tally expectSameAsOneThread(const Bytes& bytes, DecodeOptions options = 0,
                            DecodeLimits limits = DecodeLimits(),
                            const std::set<std::string>& refused = {}) {
  Tally tally;
  auto decode = [&](int32_t workers) {
    MemoryHost host(kTypes, kComments);
    host.refusedOutputs = refused;
    return decodeWith(bytes, options, workers, limits, &host);
  };
  Outcome one = decode(0);
  EXPECT_EQ(one.report.workerThreads, 0u);
  EXPECT_FALSE(one.outputs.empty());
  // The jobs as planned for the input, and split down to the bodies without
  // classes, at every depth.
  const uint64_t splits[] = {limits.jobSplitBytes, 0};
  for (int run = 0; run < 4; ++run) {
    int32_t workers = run % 2 == 0 ? 1 : 3;
    limits.jobSplitBytes = splits[run / 2];
    SCOPED_TRACE(std::to_string(workers) + " workers, split at " +
                 std::to_string(limits.jobSplitBytes));
    // First every job from a worker; then, twice, workers racing the walk,
    // which meets them at different points.
    for (int attempt = 0; attempt < 3; ++attempt) {
      limits.walkWaitsForWorkers = attempt == 0;
      Outcome many = decode(workers);
      tally.fromWorkers += many.report.bodiesFromWorkers;
      tally.decodedAgain += many.report.bodiesDecodedAgain;
      EXPECT_EQ(many.ok, one.ok);
      EXPECT_EQ(many.console, one.console);
      EXPECT_EQ(many.outputs.size(), one.outputs.size());
      for (const auto& [name, text] : one.outputs) {
        EXPECT_TRUE(many.outputs[name] == text) << name << " differs";
      }
    }
  }
  return tally;
}

// Root classes holding many classes of every kind of entry.
RapFile configFile(int roots, int units) {
  RapFile file;
  for (int r = 0; r < roots; ++r) {
    ClassBody& root = file.root().addClass("Cfg" + std::to_string(r));
    for (int u = 0; u < units; ++u) {
      ClassBody& unit = root.addClass("Unit" + std::to_string(u), u > 0 ? "Unit0" : "");
      unit.value("scope", u % 3);
      unit.value("side", u % 2);
      unit.value("hasDriver", 1);
      unit.value("odd" + std::to_string(u % 7), u);
      unit.value("speed", 1.5f * static_cast<float>(u));
      unit.value("model", "\\path\\unit" + std::to_string(u) + ".p3d");
      unit.value("crlf", std::string("a\r\nb\nc\r"));
      unit.array("hits", {1, 2.5f, "text", Array{3, Array{4.25f, "x"}}});
      unit.array("soundEngine", {"engine.wss", 10.0f, 1});
      ClassBody& turret = unit.addClass("Turret");
      turret.value("gunnerType", "Soldier");
      if (u % 4 == 0) turret.addClass("Inner").valueInt64("big", 1ll << 40);
      unit.external("Other");
      if (u % 5 == 0) unit.remove("Gone");
    }
    root.value("version", r);
  }
  file.addEnum("first", 1);
  return file;
}

TEST(ParallelDecodeTest, ConfigsOfEveryEntryKind) {
  Bytes bytes = configFile(3, 40).encode();
  ASSERT_GE(findSubtreeBodies(bytes, mostJobs(bytes)).size(), 100u);
  for (DecodeOptions options : {DecodeOptions{0}, kSeparateRootClasses, kNoAutoComments}) {
    SCOPED_TRACE(options);
    Tally tally = expectSameAsOneThread(bytes, options);
    EXPECT_GT(tally.fromWorkers, 0u);  // the workers' text was used
    EXPECT_EQ(tally.decodedAgain, 0u);
  }
  RapFile reversed = configFile(2, 30);
  reversed.setReverseBodies(true);
  expectSameAsOneThread(reversed.encode());
}

// Root classes of values only, or of classes too small to be jobs, are jobs
// themselves: their text, console lines (a fault in some) and the result
// are the walk's, in the config text and in JSON; with root classes in
// files of their own the walk keeps them.
TEST(ParallelDecodeTest, RootClassesAsJobs) {
  RapFile file;
  for (int r = 0; r < 30; ++r) {
    ClassBody& root = file.root().addClass("Cfg" + std::to_string(r), r % 3 == 0 ? "Base" : "");
    for (int v = 0; v < 40; ++v) root.value("side", v % 3);
    root.array("list", {1.5f, 2.0f});
    if (r % 7 == 3) root.classEntry("Loop", root);  // refused: its body is open
  }
  Bytes bytes = file.encode();
  Tally plain = expectSameAsOneThread(bytes);
  EXPECT_GT(plain.fromWorkers, 0u);
  EXPECT_EQ(plain.decodedAgain, 0u);
  expectSameAsOneThread(bytes, kJsonOutput);
  Tally separate = expectSameAsOneThread(bytes, kSeparateRootClasses);
  EXPECT_EQ(separate.fromWorkers, 0u);
}

// Bodies that each give far more text than a job may: once the first jobs
// all stopped at their limit, the workers take no more and the walk decodes
// the rest, instead of every body twice. The output is the walk's.
TEST(ParallelDecodeTest, WorkersStopWhereEveryJobIsCutShort) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  for (int u = 0; u < 30; ++u) {
    ClassBody& unit = cfg.addClass("U" + std::to_string(u));
    test::addDoublingChain(unit.addClass("Chain"), 14).value("leaf", u);
  }
  Bytes bytes = file.encode();
  DecodeLimits limits;
  limits.heldTextBytes = 4 << 20;  // a window of 1 MB: jobs of some 40 KB of text
  Outcome one = decodeWith(bytes, 0, 0, limits);
  ASSERT_TRUE(one.ok);
  Outcome many = decodeWith(bytes, 0, 3, limits);
  EXPECT_TRUE(many.ok);
  EXPECT_EQ(many.console, one.console);
  EXPECT_TRUE(many.outputs == one.outputs) << "outputs differ";
  EXPECT_EQ(many.report.bodiesFromWorkers, 0u);
  EXPECT_GT(many.report.bodiesDecodedAgain, 0u);
  EXPECT_LE(many.report.bodiesDecodedAgain, 2u + 3u);  // two to stop, three under way then
}

// Once the decode says it reads the input no more, the input may go: its
// bytes spoiled and freed there (a read after it is a use after free under
// the sanitizers, a different text without them), the outputs and console
// are those of a decode that kept it, with workers and without, in the
// config text, with root class files and in JSON.
TEST(ParallelDecodeTest, InputGivenBackOnceDecoded) {
  Bytes bytes = configFile(3, 40).encode();
  for (DecodeOptions options : {DecodeOptions{0}, kSeparateRootClasses, kJsonOutput}) {
    for (int32_t workers : {0, 3}) {
      SCOPED_TRACE(std::to_string(options) + ", " + std::to_string(workers) + " workers");
      Outcome kept = decodeWith(bytes, options, workers, DecodeLimits());
      MemoryHost host(kTypes, kComments);
      DecodeLimits limits;
      limits.workerThreads = workers;
      limits.parallelInputBytes = 0;
      limits.workerBodyBytes = 0;
      MemoryPlacement placement(host, "p.bin", nullptr, options);
      auto input = std::make_unique<std::vector<uint8_t>>(bytes);
      int calls = 0;
      auto inputDone = [&] {
        ++calls;
        std::fill(input->begin(), input->end(), uint8_t{0xFF});
        input.reset();
      };
      bool ok = decodeRapInput(*input, "p.bin", placement, options, host.world(), limits, nullptr,
                               inputDone);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(ok, kept.ok);
      EXPECT_EQ(host.consoleText, kept.console);
      EXPECT_TRUE(host.outputs == kept.outputs) << "outputs differ";
    }
  }
}

// Type sections are defined in the order the walk first used them, which a
// worker's body can change when it is the first to use one.
TEST(ParallelDecodeTest, TypeDefinesInOrderOfFirstUse) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  cfg.addClass("A").value("side", 1);
  cfg.addClass("B").value("hasDriver", 0);
  cfg.value("scope", 2);  // walked by the decode itself, between workers' bodies
  cfg.addClass("C").value("scope", 1);
  cfg.addClass("D").value("side", 0);
  expectSameAsOneThread(file.encode());
}

// A class one level below a root class whose body is its root class's body,
// or leads back to it: walked in order it is refused as a cycle. A worker
// knows the root class's body is open above it and refuses it the same way,
// telling the fault with the names of the classes open above it as the walk
// does: the bodies with a fault are the workers' too.
TEST(ParallelDecodeTest, BodiesLeadingBackToAnAncestor) {
  RapFile file;
  ClassBody& top = file.root().addClass("Top");
  top.value("a", 1);
  top.classEntry("Again", top);
  ClassBody& down = top.addClass("Down");
  down.addClass("Deeper").classEntry("BackToTop", top);
  top.addClass("Plain").value("b", 2);
  ClassBody& other = file.root().addClass("Other");
  other.classEntry("Shared", down);  // the same body under another root class
  other.classEntry("SharedAgain", down);
  Tally tally = expectSameAsOneThread(file.encode());
  EXPECT_GT(tally.fromWorkers, 0u);
  EXPECT_EQ(tally.decodedAgain, 0u);
}

// The budget running out inside bodies that workers decode, at several
// points of the file.
TEST(ParallelDecodeTest, OutputBudgetRunningOutWithinABody) {
  Bytes bytes = configFile(2, 30).encode();
  for (uint64_t floor : {uint64_t{2000}, uint64_t{8000}, uint64_t{20000}}) {
    SCOPED_TRACE(floor);
    DecodeLimits limits;
    limits.outputFloor = floor;
    limits.outputPerInputByte = 0;
    Tally tally = expectSameAsOneThread(bytes, 0, limits);
    EXPECT_GT(tally.decodedAgain, 0u);
    expectSameAsOneThread(bytes, kSeparateRootClasses, limits);
  }
}

// Bodies that each give much text (a shared doubling chain under every
// class): what workers finish ahead of the walk stays near the limit, the
// text is the one-thread text, and the budget still ends the decode.
TEST(ParallelDecodeTest, TextHeldAheadOfTheWalkStaysBounded) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  ClassBody& chain = cfg.addClass("Chain0");
  ClassBody* level = &test::addDoublingChain(chain.addClass("start"), 12);
  level->value("leaf", 1);
  for (int i = 1; i < 40; ++i) {
    cfg.addClass("Chain" + std::to_string(i)).classEntry("start", *chain.entries()[0].body);
  }
  Bytes bytes = file.encode();
  DecodeLimits limits;
  limits.outputFloor = 2 << 20;
  limits.outputPerInputByte = 0;
  expectSameAsOneThread(bytes, 0, limits);
  for (bool waits : {false, true}) {
    limits.walkWaitsForWorkers = waits;
    Outcome run = decodeWith(bytes, 0, 3, limits);
    EXPECT_FALSE(run.ok);  // finished at the limit, not the whole input
    EXPECT_NE(run.console.find("Output limit of 2097152 bytes reached"), std::string::npos);
    EXPECT_LE(run.report.peakHeldBytes, run.report.heldLimit + 3 * (run.report.bodyLimit + 65536));
    EXPECT_LE(run.report.heldLimit, 2u << 20);
  }
}

// Finished text waits only in the window ahead of the walk. The first body
// gives much text, slowly; while a worker decodes it, the others could
// finish every later body if nothing held them back.
TEST(ParallelDecodeTest, WindowHoldsAtMostItsSlots) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  ClassBody* level = &test::addDoublingChain(cfg.addClass("Slow"), 16);
  level->value("leaf", 1);
  constexpr uint64_t kBodies = 200;
  // Each of them gives more than 300 lines of at least 14 bytes.
  constexpr uint64_t kLeastPerBody = 300 * 14;
  for (uint64_t i = 0; i < kBodies; ++i) {
    ClassBody& unit = cfg.addClass("U" + std::to_string(i));
    for (int v = 0; v < 300; ++v) unit.value("value" + std::to_string(v), v);
  }
  Bytes bytes = file.encode();
  DecodeLimits limits;
  limits.walkWaitsForWorkers = true;
  limits.windowBytes = 1ull << 30;  // the slow body is decoded by a worker
  Outcome run = decodeWith(bytes, 0, 3, limits);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.report.windowSlots, 24u);
  EXPECT_LE(run.report.bodyLimit * 4, run.report.heldLimit);
  // Held at once: the slow body and the few after it in the window; all
  // others were not yet decoded, or taken already.
  uint64_t output = run.outputs["p.cpp"].size();
  EXPECT_GT(run.report.peakHeldBytes, 0u);
  EXPECT_LE(run.report.peakHeldBytes, output - (kBodies - 24) * kLeastPerBody);
}

// The window is bounded in bytes, not in a share per slot: bodies of far
// more text than the window's bytes over its slots are decoded by workers,
// the text held at once stays within the window, and the output is the
// walk's. The shapes: classes of units in groups (laid out as binarizers
// lay them out, so that each body's input is known), a mission whose one
// large body lies two levels down, and a body too large for a worker.
TEST(ParallelDecodeTest, WindowOfBytesOnEveryShape) {
  auto unitsIn = [](ClassBody& group, int units, int values) {
    for (int u = 0; u < units; ++u) {
      ClassBody& unit = group.addClass("Unit" + std::to_string(u), u > 0 ? "Unit0" : "");
      for (int v = 0; v < values; ++v) unit.value("value" + std::to_string(v), v * 0.5f);
      unit.array("pos", {1.5f, 2.0f, static_cast<float>(u)});
    }
  };
  struct Shape {
    const char* name;
    int groups;
    int units;
    bool fromWorkers;  // expected to be decoded by workers
  };
  const Shape shapes[] = {
      {"groups", 12, 40, true},
      {"one large group", 1, 400, false},
      {"groups and a large one", 6, 30, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    RapFile file;
    file.setDepthFirst(true);
    ClassBody& cfg = file.root().addClass("CfgVehicles");
    for (int g = 0; g < shape.groups; ++g) {
      unitsIn(cfg.addClass("Group" + std::to_string(g)), shape.units, 8);
    }
    if (shape.groups == 6) unitsIn(cfg.addClass("Large"), 600, 8);
    ClassBody& mission = file.root().addClass("Mission").addClass("Entities");
    unitsIn(mission.addClass("Item0"), 30, 4);
    Bytes bytes = file.encode();
    DecodeLimits limits;
    limits.windowBytes = 0;  // the window holds the input's size
    Tally tally = expectSameAsOneThread(bytes, 0, limits);
    if (shape.fromWorkers) {
      EXPECT_GT(tally.fromWorkers, 0u);
    }
    for (bool waits : {false, true}) {
      limits.walkWaitsForWorkers = waits;
      Outcome run = decodeWith(bytes, 0, 3, limits);
      EXPECT_TRUE(run.ok);
      EXPECT_EQ(run.report.heldLimit, bytes.size());
      EXPECT_GT(run.report.bodyLimit, bytes.size() / run.report.windowSlots);
      // Each body may pass what it was given by one entry, and a CR per LF.
      EXPECT_LE(run.report.peakHeldBytes, 2 * run.report.heldLimit + 3 * 65536);
    }
  }
}

// An editor mission: nearly all of it is one body two levels down
// (Mission > Entities), one job too large to pay. Split, its groups are
// the jobs, decoded at depth 2 with Mission's and Entities' bodies open,
// and the walk takes them between the entries of Entities it decodes
// itself.
TEST(ParallelDecodeTest, JobsBelowABodyTooLargeForOne) {
  RapFile file;
  file.setDepthFirst(true);
  ClassBody& mission = file.root().addClass("Mission");
  mission.value("version", 54);
  ClassBody& entities = mission.addClass("Entities");
  entities.value("items", 40);
  for (int g = 0; g < 40; ++g) {
    ClassBody& group = entities.addClass("Item" + std::to_string(g));
    group.value("dataType", "Group");
    ClassBody& units = group.addClass("Entities");
    for (int u = 0; u < 8; ++u) {
      ClassBody& unit = units.addClass("Item" + std::to_string(u));
      unit.array("position", {1.5f * static_cast<float>(u), 2.0f, 3.25f});
      unit.value("side", u % 2);
      unit.addClass("Attributes").value("skill", 0.6f);
    }
    if (g % 10 == 3) group.classEntry("Loop", entities);  // back to an ancestor
    entities.value("after" + std::to_string(g), g);
  }
  Bytes bytes = file.encode();
  DecodeLimits limits;
  limits.jobSplitBytes = UINT64_MAX;  // Entities is the one job: no workers
  EXPECT_EQ(decodeWith(bytes, 0, 3, limits).report.bodiesFromWorkers, 0u);
  limits.jobSplitBytes = 2048;
  Tally tally = expectSameAsOneThread(bytes, 0, limits);
  EXPECT_GT(tally.fromWorkers, 0u);
  EXPECT_EQ(tally.decodedAgain, 0u);  // the groups with the loop too
  expectSameAsOneThread(bytes, kSeparateRootClasses, limits);
}

// Groups of thousands of small units, each too small for a job: the rows
// of units are jobs, runs of entries from one unit to a later one, and the
// walk takes each run in place of those entries. Their text is the walk's
// in the config text, with root class files and in JSON: the first unit of
// a body and a later one, a body with a base class, values and arrays
// between the units, a unit leading back to its group (refused there as by
// the walk), faults told within a run, an entry of unknown type ending a
// group (the walk decodes that run itself), a budget that runs out within
// a run.
TEST(ParallelDecodeTest, RunsOfSmallClasses) {
  auto makeFile = [](bool faults) {
    RapFile file;
    file.setDepthFirst(true);
    ClassBody& cfg = file.root().addClass("CfgBig");
    for (int g = 0; g < 6; ++g) {
      ClassBody& group = cfg.addClass("Group" + std::to_string(g), g % 2 == 0 ? "Base" : "");
      if (g == 1) group.value("first", "a value before the units");
      for (int u = 0; u < 120; ++u) {
        ClassBody& unit = group.addClass("Unit" + std::to_string(u));
        unit.value("scope", u % 3);
        unit.array("position", {1.5f * static_cast<float>(u), 2.0f, "x"});
        if (u % 17 == 5) unit.addClass("Inner").value("side", u);
        if (u % 29 == 7) group.value("between" + std::to_string(u), u);
        if (u == 60 && g == 2) unit.classEntry("Back", group);
        if (faults && u % 41 == 11) unit.array("odd", {1, test::RawElement{{0x09}}, 2});
        if (faults && u == 90 && g == 4) group.raw({0x07});
      }
    }
    cfg.value("version", 3);
    return file.encode();
  };
  DecodeLimits limits;
  limits.workerBodyBytes = 128;  // every unit is smaller
  limits.jobRunBytes = 2048;
  limits.jobSplitBytes = 4096;
  for (bool faults : {false, true}) {
    SCOPED_TRACE(faults ? "with faults" : "without faults");
    Bytes bytes = makeFile(faults);
    for (DecodeOptions options : {DecodeOptions{0}, kSeparateRootClasses, kJsonOutput}) {
      SCOPED_TRACE(options);
      Tally tally = expectSameAsOneThread(bytes, options, limits);
      EXPECT_GT(tally.fromWorkers, 20u);
      if (!faults) {
        EXPECT_EQ(tally.decodedAgain, 0u);
      }
    }
    // Runs that each give more than is left of the budget at some point.
    DecodeLimits tight = limits;
    tight.outputFloor = bytes.size() * 3;
    tight.outputPerInputByte = 0;
    expectSameAsOneThread(bytes, 0, tight);
  }
}

// Console lines from within bodies (unknown element codes, arrays and
// classes nested past the limit, an unknown entry type) come in the order
// of the walk.
TEST(ParallelDecodeTest, ConsoleLinesInTheWalksOrder) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  for (int i = 0; i < 12; ++i) {
    ClassBody& unit = cfg.addClass("U" + std::to_string(i));
    unit.value("before", i);
    unit.array("odd", {1, test::RawElement{{0x09}}, 2});
    Array deep{1};
    for (int d = 0; d < 6; ++d) deep = Array{deep};
    unit.array("deep", deep);
    ClassBody* level = &unit;
    for (int d = 0; d < 6; ++d) level = &level->addClass("L" + std::to_string(d));
    if (i % 3 == 0) unit.raw({0x07});  // an unknown entry type ends the body
    unit.value("after", i);
  }
  DecodeLimits limits;
  limits.maxNesting = 5;
  expectSameAsOneThread(file.encode(), 0, limits);
}

// With root class files, a class may go to its own file, to the main output
// when its file cannot be created, or be refused for its name.
TEST(ParallelDecodeTest, RootClassFilesAndTheirFailures) {
  RapFile file = configFile(4, 10);
  file.root().addClass("a/b").addClass("Unit").value("scope", 1);
  expectSameAsOneThread(file.encode(), kSeparateRootClasses, DecodeLimits(), {"Cfg1.hpp"});
}

// Bodies whose offsets lie beyond the end, and a file cut short in the
// middle of a body a worker decodes.
TEST(ParallelDecodeTest, BrokenFiles) {
  RapFile file = configFile(2, 20);
  file.root().addClass("Far").classAt("Nowhere", 0x7FFFFFF0);
  Bytes bytes = file.encode();
  expectSameAsOneThread(bytes);
  for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 5}) {
    SCOPED_TRACE(cut);
    expectSameAsOneThread(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
}

TEST(ParallelDecodeTest, RealFiles) {
  std::filesystem::path dir = std::filesystem::path(KOLVEX_SHARED_DIR) / "corpus" / "real";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real files at " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext == ".md" || ext == ".tsv") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expectSameAsOneThread(bytes);
    expectSameAsOneThread(bytes, kSeparateRootClasses);
  }
}

TEST(FindSubtreeBodiesTest, ClassesOneLevelBelowTheRootClassesEachOnce) {
  RapFile file;
  ClassBody& a = file.root().addClass("A");
  ClassBody& x = a.addClass("X");
  x.addClass("Deep");
  a.value("v", 1);
  a.array("arr", {1, Array{2}});
  ClassBody& y = a.addClass("Y");
  file.root().classEntry("B", a);                // shares A's body: read once
  file.root().addClass("C").classEntry("Z", x);  // X again
  file.root().value("w", 2);
  Bytes bytes = file.encode();
  std::vector<uint64_t> bodies = findSubtreeBodies(bytes, mostJobs(bytes));
  ASSERT_EQ(bodies.size(), 2u);
  (void)y;
  // Truncated and empty inputs find what is there, and nothing past it.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    for (uint64_t body : findSubtreeBodies(std::span(bytes.data(), cut), mostJobs(bytes)))
      EXPECT_LT(body, cut);
  }
}

// A file of countless tiny classes gets a bounded list; the walk decodes
// the bodies past it, with the same text.
TEST(FindSubtreeBodiesTest, ListBoundedForTinyClasses) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  for (int i = 0; i < 3000; ++i) cfg.addClass("c" + std::to_string(i)).value("v", i);
  Bytes bytes = file.encode();
  EXPECT_EQ(findSubtreeBodies(bytes, mostJobs(bytes)).size(), 1024u);
  Tally tally = expectSameAsOneThread(bytes);
  EXPECT_GT(tally.fromWorkers, 0u);
}

// The policy, for inputs of every size on machines of every size: never
// more workers than processors besides the walk's, the window's text within
// what the decode may hold and write, the reader's parts a few of 16 MB or
// more, and the limits obeyed.
TEST(ThreadPolicyTest, StaysWithinItsBounds) {
  struct Case {
    uint64_t input;
    unsigned processors;
    int32_t workers;
  };
  const Case cases[] = {
      {0, 1, -1},           {1 << 20, 15, -1},  {4 << 20, 15, -1},   {5 << 20, 2, -1},
      {100 << 20, 1, -1},   {100 << 20, 2, -1}, {100 << 20, 15, -1}, {100 << 20, 64, -1},
      {3ull << 30, 15, -1}, {100 << 20, 15, 0}, {100 << 20, 1, 3},   {1 << 10, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " bytes, " + std::to_string(c.processors) +
                 " processors, " + std::to_string(c.workers) + " workers");
    DecodeLimits limits;
    limits.workerThreads = c.workers;
    uint64_t budget = limits.outputFloor + limits.outputPerInputByte * c.input;
    ThreadPolicy policy =
        threadPolicy(c.input, c.processors, limits, TextBounds{limits.heldTextBytes, budget});
    if (c.workers >= 0) {
      EXPECT_EQ(policy.workers, c.input < limits.parallelInputBytes ? 0u : unsigned(c.workers));
    } else {
      EXPECT_LE(policy.workers, c.processors - 1);
      EXPECT_LE(policy.workers, 7u);
      if (c.input < limits.parallelInputBytes) {
        EXPECT_EQ(policy.workers, 0u);
      }
    }
    if (policy.workers > 0) {
      EXPECT_GE(policy.slots, policy.workers);
      EXPECT_GT(policy.bodyLimit, 0u);
      uint64_t held = policy.windowBytes;
      EXPECT_LE(held, limits.heldTextBytes / 4);
      EXPECT_LE(held, budget);
      EXPECT_LE(held, std::max<uint64_t>(limits.windowBytes, c.input));
      // Every worker and the walk's next body can run with a whole limit.
      EXPECT_LE(policy.bodyLimit * (policy.workers + 1), held);
      EXPECT_LE(policy.leastJobLimit, policy.bodyLimit);
      EXPECT_GE(policy.leastJobLimit * policy.slots, held - policy.slots);
      EXPECT_LE(policy.mostJobInputBytes, policy.bodyLimit);
      EXPECT_EQ(policy.leastJobBytes, limits.workerBodyBytes);
      EXPECT_EQ(policy.lead, 1u);
    }
    EXPECT_GE(policy.mostJobs, 1024u);
    EXPECT_LE(policy.mostJobs, std::max<uint64_t>(c.input / 256, 1024));
    EXPECT_GE(policy.readParts, 1u);
    EXPECT_LE(policy.readParts, std::max(1u, std::min(c.processors, 4u)));
    if (policy.readParts > 1) {
      EXPECT_GE(c.input / policy.readParts, 16u << 20);
    }
  }
}

}  // namespace
}  // namespace kolvex
