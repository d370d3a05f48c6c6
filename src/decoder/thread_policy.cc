#include "decoder/thread_policy.h"

#include <algorithm>

#include "platform/platform.h"

namespace kolvex {

namespace {

// The window's slots per worker. Bodies differ in size, so the workers need
// room to go on past a long one the walk waits for: with two slots per
// worker they spent much of the time idle (0.40 s against 0.25 s on a
// 100 MB config), with eight they keep busy.
constexpr size_t kSlotsPerWorker = 8;

// Most bodies a worker is busy with when the walk arrives are nearly done:
// a short spin costs less than sleeping and being woken.
constexpr int kSpins = 4000;

// Text per byte of a body's input that a job asks room for: most configs
// and missions give 1.5 to 2.5.
constexpr uint64_t kTextPerInputByte = 4;

// A large input is read in parts of at least this many bytes, on at most
// kMostReadParts threads: most of a read's time goes to giving the buffer
// its pages, which the threads do side by side.
constexpr uint64_t kReadPartBytes = 16 << 20;
constexpr unsigned kMostReadParts = 4;

unsigned readParts(uint64_t inputBytes, unsigned processors) {
  if (inputBytes < 2 * kReadPartBytes) return 1;
  uint64_t parts = std::min<uint64_t>({processors, kMostReadParts, inputBytes / kReadPartBytes});
  return static_cast<unsigned>(std::max<uint64_t>(parts, 1));
}

}  // namespace

ThreadPolicy threadPolicy(uint64_t inputBytes, unsigned processors, const ThreadLimits& limits,
                          const TextBounds& bounds) {
  ThreadPolicy policy;
  policy.readParts = readParts(inputBytes, processors);
  // A body worth a worker has a few hundred bytes of input.
  policy.mostJobs = static_cast<size_t>(std::clamp<uint64_t>(inputBytes / 256, 1024, 1 << 20));
  int64_t threads = limits.workerThreads;
  if (threads < 0) {
    // The walk decodes bodies too, so one processor is its own. A worker
    // pays for itself with a couple of megabytes of input to decode: each
    // costs a thread and memory of its own to start.
    threads = static_cast<int64_t>(processors) - 1;
    threads = std::min<int64_t>({threads, static_cast<int64_t>(inputBytes >> 21), 7});
  }
  if (threads <= 0 || inputBytes < limits.parallelInputBytes) return policy;
  policy.workers = static_cast<unsigned>(threads);
  policy.leastJobBytes = limits.workerBodyBytes;
  // Jobs of 2 MB of input or less keep the workers busy side by side and
  // the walk seldom waits for one; a larger body is split into its
  // classes' bodies.
  policy.splitBytes = limits.jobSplitBytes;
  // Classes too small for jobs one by one (units of a few hundred bytes,
  // thousands to a body) are taken a row at a time.
  policy.runBytes = limits.jobRunBytes;
  policy.slots = kSlotsPerWorker * policy.workers;
  // The window holds at most windowBytes (or the input's size) of text,
  // and never more than the decode may write, nor more than a quarter of
  // the text the decode may hold in memory (the walk's own text holds the
  // rest). A job keeps a share of it while it runs and what its text takes
  // once done; the share lets every worker run with room to spare for the
  // finished text waiting for the walk (or for the walk's next body, when
  // the walk waits for workers). A body needing more is decoded by the
  // walk itself, after the worker gave up there.
  policy.windowBytes = std::min<uint64_t>({std::max<uint64_t>(limits.windowBytes, inputBytes),
                                           bounds.heldTextBytes / 4, bounds.budget});
  policy.bodyLimit = std::max<uint64_t>(
      1, std::min<uint64_t>((32ull << 20) + inputBytes, policy.windowBytes / (policy.workers + 1)));
  // Text takes 1.5 to 2.5 times its input in most configs and missions.
  policy.mostJobInputBytes = std::max<uint64_t>(1, policy.bodyLimit / 2);
  // A job asks for what its input suggests, and at least a slot's share
  // of the window: a body that gives far more text than its input (a
  // shared body met again and again) is given up early, and the walk
  // decodes it.
  policy.textPerInputByte = kTextPerInputByte;
  policy.leastJobLimit = std::min(policy.bodyLimit, policy.windowBytes / policy.slots);
  // The walk decodes the body it meets itself when no worker has started
  // it, so workers leave it that one: otherwise a worker finishing a body
  // would take the very next one just before the walk got there, and the
  // walk would spend its time waiting.
  policy.walkWaits = limits.walkWaitsForWorkers;
  policy.lead = policy.walkWaits ? 0 : 1;
  policy.spins = kSpins;
  return policy;
}

unsigned inputReadParts(uint64_t inputBytes) {
  return threadPolicy(inputBytes, platform::processorCount()).readParts;
}

}  // namespace kolvex
