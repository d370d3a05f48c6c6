// Decoding on several threads. The text of a class body depends only on the
// input's bytes, its depth and the dictionaries, as long as nothing around
// it interferes: none of the bodies it reads is already open (a cycle), and
// the output budget does not run out within it. So while the decode walks
// the file in order, worker threads decode the bodies of the classes one
// level below the root classes (the units of CfgVehicles, say) ahead of it,
// each on its own; when the walk reaches such a class it takes the finished
// text and what else the body did (console lines, type sections used,
// bytes charged), checks that nothing interfered, and writes it in place.
// Where something did, or no worker has started the body yet, the walk
// decodes the body itself, so the result is always the one a walk on one
// thread gives.
#ifndef KOLVEX_DECODER_SUBTREE_POOL_H_
#define KOLVEX_DECODER_SUBTREE_POOL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "decoder/body_writer.h"
#include "platform/platform.h"

namespace kolvex {

/// The body offsets of the class entries in the root classes' bodies, in
/// the order a walk meets them, each once, at most one per 256 bytes of
/// input (and at least 1,024).
/// Reads at most a few times the input's size, whatever the input says.
std::vector<uint64_t> findSubtreeBodies(std::span<const uint8_t> data);

class SubtreePool {
 public:
  /// Starts `threads` workers on the class bodies at `offsets`, each
  /// decoded at depth 1 with `state`'s options, `host`'s dictionaries
  /// (loaded already), `limits`, and at most `taskBudget` bytes of text;
  /// their text is converted to CR LF when `crlf` is set.
  SubtreePool(std::span<const uint8_t> data, const DecodeState& state, DecodeHost& host,
              const DecodeLimits& limits, const std::string& inputPath, uint64_t taskBudget,
              bool crlf, std::vector<uint64_t> offsets, unsigned threads);
  /// Stops the workers (a body under way is cut short) and waits for them.
  ~SubtreePool();
  SubtreePool(const SubtreePool&) = delete;
  SubtreePool& operator=(const SubtreePool&) = delete;

  /// The result for the body at `offset`, waiting for the worker that
  /// decodes it; null when the caller is to decode it itself: no worker
  /// has it, none has started it yet (and then none will), or it was taken
  /// already.
  std::unique_ptr<SubtreeResult> take(uint64_t offset);

  /// How many workers are running.
  unsigned threadCount() const { return threads_ ? threads_->count() : 0; }
  /// The most text that finished bodies held at once before the walk took
  /// it, and the bound it is kept near.
  uint64_t peakHeldBytes() const { return peakHeld_.load(); }
  uint64_t heldLimit() const { return heldLimit_; }
  uint64_t bodyLimit() const { return taskBudget_; }

 private:
  enum TaskState : int { kFree, kRunning, kDone, kTaken };
  struct Task {
    uint64_t offset = 0;
    std::atomic<int> state{kFree};
    std::unique_ptr<SubtreeResult> result;
  };

  struct Context;

  void work();
  /// Claims the next body not yet started, at least `lead` after the one
  /// the walk is at; taskCount_ when there is none.
  size_t claim(size_t lead);
  /// Decodes body `i` with `context` and publishes the result; false when
  /// memory ran out (the context may then hold a cut text).
  bool run(Context& context, size_t i);
  /// For the walk while it waits: decodes a later body; false when there
  /// was none to decode.
  bool help();

  static constexpr size_t kNobody = SIZE_MAX;

  std::span<const uint8_t> data_;
  DecodeState state_;
  DecodeHost& host_;
  const DecodeLimits& limits_;
  std::string inputPath_;
  uint64_t taskBudget_;
  uint64_t heldLimit_;  // text of finished bodies not yet taken, at most
  BufferBudget buffers_;  // shared by the workers' buffers
  bool crlf_;
  std::unique_ptr<Task[]> tasks_;
  size_t taskCount_ = 0;
  std::vector<std::pair<uint64_t, size_t>> taskAt_;  // (offset, task), sorted
  std::atomic<size_t> next_{0};   // the next body a worker may claim
  std::atomic<size_t> walk_{0};   // the body the walk is at
  std::atomic<size_t> waitingFor_{kNobody};  // the body the walk waits for
  std::atomic<bool> cancel_{false};
  size_t liveWorkers_ = 0;  // guarded by monitor_
  std::atomic<uint64_t> held_{0};
  std::atomic<uint64_t> peakHeld_{0};
  std::atomic<unsigned> pausedWorkers_{0};
  platform::Monitor monitor_;
  std::unique_ptr<Context> helper_;  // the walk's, for help()
  bool helperBroken_ = false;
  std::unique_ptr<platform::WorkerThreads> threads_;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_SUBTREE_POOL_H_
