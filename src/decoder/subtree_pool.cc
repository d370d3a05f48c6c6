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
  std::string_view baseName;
  readString(in, &baseName);
  int32_t count = readCompressedInt(in);
  for (int32_t i = 0; i < count && !in.atEnd() && offsets->size() < most; ++i) {
    EntryHead entry = readEntryHead(in);
    switch (entry.type) {
      case kClassEntry:
        offsets->push_back(entry.bodyOffset);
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

// The walk decodes the body it meets itself when no worker has started it,
// so workers leave it that one: otherwise a worker finishing a body would
// take the very next one just before the walk got there, and the walk would
// spend its time waiting.
constexpr size_t kLead = 1;

}  // namespace

std::vector<uint64_t> findSubtreeBodies(std::span<const uint8_t> data,
                                        std::vector<uint64_t>* ancestors) {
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
      if (body < data.size() && seen.insert(body).second) {
        found.push_back(body);
        if (ancestors != nullptr) ancestors->push_back(root);
      }
    }
    if (used >= allowance || found.size() >= most) break;
    allowance -= used;
  }
  return found;
}

SubtreePool::SubtreePool(std::span<const uint8_t> data, BodyDecoderMaker makeDecoder,
                         uint64_t bodyLimit, std::vector<uint64_t> offsets,
                         std::vector<uint64_t> ancestors, unsigned threads, bool walkWaits)
    : data_(data),
      makeDecoder_(std::move(makeDecoder)),
      bodyLimit_(bodyLimit),
      walkWaits_(walkWaits),
      slots_(kSlotsPerWorker * static_cast<size_t>(threads)),
      tasks_(std::make_unique<Task[]>(offsets.size())),
      taskCount_(offsets.size()) {
  taskAt_.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    tasks_[i].offset = offsets[i];
    tasks_[i].ancestor = ancestors[i];
    taskAt_.emplace_back(offsets[i], i);
  }
  std::sort(taskAt_.begin(), taskAt_.end());
  liveWorkers_ = threads;
  threads_ = platform::startThreads(threads, [this](unsigned) { work(); });
  platform::MonitorLock lock(monitor_);
  liveWorkers_ -= threads - threads_->count();  // the ones the OS refused
  monitor_.notifyAll();
}

SubtreePool::~SubtreePool() {
  cancel_.store(true);
  {
    platform::MonitorLock lock(monitor_);
    monitor_.notifyAll();
  }
  threads_.reset();
}

uint64_t SubtreePool::peakHeldBytes() const {
  platform::MonitorLock lock(monitor_);
  return peakHeld_;
}

std::unique_ptr<BodyRecord> SubtreePool::run(BodyDecoder& decoder, const Task& task, bool* broken) {
  std::unique_ptr<BodyRecord> record;
  try {
    record = std::make_unique<BodyRecord>();
    decoder.decode(task.offset, 1, task.ancestor, &cancel_, record.get());
  } catch (const std::bad_alloc&) {
    // No record: the walk decodes the body itself. The decoder's buffers
    // may hold a cut text, so the worker stops.
    record.reset();
    *broken = true;
  }
  return record;
}

void SubtreePool::work() {
  std::unique_ptr<BodyDecoder> decoder;
  try {
    decoder = makeDecoder_();
  } catch (const std::bad_alloc&) {
    // Without memory for its state the worker does nothing.
  }
  platform::MonitorLock lock(monitor_);
  size_t lead = walkWaits_ ? 0 : kLead;
  bool broken = decoder == nullptr;
  while (!broken && !cancel_.load()) {
    size_t i = std::max(next_, passed_ + lead);
    if (i >= taskCount_) break;  // the walk only moves on: nothing is left
    if (i >= passed_ + slots_) {
      // The window is full: wait until the walk has taken half of it, so
      // that the workers are woken in batches, not at every body.
      wakeAt_ = std::min(wakeAt_, passed_ + (slots_ + 1) / 2);
      ++idleWorkers_;
      monitor_.wait();
      --idleWorkers_;
      continue;
    }
    next_ = i + 1;
    Task& task = tasks_[i];
    if (task.state != kFree) continue;  // the walk has it
    task.state = kRunning;
    monitor_.unlock();
    std::unique_ptr<BodyRecord> record = run(*decoder, task, &broken);
    monitor_.lock();
    publish(i, std::move(record));
  }
  --liveWorkers_;
  if (waitingFor_ != kNobody) monitor_.notifyAll();
}

