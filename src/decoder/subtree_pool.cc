#include "decoder/subtree_pool.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>

#include "decoder/rap_format.h"

namespace kolvex {

namespace {

// Reads the class body at the reader's position, adding the body offsets of
// its class entries to `offsets`; the other entries are read past. Stops at
// an entry type it does not know, as the walk does, at the end of input, and
// once `offsets` holds `most`.
void collectClassBodies(Reader& in, std::vector<uint64_t>* offsets, size_t most) {
  std::string_view text;
  readString(in, &text);  // the base class
  int32_t count = readCompressedInt(in);
  for (int32_t i = 0; i < count && !in.atEnd() && offsets->size() < most; ++i) {
    switch (in.readCode()) {
      case kClassEntry:
        readString(in, &text);
        offsets->push_back(in.readU32());
        break;
      case kValueEntry: {
        uint8_t type = in.readCode();
        readString(in, &text);
        if (type == kValueString || type == kValueText) {
          readString(in, &text);
        } else if (type == kValueFloat || type == kValueInt) {
          in.readU32();
        } else if (type == kValueInt64) {
          in.readI64();
        }
        break;
      }
      case kArrayEntry:
        readString(in, &text);
        skipArrayBody(in);
        break;
      case kArrayAppendEntry:
        in.readI32();
        readString(in, &text);
        skipArrayBody(in);
        break;
      case kExternalClassEntry:
      case kDeleteEntry:
        readString(in, &text);
        break;
      default:
        return;
    }
  }
}

}  // namespace

std::vector<uint64_t> findSubtreeBodies(std::span<const uint8_t> data) {
  // A body worth a worker has a few hundred bytes of input: a file of
  // countless tiny classes gets a bounded list (the walk decodes the rest).
  size_t most = std::clamp<size_t>(data.size() / 256, 1024, size_t{1} << 20);
  Reader in(data);
  in.seek(kRapHeaderSize);
  std::vector<uint64_t> roots;
  collectClassBodies(in, &roots, most);
  // Root classes may share bodies or point into each other's: each body is
  // read once, and the reading stops after a few times the input's size.
  uint64_t allowance = 4 * static_cast<uint64_t>(data.size()) + 4096;
  std::unordered_set<uint64_t> seenRoots;
  std::unordered_set<uint64_t> seen;
  std::vector<uint64_t> found;
  std::vector<uint64_t> bodies;
  for (uint64_t root : roots) {
    if (root >= data.size() || !seenRoots.insert(root).second) continue;
    in.seek(root);
    bodies.clear();
    collectClassBodies(in, &bodies, most - found.size());
    uint64_t used = in.tell() - root;
    for (uint64_t body : bodies) {
      if (body < data.size() && seen.insert(body).second) found.push_back(body);
    }
    if (used >= allowance || found.size() >= most) break;
    allowance -= used;
  }
  return found;
}

SubtreePool::SubtreePool(std::span<const uint8_t> data, const DecodeState& state, DecodeHost& host,
                         const DecodeLimits& limits, const std::string& inputPath,
                         uint64_t taskBudget, bool crlf, std::vector<uint64_t> offsets,
                         unsigned threads)
    : data_(data),
      state_(state),
      host_(host),
      limits_(limits),
      inputPath_(inputPath),
      taskBudget_(taskBudget),
      // Workers' text counts against what a decode holds in memory: an
      // eighth of it for finished bodies waiting for the walk, an eighth
      // for the buffers of the bodies being decoded (a body that needs
      // more is left to the walk).
      heldLimit_(std::min({std::max<uint64_t>(64ull << 20, data.size()), taskBudget,
                           limits.heldTextBytes / 8})),
      buffers_(limits.heldTextBytes / 8),
      crlf_(crlf),
      tasks_(std::make_unique<Task[]>(offsets.size())),
      taskCount_(offsets.size()) {
  taskAt_.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    tasks_[i].offset = offsets[i];
    taskAt_.emplace_back(offsets[i], i);
  }
  std::sort(taskAt_.begin(), taskAt_.end());
  liveWorkers_ = threads;
  threads_ = platform::startThreads(threads, [this](unsigned) {
    work();
    platform::MonitorLock lock(monitor_);
    --liveWorkers_;
    monitor_.notifyAll();
  });
  platform::MonitorLock lock(monitor_);
  liveWorkers_ -= threads - threads_->count();  // the ones the OS refused
  monitor_.notifyAll();
}

// What one thread needs to decode bodies on its own.
struct SubtreePool::Context {
  explicit Context(SubtreePool& pool)
      : in(pool.data_),
        state(pool.state_),
        writer(in, state, pool.host_, pool.limits_, pool.inputPath_, pool.taskBudget_),
        sink(pool.crlf_, &pool.buffers_),
        out(&sink) {}
  Reader in;
  DecodeState state;
  BodyWriter writer;
  BlockText sink;
  TextWriter out;
};

SubtreePool::~SubtreePool() {
  cancel_.store(true);
  {
    platform::MonitorLock lock(monitor_);
    monitor_.notifyAll();  // workers paused for memory
  }
  threads_.reset();
}

