// Decoding on several threads: worker threads decode the jobs of a JobPlan
// (job_plan.h), class bodies of a size that pays at any depth below the
// root classes (the units of CfgVehicles, the groups of a mission's
// entities) and runs of entries of sibling classes too small for jobs of
// their own, ahead of the walk through the file, each on its own, recording
// what each body does (body_effects.h). When the walk reaches such a class it takes the
// record and writes it in place if canReplay() finds that the walk's own
// decode would give the same; where it would not, or no worker has started
// the body, the walk decodes the body itself. So the output is always the
// one a walk on one thread gives.
//
// The bodies are kept in the order the walk meets them, and workers take
// them only within a window ahead of the walk: a number of slots, and a
// number of bytes for the text of the bodies finished or under way. A job
// reserves what the window has free (up to the per-body limit) when it
// starts, and keeps of it what its text takes when it ends, so finished
// text waits only in the window, at most its bytes at once.
#ifndef KOLVEX_DECODER_SUBTREE_POOL_H_
#define KOLVEX_DECODER_SUBTREE_POOL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "decoder/body_decoder.h"
#include "decoder/body_effects.h"
#include "decoder/job_plan.h"
#include "decoder/thread_policy.h"
#include "platform/platform.h"

namespace kolvex {

class SubtreePool : public BodySource {
 public:
  /// Starts the policy's workers on the jobs of `plan`, each decoded at
  /// its depth with the bodies above it open by a decoder `makeDecoder`
  /// makes per worker, with at most what the policy's
  /// window has free for it (never more than its bodyLimit) of output and
  /// console. With the policy's walkWaits (for tests) the walk waits for a
  /// worker to decode every body instead of decoding the ones no worker
  /// has started.
  SubtreePool(std::span<const uint8_t> data, BodyDecoderMaker makeDecoder, JobPlan plan,
              const ThreadPolicy& policy);
  /// Stops the workers (a body under way is cut short) and waits for them.
  ~SubtreePool() override;
  SubtreePool(const SubtreePool&) = delete;
  SubtreePool& operator=(const SubtreePool&) = delete;

  /// The record of the body at `offset`, waiting for the worker that
  /// decodes it; null when the walk is to decode it itself: no worker has
  /// it, none has started it yet (and then none will), or it was taken or
  /// passed already, or the walk meets it with other bodies open than its
  /// job's (then the job waits for the walk to meet it as planned). A run
  /// of entries is given only at the class entry it starts with, told by
  /// `entryEnd`.
  std::unique_ptr<BodyRecord> take(uint64_t offset, int32_t depth, uint64_t entryEnd,
                                   const OpenBodies& open) override;

  /// From now on the window also keeps within `heldTotal` less what
  /// `shared` tells the walk holds, and tells `shared` what it holds and
  /// keeps for running jobs. Call before the walk starts.
  void shareHeld(SharedHeld* shared, uint64_t heldTotal);

  /// How many workers are running.
  unsigned threadCount() const { return threads_ ? threads_->count() : 0; }
  /// The most text that finished bodies held at once before the walk took
  /// it, and its bound: the window's bytes (each body may pass what it was
  /// given by the one entry that crosses it, and line-end conversion may
  /// add a CR per LF).
  uint64_t peakHeldBytes() const;
  uint64_t heldLimit() const { return windowBytes_; }
  uint64_t bodyLimit() const { return bodyLimit_; }
  size_t slots() const { return slots_; }

