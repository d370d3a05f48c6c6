#include "decoder/subtree_pool.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kolvex {

SubtreePool::SubtreePool(std::span<const uint8_t> data, BodyDecoderMaker makeDecoder, JobPlan plan,
                         const ThreadPolicy& policy)
    : data_(data),
      makeDecoder_(std::move(makeDecoder)),
      bodyLimit_(policy.bodyLimit),
      walkWaits_(policy.walkWaits),
      slots_(policy.slots),
      lead_(policy.lead),
      spins_(policy.spins),
      windowBytes_(policy.windowBytes),
      mostJobInputBytes_(policy.mostJobInputBytes),
      textPerInputByte_(policy.textPerInputByte),
      leastJobLimit_(policy.leastJobLimit),
      plan_(std::move(plan)),
      tasks_(std::make_unique<Task[]>(plan_.jobs.size())),
      taskCount_(plan_.jobs.size()) {
  taskAt_.reserve(taskCount_);
  for (size_t i = 0; i < taskCount_; ++i) {
    const SubtreeJob& job = plan_.jobs[i];
    BodyPlace& place = tasks_[i].place;
    place.offset = job.offset;
    place.depth = job.depth;
    place.openAbove = plan_.chain(job);
    place.namesAbove = plan_.names(job);
    place.name = job.name;
    place.entryEnd = job.entryEnd;
    if (const EntryRun* run = plan_.run(job)) {
      // A run is decoded in its body, whose class is the last on the way.
      place.namesAbove = place.namesAbove.first(place.namesAbove.size() - 1);
      place.name = plan_.names(job).back();
      place.entries = run->entries;
      place.entryStart = run->entryStart;
      place.firstIndex = run->firstIndex;
      place.afterMember = run->afterMember;
    }
    tasks_[i].inputBytes = job.inputBytes;
    taskAt_.emplace_back(job.offset, i);
  }
  std::sort(taskAt_.begin(), taskAt_.end());
  unsigned threads = policy.workers;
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

bool SubtreePool::leftToWalk(const Task& task) const {
  // A body of that much input would mostly be decoded twice.
  return !walkWaits_ && task.inputBytes >= mostJobInputBytes_;
}

void SubtreePool::shareHeld(SharedHeld* shared, uint64_t heldTotal) {
  platform::MonitorLock lock(monitor_);
  shared_ = shared;
  heldTotal_ = heldTotal;
  noteWindow();
}

uint64_t SubtreePool::freeRoom() const {
  // Waiting for workers, the walk may wait for a body no worker has
  // started: the other jobs leave it its limit.
  uint64_t bound = walkWaits_ ? windowBytes_ - std::min(windowBytes_, bodyLimit_) : windowBytes_;
  if (shared_ != nullptr) {
    // Nor more than the walk's text leaves of what the decode may hold.
    uint64_t walk = shared_->walk.load(std::memory_order_relaxed);
    bound = std::min(bound, heldTotal_ > walk ? heldTotal_ - walk : 0);
  }
  uint64_t used = held_ + reserved_;
  return used < bound ? bound - used : 0;
}

uint64_t SubtreePool::want(size_t index) const {
  if (walkWaits_) return bodyLimit_;
  // A body's text is not known before it is decoded: a job keeps what its
  // input suggests while it runs, and what its text takes once done.
  uint64_t text = textPerInputByte_ * tasks_[index].inputBytes;
  return std::clamp(text, leastJobLimit_, bodyLimit_);
}

uint64_t SubtreePool::room(size_t index) const {
  uint64_t limit = want(index);
  return index == passed_ || freeRoom() >= limit ? limit : 0;
}

void SubtreePool::start(size_t index, uint64_t limit) {
  Task& task = tasks_[index];
  task.state = kRunning;
  task.reserved = limit;
  reserved_ += limit;
  next_ = index + 1;
  noteWindow();
}

void SubtreePool::noteWindow() {
  if (shared_ != nullptr) shared_->window.store(held_ + reserved_, std::memory_order_relaxed);
}

void SubtreePool::wakeForRoom() {
  noteWindow();
  if (roomWaiters_ > 0 && freeRoom() >= roomWanted_) {
    roomWanted_ = UINT64_MAX;
    monitor_.notifyAll();
  }
}

std::unique_ptr<BodyRecord> SubtreePool::run(BodyDecoder& decoder, const Task& task, bool* broken) {
  std::unique_ptr<BodyRecord> record;
  try {
    record = std::make_unique<BodyRecord>();
    decoder.decode(task.place, task.reserved, &cancel_, record.get());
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
  bool broken = decoder == nullptr;
  while (!broken && !cancel_.load()) {
    size_t i = std::max(next_, passed_ + lead_);
    if (i >= taskCount_) break;  // the walk only moves on: nothing is left
    if (givenUp()) break;
    if (i >= passed_ + slots_) {
      // The window is full: wait until the walk has taken half of it, so
      // that the workers are woken in batches, not at every body.
      wakeAt_ = std::min(wakeAt_, passed_ + (slots_ + 1) / 2);
      ++idleWorkers_;
      monitor_.wait();
      --idleWorkers_;
      continue;
    }
    Task& task = tasks_[i];
    if (task.state != kFree || leftToWalk(task)) {
      next_ = i + 1;  // the walk has it
      continue;
    }
    uint64_t limit = room(i);
    if (limit == 0) {
      // The window's bytes are taken: wait until the walk takes finished
      // text or a job ends.
      ++idleWorkers_;
      ++roomWaiters_;
      roomWanted_ = std::min(roomWanted_, want(i));
      monitor_.wait();
      --roomWaiters_;
      --idleWorkers_;
      continue;
    }
    start(i, limit);
    monitor_.unlock();
    std::unique_ptr<BodyRecord> record = run(*decoder, task, &broken);
    monitor_.lock();
    publish(i, std::move(record));
  }
  --liveWorkers_;
  if (waitingFor_ != kNobody) monitor_.notifyAll();
}

bool SubtreePool::givenUp() const {
  // Bodies that give far more text than a job may (shared bodies met again
  // and again) are decoded by the walk in the end whatever the workers do:
  // once the first jobs all stopped at their limit, the workers stop too.
  return !walkWaits_ && cutShort_ >= kJobsCutShortToStop && finished_ == 0;
}

void SubtreePool::publish(size_t index, std::unique_ptr<BodyRecord> record) {
  Task& task = tasks_[index];
  reserved_ -= task.reserved;
  task.reserved = 0;
  if (record && !cancel_.load()) ++(record->complete ? finished_ : cutShort_);
  wakeForRoom();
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
  noteWindow();
  if (waitingFor_ == index) monitor_.notifyAll();
}

bool SubtreePool::help(size_t index) {
  if (walkWaits_ || helperBroken_) return false;
  size_t end = std::min(passed_ + slots_, taskCount_);
  size_t j = std::max(next_, index + 1);
  while (j < end && (tasks_[j].state != kFree || leftToWalk(tasks_[j]))) ++j;
  if (j >= end) return false;
  uint64_t limit = room(j);
  if (limit == 0) return false;
  Task& task = tasks_[j];
  start(j, limit);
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
  // A short spin outside the lock costs less than sleeping and being woken
  // (the policy's spins).
  monitor_.unlock();
  for (int i = 0; i < spins_ && task.state.load() == kRunning; ++i) {
  }
  monitor_.lock();
}

std::unique_ptr<BodyRecord> SubtreePool::take(uint64_t offset, int32_t depth, uint64_t entryEnd,
                                              const OpenBodies& open) {
  // Asked for every class body the walk enters, most of them no job: the
  // question is settled without the lock where it can be. The tasks'
  // places never change, and only the walk moves passed_ (under the lock),
  // so its own reads of it need none.
  // The walk meets the bodies mostly in the order they were planned.
  size_t index = passed_;
  if (index >= taskCount_ || tasks_[index].place.offset != offset) {
    auto found =
        std::lower_bound(taskAt_.begin(), taskAt_.end(), std::make_pair(offset, size_t{0}));
    if (found == taskAt_.end() || found->first != offset) return nullptr;
    index = found->second;
  }
  if (index < passed_) return nullptr;  // met before: the walk decoded it
  // A body met elsewhere than its job was planned for (a shared body) is
  // the walk's there; the job waits for the place it was planned for.
  const BodyPlace& place = tasks_[index].place;
  if (place.depth != depth || !open.equals(place.openAbove)) return nullptr;
  // A run starts at one class entry only, whatever others share its body.
  if (place.entries > 0 && place.entryEnd != entryEnd) return nullptr;
  std::vector<std::unique_ptr<BodyRecord>> dropped;  // freed outside the lock
  std::unique_ptr<BodyRecord> record;
  platform::MonitorLock lock(monitor_);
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
    // Waiting for workers: the walk's next body always has room.
    if (task.state == kFree && roomWaiters_ > 0) {
      roomWanted_ = UINT64_MAX;
      monitor_.notifyAll();
    }
    waitingFor_ = index;
    monitor_.wait();
    waitingFor_ = kNobody;
  }
  pass(index + 1, &dropped);
  if (idleWorkers_ > 0 && passed_ >= wakeAt_) {
    wakeAt_ = kNobody;
    monitor_.notifyAll();
  } else {
    wakeForRoom();
  }
  noteWindow();
  return record;
}

}  // namespace kolvex
