#include "decoder/job_plan.h"

#include <algorithm>
#include <unordered_set>

#include "decoder/rap_format.h"

namespace kolvex {

namespace {

// The class entries of a body: their bodies, names, where each entry
// starts and ends and its index among the body's entries.
struct Children {
  std::vector<uint64_t> bodies;
  std::vector<std::string_view> names;
  std::vector<uint64_t> entryStarts;
  std::vector<uint64_t> entryEnds;
  std::vector<int32_t> indices;
  bool hasBase = false;  // the body names a base class
};

// Reads the class body at the reader's position, adding its class entries
// to `children`; the other entries are read past. Stops at an entry type it
// does not know, as the walk does, at the end of input, and once
// `children` holds `most`.
void collectClassBodies(Reader& in, Children* children, size_t most) {
  std::string_view baseName;
  readString(in, &baseName);
  children->hasBase = !baseName.empty();
  int32_t count = readCompressedInt(in);
  for (int32_t i = 0; i < count && !in.atEnd() && children->bodies.size() < most; ++i) {
    uint64_t start = in.tell();
    EntryHead entry = readEntryHead(in);
    switch (entry.type) {
      case kClassEntry:
        children->bodies.push_back(entry.bodyOffset);
        children->names.push_back(entry.name);
        children->entryStarts.push_back(start);
        children->entryEnds.push_back(in.tell());
        children->indices.push_back(i);
        break;
      case kValueEntry:
      case kArrayEntry:
      case kArrayAppendEntry:
      case kExternalClassEntry:
      case kDeleteEntry:
        skipEntryData(in, entry);
        break;
      default:
        return;
    }
  }
}

// Where the input of the body at `offset` ends, as binarizers lay bodies
// out (each followed by the bodies below it): at the next of its siblings'
// bodies (`siblings`, sorted), else where its parent's ends.
// `nextSibling` is the least sibling body past it, UINT64_MAX for none.
uint64_t inputEnd(uint64_t nextSibling, uint64_t offset, uint64_t parentEnd, uint64_t size) {
  if (nextSibling < parentEnd) return nextSibling;
  return parentEnd > offset ? parentEnd : size;
}
uint64_t inputEnd(const std::vector<uint64_t>& siblings, uint64_t offset, uint64_t parentEnd,
                  uint64_t size) {
  auto next = std::upper_bound(siblings.begin(), siblings.end(), offset);
  return inputEnd(next != siblings.end() ? *next : UINT64_MAX, offset, parentEnd, size);
}

// The next body after each of the bodies `children` among them (the least
// place beyond its own), in their order; UINT64_MAX for the last.
// Binarizers place them in the order of the entries, and then each is
// followed by the next; otherwise they are taken in the order of their
// places.
std::vector<uint64_t> nextSiblings(const std::vector<uint64_t>& children) {
  std::vector<uint64_t> next(children.size(), UINT64_MAX);
  if (std::is_sorted(children.begin(), children.end())) {
    size_t at = 0;
    for (size_t i = 0; i < children.size(); ++i) {
      while (at < children.size() && children[at] <= children[i]) ++at;
      if (at < children.size()) next[i] = children[at];
    }
    return next;
  }
  std::vector<std::pair<uint64_t, size_t>> placed(children.size());
  for (size_t i = 0; i < children.size(); ++i) placed[i] = {children[i], i};
  std::sort(placed.begin(), placed.end());
  size_t at = 0;
  for (const auto& [offset, index] : placed) {
    while (at < placed.size() && placed[at].first <= offset) ++at;
    if (at < placed.size()) next[index] = placed[at].first;
  }
  return next;
}

// The classes of a root class that tell whether it is a job, when it is no
// larger than one.
constexpr size_t kRootSample = 64;

class Planner {
 public:
  Planner(std::span<const uint8_t> data, const JobBounds& bounds)
      : data_(data), in_(data), bounds_(bounds), allowance_(4 * data.size() + 4096) {}