 private:
  enum TaskState { kFree, kRunning, kDone, kTaken };
  struct Task {
    // Where the job is decoded: views of plan_ and the input.
    BodyPlace place;
    // Changed under the lock; the walk also reads it while it spins.
    std::atomic<int> state{kFree};
    uint64_t inputBytes = 0;  // to the next body in the file
    uint64_t reserved = 0;    // window bytes kept for it while it runs
    std::unique_ptr<BodyRecord> record;
  };
  void work();
  std::unique_ptr<BodyRecord> run(BodyDecoder& decoder, const Task& task, bool* broken);
  /// True when the body of `task` is left to the walk: its input too large
  /// for its text to fit what a worker may give.
  bool leftToWalk(const Task& task) const;
  /// The window bytes free for jobs (besides the walk's next body when the
  /// walk waits for workers). Requires: locked.
  uint64_t freeRoom() const;
  /// The text a job for task `index` asks of the window. Requires: locked.
  uint64_t want(size_t index) const;
  /// want(index) when the window has that free, or when it is the walk's
  /// next body (so that the walk waiting for workers never waits for
  /// room); else 0. Requires: locked.
  uint64_t room(size_t index) const;
  /// True once the workers are to take no more jobs. Requires: locked.
  bool givenUp() const;
  /// Marks task `index` running with `limit` bytes of the window. Requires:
  /// locked.
  void start(size_t index, uint64_t limit);
  /// Tells the shared count what the window holds. Requires: locked.
  void noteWindow();
  /// Wakes the idle workers once the window has room again. Requires:
  /// locked.
  void wakeForRoom();
  /// Marks the tasks from passed_ up to `end` passed, their records dropped
  /// into `dropped`. Requires: locked.
  void pass(size_t end, std::vector<std::unique_ptr<BodyRecord>>* dropped);
  /// Stores a worker's `record` for task `index` (drops it when the walk
  /// passed the task). Requires: locked.
  void publish(size_t index, std::unique_ptr<BodyRecord> record);
  /// For the walk while body `index` is being decoded: decodes the first
  /// body of the window no worker has started, as a worker would; false
  /// when there is none. Requires: locked.
  bool help(size_t index);
  /// Waits a little, outside the lock, for `task` to stop running.
  /// Requires: locked.
  void spinWhileRunning(const Task& task);

  std::span<const uint8_t> data_;
  BodyDecoderMaker makeDecoder_;
  uint64_t bodyLimit_;
  bool walkWaits_;
  size_t slots_;
  size_t lead_;
  int spins_;
  uint64_t windowBytes_;
  uint64_t mostJobInputBytes_;
  uint64_t textPerInputByte_;
  uint64_t leastJobLimit_;
  JobPlan plan_;
  std::unique_ptr<Task[]> tasks_;
  size_t taskCount_ = 0;
  std::vector<std::pair<uint64_t, size_t>> taskAt_;  // (offset, task), sorted
  // Read by every worker before every entry and element, written once: on
  // a cache line of its own, away from the lock and the counts below, which
  // the walk and the workers write all the time (sharing a line with them,
  // each of those reads missed the cache: the workers took 7% longer on
  // the 100 MB bench config).
  static constexpr size_t kCacheLine = 128;  // two lines: the prefetcher pairs them
  alignas(kCacheLine) std::atomic<bool> cancel_{false};

  // Guarded by monitor_, the one lock, whose one condition wakes the walk
  // when the body it waits for is done and the workers when the window
  // moves or the pool stops.
  alignas(kCacheLine) mutable platform::Monitor monitor_;
  size_t passed_ = 0;  // tasks below this are behind the walk
  size_t next_ = 0;    // no worker looks at a task below this again
  unsigned liveWorkers_ = 0;
  unsigned idleWorkers_ = 0;
  static constexpr size_t kNobody = SIZE_MAX;
  size_t waitingFor_ = kNobody;       // the task the walk sleeps on
  size_t wakeAt_ = kNobody;           // idle workers are woken once passed_ is here
  uint64_t held_ = 0;                 // text of finished records in the window
  uint64_t reserved_ = 0;             // window bytes kept for running tasks
  unsigned roomWaiters_ = 0;          // idle workers waiting for room
  uint64_t roomWanted_ = UINT64_MAX;  // the least room one of them waits for
  uint64_t peakHeld_ = 0;
  // Jobs finished whole, and cut short at their limit.
  static constexpr uint64_t kJobsCutShortToStop = 2;
  uint64_t finished_ = 0;
  uint64_t cutShort_ = 0;
  SharedHeld* shared_ = nullptr;
  uint64_t heldTotal_ = UINT64_MAX;

  std::unique_ptr<BodyDecoder> helper_;  // the walk's, for help()
  bool helperBroken_ = false;

  std::unique_ptr<platform::WorkerThreads> threads_;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_SUBTREE_POOL_H_