bool SubtreePool::run(Context& context, size_t i) {
  Task& task = tasks_[i];
  std::unique_ptr<SubtreeResult> result;
  bool broken = false;
  try {
    result = std::make_unique<SubtreeResult>();
    context.writer.decodeSubtree(context.out, context.sink, task.offset, 1, &cancel_,
                                 result.get());
  } catch (const std::bad_alloc&) {
    // No result: the walk decodes the body itself.
    result.reset();
    broken = true;
  }
  if (result) {
    uint64_t held = held_.fetch_add(result->text.size) + result->text.size;
    uint64_t peak = peakHeld_.load();
    while (held > peak && !peakHeld_.compare_exchange_weak(peak, held)) {
    }
  }
  task.result = std::move(result);
  task.state.store(kDone);
  // Only a walk waiting for this body needs waking; it looked at the state
  // after saying so, and this looks at what it said after setting it.
  if (waitingFor_.load() == i) {
    platform::MonitorLock lock(monitor_);
    monitor_.notifyAll();
  }
  return !broken;
}

void SubtreePool::work() {
  // The worker's own state; without memory for it, the worker does nothing.
  std::unique_ptr<Context> context;
  try {
    context = std::make_unique<Context>(*this);
  } catch (const std::bad_alloc&) {
    return;
  }
  while (!cancel_.load(std::memory_order_relaxed)) {
    // Text the walk has not taken yet waits in memory: past a limit the
    // worker pauses until the walk catches up, so that bodies of a hostile
    // file that each give much text cannot pile up.
    if (held_.load() > heldLimit_) {
      platform::MonitorLock lock(monitor_);
      ++pausedWorkers_;
      while (held_.load() > heldLimit_ && !cancel_.load()) monitor_.wait();
      --pausedWorkers_;
      continue;
    }
    // Workers stay two bodies ahead of the walk: the walk decodes the body
    // it meets itself when no worker has started it, so the next one, which
    // the walk would only wait for, is left to it as well. Without the
    // lead, a worker finishing a body would take the very next one just
    // before the walk got there, and the walk would spend its time waiting.
    size_t i = claim(2);
    if (i >= taskCount_) break;
    // Its buffers may hold a cut text after running out of memory: the
    // worker stops.
    if (!run(*context, i)) return;
  }
}

size_t SubtreePool::claim(size_t lead) {
  if (limits_.walkWaitsForWorkers) lead = 0;
  for (;;) {
    size_t current = next_.load();
    size_t i;
    do {
      size_t floor = walk_.load() + lead;
      i = current < floor ? floor : current;
      if (i >= taskCount_) return taskCount_;
    } while (!next_.compare_exchange_weak(current, i + 1));
    int expected = kFree;
    if (tasks_[i].state.compare_exchange_strong(expected, kRunning)) return i;
    // The walk took it: the next one.
  }
}

bool SubtreePool::help() {
  if (helperBroken_ || held_.load() > heldLimit_) return false;
  size_t i = claim(1);
  if (i >= taskCount_) return false;
  try {
    if (!helper_) helper_ = std::make_unique<Context>(*this);
  } catch (const std::bad_alloc&) {
    helperBroken_ = true;
  }
  if (helperBroken_) {
    // No result: the walk decodes the body itself when it meets it.
    tasks_[i].state.store(kDone);
    return false;
  }
  if (!run(*helper_, i)) {
    helperBroken_ = true;
    return false;
  }
  return true;
}

std::unique_ptr<SubtreeResult> SubtreePool::take(uint64_t offset) {
  // The walk meets the bodies mostly in the order they were found.
  size_t index = walk_.load() + 1;
  if (index >= taskCount_ || tasks_[index].offset != offset) {
    auto found = std::lower_bound(taskAt_.begin(), taskAt_.end(), std::make_pair(offset, size_t{0}));
    if (found == taskAt_.end() || found->first != offset) return nullptr;
    index = found->second;
  }
  Task& task = tasks_[index];
  if (index > walk_.load()) walk_.store(index);
  int expected = kFree;
  // Not started: the walk decodes it, sooner than a worker could.
  if (!limits_.walkWaitsForWorkers && task.state.compare_exchange_strong(expected, kTaken)) {
    return nullptr;
  }
  // While a worker finishes this body, the walk decodes a later one as a
  // worker would, rather than wait.
  while (task.state.load() != kDone && help()) {
  }
  if (task.state.load() != kDone) {
    platform::MonitorLock lock(monitor_);
    waitingFor_.store(index);
    for (;;) {
      int state = task.state.load();
      if (state == kDone) break;
      if (state == kTaken) {
        waitingFor_.store(kNobody);
        return nullptr;
      }
      if (state == kFree && (liveWorkers_ == 0 || held_.load() > heldLimit_)) {
        // No worker is left to start it, or none will start it before the
        // walk takes what they made.
        expected = kFree;
        if (task.state.compare_exchange_strong(expected, kTaken)) {
          waitingFor_.store(kNobody);
          return nullptr;
        }
        continue;
      }
      monitor_.wait();
    }
    waitingFor_.store(kNobody);
  }
  task.state.store(kTaken);
  std::unique_ptr<SubtreeResult> result = std::move(task.result);
  if (result) {
    held_.fetch_sub(result->text.size);
    if (pausedWorkers_ > 0) {
      platform::MonitorLock lock(monitor_);
      monitor_.notifyAll();
    }
  }
  return result;
}

}  // namespace kolvex