  JobPlan run() {
    in_.seek(kRapHeaderSize);
    Children rootClasses;
    collectClassBodies(in_, &rootClasses, bounds_.mostJobs);
    const std::vector<uint64_t>& roots = rootClasses.bodies;
    std::vector<uint64_t> sortedRoots(roots);
    std::sort(sortedRoots.begin(), sortedRoots.end());
    std::unordered_set<uint64_t> seenRoots;
    Chain chain;
    for (size_t r = 0; r < roots.size(); ++r) {
      if (full()) break;
      uint64_t root = roots[r];
      if (root >= data_.size() || !seenRoots.insert(root).second) continue;
      uint64_t rootEnd = inputEnd(sortedRoots, root, data_.size(), data_.size());
      // A root class no larger than a job is told by its first classes:
      // tiny ones make it a job without reading the rest of them.
      Children children;
      bool job = false;
      if (rootEnd - root <= bounds_.splitBytes) {
        if (!read(root, &children, kRootSample)) break;
        job = rootJob(children, root, rootEnd);
      }
      if (!job) {
        children = Children();
        if (!read(root, &children)) break;
        job = rootJob(children, root, rootEnd);
      }
      starts_.push_back(root);
      if (job) {
        // Its classes are too small to be jobs: the root class's own body
        // is one. A file of many root classes of small classes has no
        // other.
        seen_.insert(root);
        SubtreeJob job;
        job.offset = root;
        job.depth = 0;
        job.chain = static_cast<uint32_t>(addChain(Chain()));
        job.name = rootClasses.names[r];
        job.entryEnd = rootClasses.entryEnds[r];
        plan_.jobs.push_back(job);
        continue;
      }
      chain.bodies.assign(1, root);
      chain.names.assign(1, rootClasses.names[r]);
      planChildren(children, rootEnd, 1, &chain);
    }
    measure();
    return std::move(plan_);
  }

 private:
  // The bodies looked at, jobs or too small, count against the bound.
  bool full() const { return plan_.jobs.size() + small_ >= bounds_.mostJobs || allowance_ == 0; }

  // The bodies open on the way to a job and the names of the classes
  // entering them, root class's first.
  struct Chain {
    std::vector<uint64_t> bodies;
    std::vector<std::string_view> names;
  };

  // The class entries of the body at `offset`; false once the reading has
  // taken its allowance.
  bool read(uint64_t offset, Children* children, size_t most = SIZE_MAX) {
    if (allowance_ == 0) return false;
    in_.seek(offset);
    collectClassBodies(in_, children, std::min(most, bounds_.mostJobs));
    uint64_t used = in_.tell() - offset;
    allowance_ = used < allowance_ ? allowance_ - used : 0;
    return true;
  }

  // A row of sibling classes each too small for a job, being gathered
  // into a run: the first and last of them in the body's classes, and
  // where the input of the last ends.
  struct Row {
    size_t first = SIZE_MAX;  // none
    size_t last = 0;
    uint64_t end = 0;
  };

