#include "decoder/subtree_pool.h"

#include <new>
#include <unordered_set>
#include <utility>

#include "decoder/rap_format.h"

namespace kolvex {

namespace {

// Reads the class body at the reader's position, adding the body offsets of
// its class entries to `offsets`; the other entries are read past. Stops at
// an entry type it does not know, as the walk does, and at the end of input.
void collectClassBodies(Reader& in, std::vector<uint64_t>* offsets) {
  std::string_view text;
  readString(in, &text);  // the base class
  int32_t count = readCompressedInt(in);
  for (int32_t i = 0; i < count && !in.atEnd(); ++i) {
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
  Reader in(data);
  in.seek(kRapHeaderSize);
  std::vector<uint64_t> roots;
  collectClassBodies(in, &roots);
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
    collectClassBodies(in, &bodies);
    uint64_t used = in.tell() - root;
    for (uint64_t body : bodies) {
      if (body < data.size() && seen.insert(body).second) found.push_back(body);
    }
    if (used >= allowance) break;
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
      crlf_(crlf),
      tasks_(std::make_unique<Task[]>(offsets.size())),
      taskCount_(offsets.size()) {
  for (size_t i = 0; i < offsets.size(); ++i) {
    tasks_[i].offset = offsets[i];
    taskAt_.emplace(offsets[i], i);
  }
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

SubtreePool::~SubtreePool() {
  cancel_.store(true);
  threads_.reset();
}

void SubtreePool::work() {
  // The worker's own state; without memory for it, the worker does nothing.
  std::unique_ptr<Reader> in;
  std::unique_ptr<DecodeState> state;
  std::unique_ptr<BodyWriter> writer;
  std::unique_ptr<BlockText> sink;
  std::unique_ptr<TextWriter> out;
  try {
    in = std::make_unique<Reader>(data_);
    state = std::make_unique<DecodeState>(state_);
    writer = std::make_unique<BodyWriter>(*in, *state, host_, limits_, inputPath_, taskBudget_);
    sink = std::make_unique<BlockText>(crlf_);
    out = std::make_unique<TextWriter>(sink.get());
  } catch (const std::bad_alloc&) {
    return;
  }
  while (!cancel_.load(std::memory_order_relaxed)) {
    size_t i = next_.fetch_add(1);
    if (i >= taskCount_) break;
    Task& task = tasks_[i];
    int expected = kFree;
    if (!task.state.compare_exchange_strong(expected, kRunning)) continue;  // the walk took it
    std::unique_ptr<SubtreeResult> result;
    bool broken = false;
    try {
      result = std::make_unique<SubtreeResult>();
      writer->decodeSubtree(*out, *sink, task.offset, 1, &cancel_, result.get());
    } catch (const std::bad_alloc&) {
      // No result: the walk decodes the body itself.
      result.reset();
      broken = true;
    }
    {
      platform::MonitorLock lock(monitor_);
      task.result = std::move(result);
      task.state.store(kDone);
      monitor_.notifyAll();
    }
    // Its buffers may hold a cut text: this worker stops.
    if (broken) return;
  }
}

std::unique_ptr<SubtreeResult> SubtreePool::take(uint64_t offset) {
  auto found = taskAt_.find(offset);
  if (found == taskAt_.end()) return nullptr;
  Task& task = tasks_[found->second];
  int expected = kFree;
  // Not started: the walk decodes it, sooner than a worker could.
  if (!limits_.walkWaitsForWorkers && task.state.compare_exchange_strong(expected, kTaken)) {
    return nullptr;
  }
  platform::MonitorLock lock(monitor_);
  for (;;) {
    int state = task.state.load();
    if (state == kDone) break;
    if (state == kTaken) return nullptr;
    if (state == kFree && liveWorkers_ == 0) {
      // No worker is left to start it.
      expected = kFree;
      if (task.state.compare_exchange_strong(expected, kTaken)) return nullptr;
      continue;
    }
    monitor_.wait();
  }
  task.state.store(kTaken);
  return std::move(task.result);
}

}  // namespace kolvex
