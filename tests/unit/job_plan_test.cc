// The jobs workers decode ahead of the walk, and when the walk may take a
// worker's record: the plan follows the tree depth first to bodies of a
// size that pays, and a record made with other bodies open, at another
// depth or cut short is never written in place of the walk's own decode.
#include "decoder/job_plan.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/body_effects.h"
#include "decoder/rap_format.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

using test::Bytes;
using test::ClassBody;
using test::RapFile;

// The jobs, by the base names of their bodies: "name@depth<open above>".
std::string describePlan(const Bytes& bytes, const JobPlan& plan) {
  auto nameAt = [&bytes](uint64_t offset) {
    Reader in(bytes);
    in.seek(offset);
    std::string_view name;
    readString(in, &name);
    return std::string(name);
  };
  std::string text;
  for (const SubtreeJob& job : plan.jobs) {
    text += nameAt(job.offset) + "@" + std::to_string(job.depth) + "<";
    std::span<const uint64_t> chain = plan.chain(job);
    for (size_t i = 0; i < chain.size(); ++i) text += (i > 0 ? "/" : "") + nameAt(chain[i]);
    text += "> ";
  }
  return text;
}

// Bodies too large for one job are split into their classes' bodies, depth
// first, each job with the bodies open above it; a body of classes too
// small to be jobs stays one; a body leading back to one open above it, or
// met before, is no job.
TEST(JobPlanTest, SplitsLargeBodiesDepthFirst) {
  RapFile file;
  file.setDepthFirst(true);
  ClassBody& mission = file.root().addClass("Mission", "M");
  mission.addClass("Intel", "intel").value("year", 2035);
  ClassBody& entities = mission.addClass("Entities", "E");
  for (int g = 0; g < 4; ++g) {
    ClassBody& group = entities.addClass("Group" + std::to_string(g), "g" + std::to_string(g));
    for (int u = 0; u < 6; ++u) {
      ClassBody& unit = group.addClass("Unit" + std::to_string(u), "u");
      for (int v = 0; v < 5; ++v) unit.value("v" + std::to_string(v), v);
    }
  }
  ClassBody& cfg = file.root().addClass("Cfg", "C");
  ClassBody& tiny = cfg.addClass("Tiny", "T");
  for (int i = 0; i < 200; ++i) tiny.addClass("c" + std::to_string(i), "t").value("v", i);
  cfg.addClass("Loop", "L").classEntry("Back", cfg);
  cfg.classEntry("Shared", *mission.entries()[0].body);
  Bytes bytes = file.encode();

  std::string units;
  for (int g = 0; g < 4; ++g) {
    for (int u = 0; u < 6; ++u) units += "u@3<M/E/g" + std::to_string(g) + "> ";
  }
  std::string tinies;
  for (int i = 0; i < 200; ++i) tinies += "t@2<C/T> ";
  struct Case {
    uint64_t split;
    uint64_t least;
    std::string jobs;
  };
  const Case cases[] = {
      {UINT64_MAX, 0, "intel@1<M> E@1<M> T@1<C> L@1<C> "},
      {1000, 100, "g0@2<M/E> g1@2<M/E> g2@2<M/E> g3@2<M/E> T@1<C> "},
      {0, 0, "intel@1<M> " + units + tinies},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    JobBounds bounds;
    bounds.splitBytes = c.split;
    bounds.leastJobBytes = c.least;
    EXPECT_EQ(describePlan(bytes, planJobs(bytes, bounds)), c.jobs);
  }
  // Each job knows the names of the classes on the way to it, its own
  // last: the walk's names there, which faults in it are told with.
  JobBounds groups;
  groups.splitBytes = 1000;
  groups.leastJobBytes = 100;
  JobPlan plan = planJobs(bytes, groups);
  ASSERT_EQ(plan.jobs.size(), 5u);
  for (int g = 0; g < 4; ++g) {
    std::string path;
    for (std::string_view name : plan.names(plan.jobs[g])) path += std::string(name) + "/";
    EXPECT_EQ(path + std::string(plan.jobs[g].name), "Mission/Entities/Group" + std::to_string(g));
  }
  EXPECT_TRUE(plan.names(plan.jobs[4]).size() == 1 && plan.names(plan.jobs[4])[0] == "Cfg");
  EXPECT_EQ(plan.jobs[4].name, "Tiny");
  // Truncated inputs plan what is there, and nothing past it.
  JobBounds all;
  all.splitBytes = 0;
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    JobPlan plan = planJobs(std::span(bytes.data(), cut), all);
    for (const SubtreeJob& job : plan.jobs) {
      EXPECT_LT(job.offset, cut);
      for (uint64_t body : plan.chain(job)) EXPECT_LT(body, cut);
    }
  }
}