  // Lists the bodies `children` of a body that ends at `end`, entered at
  // `depth` below the bodies `chain`: each as a job, or split into its own
  // classes' bodies, depth first, in the order the walk meets them; rows
  // of classes too small for jobs as runs.
  void planChildren(const Children& children, uint64_t end, int32_t depth, Chain* chain) {
    std::vector<uint64_t> next = nextSiblings(children.bodies);
    size_t chainIndex = SIZE_MAX;
    auto chainOf = [&]() {
      if (chainIndex == SIZE_MAX) chainIndex = addChain(*chain);
      return static_cast<uint32_t>(chainIndex);
    };
    // A run's input is the bodies of its classes, which lie side by side
    // only where the file places them in the order of their entries.
    bool runs = bounds_.runBytes > 0 && !chain->bodies.empty() &&
                std::is_sorted(children.bodies.begin(), children.bodies.end());
    Row row;
    auto endRow = [&](uint64_t least) {
      if (row.first != SIZE_MAX && row.end - children.bodies[row.first] >= least) {
        addRun(children, row, depth, chainOf());
      }
      row.first = SIZE_MAX;
    };
    for (size_t k = 0; k < children.bodies.size(); ++k) {
      if (full()) return;
      uint64_t child = children.bodies[k];
      if (child >= data_.size()) {
        endRow(bounds_.runBytes / 4);
        continue;
      }
      if (next[k] != UINT64_MAX && next[k] - child < bounds_.leastJobBytes) {
        // Its input ends at the next sibling at the latest: too small for
        // a job, and so is all below it. Its place still ends the input of
        // the job before it, and it counts against the bound, so that a
        // file of countless tiny classes costs the reading of a bounded
        // number of entries and no job for each.
        starts_.push_back(child);
        ++small_;
        if (runs && extendRow(&row, children, k, next[k])) endRow(0);
        continue;
      }
      // The rest of a row is a run when it holds a good part of one.
      endRow(bounds_.runBytes / 4);
      uint64_t childEnd = inputEnd(next[k], child, end, data_.size());
      if (seen_.contains(child)) continue;
      // A body open above it is refused by the walk as a cycle.
      std::vector<uint64_t>& open = chain->bodies;
      if (std::find(open.begin(), open.end(), child) != open.end()) continue;
      seen_.insert(child);
      if (childEnd - child > bounds_.splitBytes && depth < bounds_.deepest) {
        Children grandchildren;
        if (!read(child, &grandchildren)) return;
        bool split = bounds_.splitBytes == 0
                         ? !grandchildren.bodies.empty()
                         : worthSplitting(grandchildren.bodies, child, childEnd);
        if (split) {
          starts_.push_back(child);
          chain->bodies.push_back(child);
          chain->names.push_back(children.names[k]);
          planChildren(grandchildren, childEnd, depth + 1, chain);
          chain->bodies.pop_back();
          chain->names.pop_back();
          continue;
        }
      }
      SubtreeJob job;
      job.offset = child;
      job.depth = depth;
      job.chain = chainOf();
      job.name = children.names[k];
      job.entryEnd = children.entryEnds[k];
      plan_.jobs.push_back(job);
      starts_.push_back(child);
    }
    endRow(bounds_.runBytes / 4);
  }

  // Adds class `k` of `children`, whose input ends at `end`, to the row;
  // true once the row holds a run's input.
  bool extendRow(Row* row, const Children& children, size_t k, uint64_t end) {
    if (row->first == SIZE_MAX) {
      // A run is told by its first class's body, which no other job may
      // have.
      if (!seen_.insert(children.bodies[k]).second) return false;
      row->first = k;
    }
    row->last = k;
    row->end = end;
    return row->end - children.bodies[row->first] >= bounds_.runBytes;
  }

  // Lists the run of the entries of `row`, from its first class entry to
  // its last, the classes between them and the other entries among them.
  void addRun(const Children& children, const Row& row, int32_t depth, uint32_t chain) {
    SubtreeJob job;
    job.offset = children.bodies[row.first];
    job.inputBytes = row.end - job.offset;
    job.depth = depth;
    job.chain = chain;
    job.name = children.names[row.first];
    job.entryEnd = children.entryEnds[row.first];
    EntryRun run;
    run.entryStart = children.entryStarts[row.first];
    run.firstIndex = children.indices[row.first];
    run.entries = children.indices[row.last] - run.firstIndex + 1;
    run.afterMember = run.firstIndex > 0 || children.hasBase;
    plan_.runs.push_back(run);
    job.run = static_cast<uint32_t>(plan_.runs.size());
    plan_.jobs.push_back(job);
  }

