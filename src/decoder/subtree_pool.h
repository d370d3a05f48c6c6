// Decoding on several threads: worker threads decode the bodies of the
// classes one level below the root classes (the units of CfgVehicles, say)
// ahead of the walk through the file, each on its own, recording what each
// body does (body_effects.h). When the walk reaches such a class it takes the
// record and writes it in place if canReplay() finds that the walk's own
// decode would give the same; where it would not, or no worker has started
// the body, the walk decodes the body itself. So the output is always the
// one a walk on one thread gives.
//
// The bodies are kept in the order the walk meets them, and workers take
// them only within a window of a fixed number of slots ahead of the walk,
// so finished text waits only in the window: at most slots x the per-body
// limit of text is held at once.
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
#include "platform/platform.h"

namespace kolvex {

/// The body offsets of the class entries in the root classes' bodies, in
/// the order a walk meets them, each once, at most one per 256 bytes of
/// input (and at least 1,024); with `ancestors`, also the body of the root
/// class each was found in, the one open above it when the walk meets it
/// there. Reads at most a few times the input's size, whatever the input
/// says.
std::vector<uint64_t> findSubtreeBodies(std::span<const uint8_t> data,
                                        std::vector<uint64_t>* ancestors = nullptr);

class SubtreePool : public BodySource {
 public:
  /// The window's slots per worker. Bodies differ in size, so the workers
  /// need room to go on past a long one the walk waits for: with two slots
  /// per worker they spent much of the time idle (0.40 s against 0.25 s on
  /// a 100 MB config), with eight they keep busy.
  static constexpr size_t kSlotsPerWorker = 8;

  /// Starts `threads` workers on the class bodies at `offsets` (below the
  /// root class bodies `ancestors`), each decoded at depth 1 by a decoder
  /// `makeDecoder` makes per worker, with at most `bodyLimit` bytes of
  /// output and console. With `walkWaits` (for tests) the walk waits for a
  /// worker to decode every body instead of decoding the ones no worker
  /// has started.
  SubtreePool(std::span<const uint8_t> data, BodyDecoderMaker makeDecoder, uint64_t bodyLimit,
              std::vector<uint64_t> offsets, std::vector<uint64_t> ancestors, unsigned threads,
              bool walkWaits);
  /// Stops the workers (a body under way is cut short) and waits for them.
  ~SubtreePool() override;
  SubtreePool(const SubtreePool&) = delete;
  SubtreePool& operator=(const SubtreePool&) = delete;

  /// The record of the body at `offset`, waiting for the worker that
  /// decodes it; null when the walk is to decode it itself: no worker has
  /// it, none has started it yet (and then none will), or it was taken or
  /// passed already.
  std::unique_ptr<BodyRecord> take(uint64_t offset) override;

  /// How many workers are running.
  unsigned threadCount() const { return threads_ ? threads_->count() : 0; }
  /// The most text that finished bodies held at once before the walk took
  /// it, and its bound: the window's slots times the per-body limit (each
  /// body may pass the limit by the one entry that crosses it, and line-end
  /// conversion may add a CR per LF).
  uint64_t peakHeldBytes() const;
  uint64_t heldLimit() const { return slots_ * bodyLimit_; }
  uint64_t bodyLimit() const { return bodyLimit_; }
  size_t slots() const { return slots_; }

 private:
  enum TaskState { kFree, kRunning, kDone, kTaken };
  struct Task {
    uint64_t offset = 0;
    uint64_t ancestor = 0;
    // Changed under the lock; the walk also reads it while it spins.
    std::atomic<int> state{kFree};
    std::unique_ptr<BodyRecord> record;
  };
  void work();
  std::unique_ptr<BodyRecord> run(BodyDecoder& decoder, const Task& task, bool* broken);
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
  std::unique_ptr<Task[]> tasks_;
  size_t taskCount_ = 0;
  std::vector<std::pair<uint64_t, size_t>> taskAt_;  // (offset, task), sorted
  std::atomic<bool> cancel_{false};

  // Guarded by monitor_, the one lock, whose one condition wakes the walk
  // when the body it waits for is done and the workers when the window
  // moves or the pool stops.
  mutable platform::Monitor monitor_;
  size_t passed_ = 0;  // tasks below this are behind the walk
  size_t next_ = 0;    // no worker looks at a task below this again
  unsigned liveWorkers_ = 0;
  unsigned idleWorkers_ = 0;
  static constexpr size_t kNobody = SIZE_MAX;
  size_t waitingFor_ = kNobody;  // the task the walk sleeps on
  size_t wakeAt_ = kNobody;      // idle workers are woken once passed_ is here
  uint64_t held_ = 0;            // text of finished records in the window
  uint64_t peakHeld_ = 0;

  std::unique_ptr<BodyDecoder> helper_;  // the walk's, for help()
  bool helperBroken_ = false;

  std::unique_ptr<platform::WorkerThreads> threads_;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_SUBTREE_POOL_H_