// A root class whose classes are all too small to be jobs is a job itself
// where root classes do not go to files of their own, whichever way the
// bodies are laid out; one whose classes are large enough is split as
// before.
TEST(JobPlanTest, RootClassesOfTinyClassesAreJobs) {
  for (bool depthFirst : {true, false}) {
    SCOPED_TRACE(depthFirst);
    RapFile file;
    file.setDepthFirst(depthFirst);
    for (int r = 0; r < 3; ++r) {
      ClassBody& root = file.root().addClass("R" + std::to_string(r), "r" + std::to_string(r));
      for (int i = 0; i < 100; ++i) root.addClass("c" + std::to_string(i)).value("v", i);
    }
    ClassBody& units = file.root().addClass("Units", "U");
    for (int u = 0; u < 3; ++u) {
      ClassBody& unit = units.addClass("Unit" + std::to_string(u), "u");
      for (int v = 0; v < 40; ++v) unit.value("value" + std::to_string(v), v);
    }
    Bytes bytes = file.encode();
    JobBounds bounds;
    bounds.splitBytes = 1000;
    bounds.leastJobBytes = 200;
    EXPECT_EQ(describePlan(bytes, planJobs(bytes, bounds)), "u@1<U> u@1<U> u@1<U> ");
    bounds.rootJobs = true;
    JobPlan plan = planJobs(bytes, bounds);
    EXPECT_EQ(describePlan(bytes, plan), "r0@0<> r1@0<> r2@0<> u@1<U> u@1<U> u@1<U> ");
    ASSERT_EQ(plan.jobs.size(), 6u);
    EXPECT_EQ(plan.jobs[1].name, "R1");
    EXPECT_TRUE(plan.names(plan.jobs[1]).empty());
    bounds.splitBytes = UINT64_MAX;  // jobs one level below the root classes only
    EXPECT_EQ(describePlan(bytes, planJobs(bytes, bounds)), "u@1<U> u@1<U> u@1<U> ");
  }
}

// A body of classes each too small for a job is cut into runs of its
// entries, of about runBytes of input each: a run starts at a class entry,
// takes the entries up to its last class (values among them), never
// crosses a class large enough for a job of its own, and the rest of a row
// is a run only when it holds a quarter of one. Bodies placed out of the
// order of their entries, or runBytes 0, give no runs.
TEST(JobPlanTest, RowsOfSmallClassesAreRuns) {
  auto makeFile = [](bool reverse) {
    RapFile file;
    file.setDepthFirst(!reverse);
    file.setReverseBodies(reverse);
    ClassBody& group = file.root().addClass("Cfg").addClass("Group", "G");
    group.value("first", 1);
    for (int u = 0; u < 60; ++u) {
      group.addClass("Unit" + std::to_string(u)).value("v", u);  // 10 bytes of body
      if (u % 10 == 4) group.value("between" + std::to_string(u), u);
    }
    ClassBody& large = group.addClass("Large", "L");
    for (int v = 0; v < 40; ++v) large.value("value" + std::to_string(v), v);
    for (int u = 0; u < 12; ++u) group.addClass("After" + std::to_string(u)).value("v", u);
    group.addClass("Last").value("v", 0);
    return file.encode();
  };
  JobBounds bounds;
  bounds.splitBytes = 500;
  bounds.leastJobBytes = 100;
  bounds.runBytes = 300;
  Bytes bytes = makeFile(false);
  JobPlan plan = planJobs(bytes, bounds);
  std::string runs;
  int32_t nextIndex = 1;  // the entry after "first"
  for (const SubtreeJob& job : plan.jobs) {
    const EntryRun* run = plan.run(job);
    if (run == nullptr) {
      runs += std::string(job.name) + " ";
      continue;
    }
    runs += std::string(job.name) + "+" + std::to_string(run->entries) + " ";
    EXPECT_EQ(job.depth, 2);
    EXPECT_TRUE(run->afterMember);
    std::span<const std::string_view> names = plan.names(job);
    EXPECT_TRUE(names.size() == 2 && names[0] == "Cfg" && names[1] == "Group");
    // The run starts where its class entry does, and the rows follow on.
    Reader in(bytes);
    in.seek(run->entryStart);
    EntryHead head = readEntryHead(in);
    EXPECT_EQ(head.name, job.name);
    EXPECT_EQ(head.bodyOffset, job.offset);
    EXPECT_EQ(in.tell(), job.entryEnd);
    if (job.name.starts_with("Unit")) {
      EXPECT_EQ(run->firstIndex, nextIndex);
      nextIndex = run->firstIndex + run->entries;
      EXPECT_GE(job.inputBytes, bounds.runBytes);
    }
  }
  // Rows of 30 units (300 bytes) with the values among them; the twelve
  // after the large class hold more than a quarter of a run; the last class
  // is measured to its parent's end, as any job, and is too small for one.
  EXPECT_EQ(runs, "Unit0+33 Unit30+33 Large After0+12 ");
  // Without runs, or with the bodies out of order, the group is one job:
  // its classes large enough for jobs hold too little of it.
  JobBounds noRuns = bounds;
  noRuns.runBytes = 0;
  EXPECT_EQ(describePlan(bytes, planJobs(bytes, noRuns)), "G@1<> ");
  Bytes reversed = makeFile(true);
  EXPECT_EQ(describePlan(reversed, planJobs(reversed, bounds)), "G@1<> ");
}