  // True when the root class body [offset, end), of classes `children`, is
  // a job itself: it has classes and each is too small to be a job, its
  // input ending at the next sibling's body (the last's at the root body's
  // end, when it lies within it), or it has none and is no larger than a
  // job.
  bool rootJob(const Children& children, uint64_t offset, uint64_t end) const {
    if (!bounds_.rootJobs || bounds_.splitBytes == UINT64_MAX || seen_.contains(offset)) {
      return false;
    }
    if (end - offset < bounds_.leastJobBytes) return false;
    if (children.bodies.empty()) return end - offset <= bounds_.splitBytes;
    if (bounds_.splitBytes == 0) return false;
    std::vector<uint64_t> next = nextSiblings(children.bodies);
    for (size_t k = 0; k < next.size(); ++k) {
      uint64_t child = children.bodies[k];
      uint64_t childEnd = next[k] != UINT64_MAX           ? next[k]
                          : child > offset && child < end ? end
                                                          : child;
      if (childEnd - child >= bounds_.leastJobBytes) return false;
    }
    return true;
  }

  // True when the classes of the body [offset, end) hold at least half of
  // its input in bodies that would be jobs, or in runs where there are
  // runs: otherwise the body is one job.
  bool worthSplitting(const std::vector<uint64_t>& children, uint64_t offset, uint64_t end) const {
    bool runs = bounds_.runBytes > 0 && std::is_sorted(children.begin(), children.end());
    std::vector<uint64_t> sorted(children);
    if (!runs) std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    uint64_t inJobs = 0;
    for (uint64_t child : sorted) {
      if (child <= offset || child >= end) continue;
      uint64_t size = inputEnd(sorted, child, end, data_.size()) - child;
      if (runs || size >= bounds_.leastJobBytes) inJobs += size;
    }
    return inJobs > 0 && inJobs >= (end - offset) / 2;
  }

  size_t addChain(const Chain& chain) {
    plan_.chains.emplace_back(plan_.chainBodies.size(), chain.bodies.size());
    plan_.chainBodies.insert(plan_.chainBodies.end(), chain.bodies.begin(), chain.bodies.end());
    plan_.chainNames.insert(plan_.chainNames.end(), chain.names.begin(), chain.names.end());
    return plan_.chains.size() - 1;
  }

  // Each job's input: to the next body the file places after it, of the
  // jobs and the bodies split or read for them; jobs of too little input
  // are dropped.
  void measure() {
    starts_.push_back(data_.size());
    if (!std::is_sorted(starts_.begin(), starts_.end())) std::sort(starts_.begin(), starts_.end());
    size_t kept = 0;
    for (SubtreeJob& job : plan_.jobs) {
      // A run's input is its row's, known already.
      if (job.run == 0) {
        job.inputBytes = *std::upper_bound(starts_.begin(), starts_.end(), job.offset) - job.offset;
      }
      if (job.inputBytes >= bounds_.leastJobBytes) plan_.jobs[kept++] = job;
    }
    plan_.jobs.resize(kept);
  }

  std::span<const uint8_t> data_;
  Reader in_;
  JobBounds bounds_;
  uint64_t allowance_;
  size_t small_ = 0;  // bodies too small for a job
  std::unordered_set<uint64_t> seen_;
  std::vector<uint64_t> starts_;
  JobPlan plan_;
};

}  // namespace

JobPlan planJobs(std::span<const uint8_t> data, const JobBounds& bounds) {
  return Planner(data, bounds).run();
}

std::vector<uint64_t> findSubtreeBodies(std::span<const uint8_t> data, size_t most,
                                        std::vector<uint64_t>* ancestors) {
  JobBounds bounds;
  bounds.mostJobs = most;
  JobPlan plan = planJobs(data, bounds);
  std::vector<uint64_t> found;
  for (const SubtreeJob& job : plan.jobs) {
    found.push_back(job.offset);
    if (ancestors != nullptr) ancestors->push_back(plan.chain(job).front());
  }
  return found;
}

}  // namespace kolvex
