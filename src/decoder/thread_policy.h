// How a decode shares its work among threads: how many workers, which class
// bodies become their jobs, how much finished text may wait for the walk,
// and in how many parts the input is read. All of it is decided in one
// place, threadPolicy(), from the input's size, the processors the process
// may run on and the limits; the pool and the reader only take the answer.
#ifndef KOLVEX_DECODER_THREAD_POLICY_H_
#define KOLVEX_DECODER_THREAD_POLICY_H_

#include <cstddef>
#include <cstdint>

namespace kolvex {

/// The limits a caller sets on the threads of a decode.
struct ThreadLimits {
  /// Threads that decode class bodies ahead of the walk, besides the one
  /// that calls decodeFile: -1 for one fewer than the processors (at most
  /// 7, at most one per 2 MB of input), 0 for none. Inputs
  /// smaller than parallelInputBytes use none.
  int32_t workerThreads = -1;
  uint64_t parallelInputBytes = 4 << 20;
  /// Bodies below the root classes smaller than this (measured to the next
  /// body the file places after them) are left to the walk: handing one to
  /// a worker would cost more than decoding it. 0 offers every body.
  uint64_t workerBodyBytes = 2048;
  /// A body of more input than this is not one job: the bodies of its
  /// classes are, at any depth (when they hold most of it). UINT64_MAX
  /// keeps the jobs one level below the root classes; 0 splits every body
  /// that has classes (for tests).
  uint64_t jobSplitBytes = 2 << 20;
  /// Rows of sibling classes each smaller than workerBodyBytes become jobs
  /// of about this much input (runs of entries); 0 makes none. On 8 MB
  /// bodies of 580-byte units, runs of 128 KB took 0.13 s on 15
  /// processors, of 32 KB 0.14, 256 KB 0.15, 1 MB 0.18, 2 MB 0.22: the
  /// smaller jobs keep every worker busy to the end.
  uint64_t jobRunBytes = 128 << 10;
  /// Text that workers' finished bodies may hold while they wait for the
  /// walk: this, or the input's size when that is more. A body needing more
  /// than a worker can take of it is decoded by the walk itself.
  uint64_t windowBytes = 64ull << 20;
  /// For tests: the walk waits for a worker to decode every body one
  /// level below the root classes instead of decoding the ones no worker
  /// has started yet, so that all of them are done by workers.
  bool walkWaitsForWorkers = false;
};

/// What the rest of the decode bounds, which the workers' window must fit
/// in: the main output's text held in memory, and the decode's output
/// budget.
struct TextBounds {
  uint64_t heldTextBytes = UINT64_MAX;
  uint64_t budget = UINT64_MAX;
};

/// The threads of one decode, as threadPolicy() decides them.
struct ThreadPolicy {
  /// Worker threads besides the walk's; 0 for none (and no pool).
  unsigned workers = 0;
  /// Bodies smaller than this (to the next body in the file) stay with the
  /// walk; 0 offers every body.
  uint64_t leastJobBytes = 0;
  /// Bodies of more input than this are split into their classes' bodies
  /// (see JobBounds).
  uint64_t splitBytes = UINT64_MAX;
  /// Runs of entries of about this much input (see JobBounds); 0 for none.
  uint64_t runBytes = 0;
  /// The most bodies listed as jobs (with workers or without): a file of
  /// countless tiny classes gets a bounded list, and the walk decodes the
  /// rest.
  size_t mostJobs = 0;
  /// Bodies that workers may decode ahead of the walk at once.
  size_t slots = 0;
  /// The text that the window may hold at once: the finished bodies' and
  /// what the bodies under way may still give.
  uint64_t windowBytes = 0;
  /// The most text one body may give on a worker, which it keeps of the
  /// window while it runs; past it the worker gives up and the walk decodes
  /// the body.
  uint64_t bodyLimit = 0;
  /// Bodies of this much input or more (to the next body in the file) are
  /// left to the walk: their text would mostly pass bodyLimit.
  uint64_t mostJobInputBytes = 0;
  /// What a job asks of the window: textPerInputByte times its input, at
  /// least leastJobLimit, at most bodyLimit (the whole bodyLimit when the
  /// walk waits for workers).
  uint64_t textPerInputByte = 0;
  uint64_t leastJobLimit = 0;

  /// Bodies right ahead of the walk that workers leave to it.
  size_t lead = 1;
  /// How long the walk spins for a body a worker is finishing before it
  /// does something else.
  int spins = 0;
  /// For tests: the walk waits for workers instead of decoding bodies.
  bool walkWaits = false;
  /// Parts the input is read in, each on a thread of its own.
  unsigned readParts = 1;
};

/// The policy for an input of `inputBytes` on `processors` processors under
/// `limits` and `bounds`.
ThreadPolicy threadPolicy(uint64_t inputBytes, unsigned processors,
                          const ThreadLimits& limits = ThreadLimits(),
                          const TextBounds& bounds = TextBounds());

/// The parts threadPolicy() reads an input of `inputBytes` in on this
/// process's processors; for platform::openInputFile.
unsigned inputReadParts(uint64_t inputBytes);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_THREAD_POLICY_H_