void SubtreePool::publish(size_t index, std::unique_ptr<BodyRecord> record) {
  Task& task = tasks_[index];
  if (task.state == kTaken) {
    // The walk passed it meanwhile: nobody will read it.
    monitor_.unlock();
    record.reset();
    monitor_.lock();
    return;
  }
  if (record) {
    held_ += record->text.size;
    peakHeld_ = std::max(peakHeld_, held_);
  }
  task.record = std::move(record);
  task.state = kDone;
  if (waitingFor_ == index) monitor_.notifyAll();
}

bool SubtreePool::help(size_t index) {
  if (walkWaits_ || helperBroken_) return false;
  size_t end = std::min(passed_ + slots_, taskCount_);
  size_t j = std::max(next_, index + 1);
  while (j < end && tasks_[j].state != kFree) ++j;
  if (j >= end) return false;
  Task& task = tasks_[j];
  task.state = kRunning;
  next_ = j + 1;
  monitor_.unlock();
  std::unique_ptr<BodyRecord> record;
  try {
    if (!helper_) helper_ = makeDecoder_();
    record = run(*helper_, task, &helperBroken_);
  } catch (const std::bad_alloc&) {
    helperBroken_ = true;
  }
  monitor_.lock();
  publish(j, std::move(record));
  return true;
}

void SubtreePool::pass(size_t end, std::vector<std::unique_ptr<BodyRecord>>* dropped) {
  for (; passed_ < end; ++passed_) {
    Task& task = tasks_[passed_];
    if (task.state == kDone && task.record) {
      held_ -= task.record->text.size;
      dropped->push_back(std::move(task.record));
    }
    task.state = kTaken;
  }
}

void SubtreePool::spinWhileRunning(const Task& task) {
  // Most bodies a worker is busy with when the walk arrives are nearly
  // done: a short spin outside the lock costs less than sleeping and being
  // woken.
  constexpr int kSpins = 4000;
  monitor_.unlock();
  for (int i = 0; i < kSpins && task.state.load() == kRunning; ++i) {
  }
  monitor_.lock();
}

std::unique_ptr<BodyRecord> SubtreePool::take(uint64_t offset) {
  std::vector<std::unique_ptr<BodyRecord>> dropped;  // freed outside the lock
  std::unique_ptr<BodyRecord> record;
  platform::MonitorLock lock(monitor_);
  // The walk meets the bodies mostly in the order they were found.
  size_t index = passed_;
  if (index >= taskCount_ || tasks_[index].offset != offset) {
    auto found =
        std::lower_bound(taskAt_.begin(), taskAt_.end(), std::make_pair(offset, size_t{0}));
    if (found == taskAt_.end() || found->first != offset) return nullptr;
    index = found->second;
  }
  if (index < passed_) return nullptr;  // met before: the walk decoded it
  // Bodies the walk went past (a root class cut short, say) are not met
  // in this order again.
  pass(index, &dropped);
  Task& task = tasks_[index];
  bool spun = false;
  for (;;) {
    if (task.state == kDone) {
      record = std::move(task.record);
      if (record) held_ -= record->text.size;
      break;
    }
    // Not started: the walk decodes it, sooner than a worker could (or,
    // waiting for workers, when none is left to start it).
    if (task.state == kFree && (!walkWaits_ || liveWorkers_ == 0)) break;
    if (task.state == kRunning && !spun) {
      // Looked at again under the lock, whatever the spin saw.
      spinWhileRunning(task);
      spun = true;
      continue;
    }
    // Rather than sleep while a worker finishes it, the walk decodes a
    // later body of the window as a worker would.
    if (task.state == kRunning && help(index)) continue;
    waitingFor_ = index;
    monitor_.wait();
    waitingFor_ = kNobody;
  }
  pass(index + 1, &dropped);
  if (idleWorkers_ > 0 && passed_ >= wakeAt_) {
    wakeAt_ = kNobody;
    monitor_.notifyAll();
  }
  return record;
}

}  // namespace kolvex