// Shared bodies are read once: a chain that doubles at each of 40 levels
// is planned in a few steps per level.
TEST(JobPlanTest, SharedBodiesReadOnce) {
  RapFile file;
  ClassBody& cfg = file.root().addClass("Cfg");
  test::addDoublingChain(cfg.addClass("start"), 40).value("leaf", 1);
  Bytes bytes = file.encode();
  JobBounds bounds;
  bounds.splitBytes = 0;
  bounds.deepest = 64;
  JobPlan plan = planJobs(bytes, bounds);
  ASSERT_EQ(plan.jobs.size(), 1u);
  EXPECT_EQ(plan.jobs[0].depth, 41);
}

// The walk's open bodies must be the record's exactly, in order, at the
// record's depth; the record whole and within what is left of the budget;
// a record telling faults only where the walk has the names of the classes
// the worker told them with.
TEST(CanReplayTest, OnlyWhereTheWalksOwnDecodeWouldGiveTheSame) {
  const uint64_t above[] = {100, 200};
  const std::string_view namesAbove[] = {"Cfg", "Group"};
  BodyRecord record;
  record.depth = 2;
  record.openAbove = above;
  record.namesAbove = namesAbove;
  record.name = "Unit";
  record.complete = true;
  record.textBytes = 50;
  using Names = std::vector<std::string_view>;
  const Names planned = {"Cfg", "Group", "Unit"};
  struct Case {
    const char* what;
    std::vector<uint64_t> open;
    int32_t depth;
    bool complete;
    std::string console;
    Names names;
    uint64_t spent;
    bool replays;
  };
  const Case cases[] = {
      {"as planned", {100, 200}, 2, true, "", planned, 0, true},
      {"another depth", {100, 200}, 3, true, "", planned, 0, false},
      {"another body open", {100, 300}, 2, true, "", planned, 0, false},
      {"one more open", {100, 200, 300}, 2, true, "", planned, 0, false},
      {"one fewer open", {100}, 2, true, "", planned, 0, false},
      {"opened in another order", {200, 100}, 2, true, "", planned, 0, false},
      {"cut short", {100, 200}, 2, false, "", planned, 0, false},
      {"no fault, other names", {100, 200}, 2, true, "", {"Other", "Unit"}, 0, true},
      {"a fault under the walk's names", {100, 200}, 2, true, "fault\n", planned, 0, true},
      {"a fault, another class above", {100, 200}, 2, true, "fault\n", {"Cfg", "G", "Unit"}, 0,
       false},
      {"a fault, another own name", {100, 200}, 2, true, "fault\n", {"Cfg", "Group", "U"}, 0,
       false},
      {"a fault, one name fewer", {100, 200}, 2, true, "fault\n", {"Group", "Unit"}, 0, false},
      {"a fault, no names", {100, 200}, 2, true, "fault\n", {}, 0, false},
      {"just within the budget", {100, 200}, 2, true, "", planned, 950, true},
      {"past the budget", {100, 200}, 2, true, "", planned, 951, false},
      {"a fault's line past the budget", {100, 200}, 2, true, "fault\n", planned, 945, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBodies open;
    for (uint64_t body : c.open) open.open(body);
    record.complete = c.complete;
    record.console = c.console;
    EXPECT_EQ(canReplay(record, c.depth, open, c.names, c.spent, 1000), c.replays);
  }
}

}  // namespace
}  // namespace kolvex
