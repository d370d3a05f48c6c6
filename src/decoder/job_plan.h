// Which class bodies the workers decode ahead of the walk: the jobs, in the
// order the walk meets them. A job is a class body of a size that pays for a
// worker, wherever it lies in the tree: a body too large for one job is
// split into the bodies of its classes, depth first, and the walk decodes
// its own entries itself, taking its classes' jobs in order. Each job
// records the depth of the class entry that enters it and the bodies the
// walk has open there, root class's first: a worker decodes it with exactly
// those open, so that it refuses what the walk would refuse there.
//
// A body whose classes are each too small to be a job (thousands of units
// of a few hundred bytes) is cut instead into runs of its entries: a run
// job holds a row of sibling entries from one class entry to a later one,
// of about runBytes of input, which a worker decodes at that depth as the
// walk would between those two entries.
#ifndef KOLVEX_DECODER_JOB_PLAN_H_
#define KOLVEX_DECODER_JOB_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex {

/// What makes a body a job.
struct JobBounds {
  /// The most jobs listed.
  size_t mostJobs = 1024;
  /// Jobs of less input than this (to the next body the file places after
  /// them) are left to the walk.
  uint64_t leastJobBytes = 0;
  /// A body of more input than this (to its next sibling's body, as
  /// binarizers lay the bodies out depth first) is split into its classes'
  /// bodies when they hold at least half of it in jobs. UINT64_MAX lists
  /// the bodies one level below the root classes only; 0 splits every body
  /// that has classes, wherever its classes' bodies lie (for tests).
  uint64_t splitBytes = UINT64_MAX;
  /// A root class's body of no more input than splitBytes is a job itself
  /// (not with UINT64_MAX). Off where the walk writes root classes to files
  /// of their own.
  bool rootJobs = false;
  /// The deepest class entry whose body may be a job.
  int32_t deepest = 32;
  /// Rows of sibling classes each too small for a job (less than
  /// leastJobBytes to the next) become run jobs of about this much input,
  /// where the file places their bodies in the order of their entries.
  /// 0 makes none.
  uint64_t runBytes = 0;
};

struct SubtreeJob {
  uint64_t offset = 0;      // the class body
  uint64_t inputBytes = 0;  // to the next body the file places after it
  int32_t depth =
      1;  // of the class entry entering it; 1 in a root class's body, 0 for a root class's own
  uint32_t chain = 0;     // the bodies open above it: JobPlan::chain()
  std::string_view name;  // of the class entering it, in the input
  uint64_t entryEnd = 0;  // where that class entry ends
  // A run of entries: 1 + its index in JobPlan::runs; 0 for a body job.
  // Kept apart, as few jobs are runs: the list of jobs stays small.
  uint32_t run = 0;
};

/// What a run job holds besides its job: the entries of its body from the
/// class entry at entryStart (index firstIndex in its body; the job's
/// offset, name and entryEnd are that class's); afterMember tells that
/// something precedes that entry in the body (an entry or the base class):
/// where an output separates members, the run starts with a separator.
struct EntryRun {
  int32_t entries = 0;
  int32_t firstIndex = 0;
  uint64_t entryStart = 0;
  bool afterMember = false;
};

struct JobPlan {
  std::vector<SubtreeJob> jobs;
  std::vector<EntryRun> runs;
  /// The run that `job` is, or null for a body job.
  const EntryRun* run(const SubtreeJob& job) const {
    return job.run == 0 ? nullptr : &runs[job.run - 1];
  }
  /// The bodies open above a job, from its root class's body down to its
  /// parent's: depth of them.
  std::span<const uint64_t> chain(const SubtreeJob& job) const {
    const auto& [start, size] = chains[job.chain];
    return std::span<const uint64_t>(chainBodies).subspan(start, size);
  }
  /// The names of the classes entering those bodies (views of the input):
  /// the classes open on the way to the job, without its own.
  std::span<const std::string_view> names(const SubtreeJob& job) const {
    const auto& [start, size] = chains[job.chain];
    return std::span<const std::string_view>(chainNames).subspan(start, size);
  }
  std::vector<uint64_t> chainBodies;
  std::vector<std::string_view> chainNames;       // beside chainBodies
  std::vector<std::pair<size_t, size_t>> chains;  // (start, size) in both
};

/// The jobs of `data`, each body once, at most bounds.mostJobs. Reads at
/// most a few times the input's size, whatever the input says.
JobPlan planJobs(std::span<const uint8_t> data, const JobBounds& bounds);

/// The body offsets of the class entries in the root classes' bodies, in
/// the order a walk meets them, each once, at most `most`; with
/// `ancestors`, also the body of the root class each was found in.
std::vector<uint64_t> findSubtreeBodies(std::span<const uint8_t> data, size_t most,
                                        std::vector<uint64_t>* ancestors = nullptr);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_JOB_PLAN_H_
