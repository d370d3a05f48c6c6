// The decode driver: the bytes of one Rap file in, one output (the main
// output, where the placement puts it: config text, or with kJsonOutput a
// JSON document of the file's data) out, plus, for text, one ".hpp" file
// per root class on request.
#ifndef KOLVEX_DECODER_DECODE_DRIVER_H_
#define KOLVEX_DECODER_DECODE_DRIVER_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "decoder/decode_options.h"
#include "decoder/decode_world.h"
#include "decoder/thread_policy.h"

namespace kolvex {

/// Bounds on the work one input can cause, whatever its bytes say; the
/// threads' own are in ThreadLimits.
struct DecodeLimits : ThreadLimits {
  /// Deepest nesting of class bodies, and of arrays, that is followed.
  int32_t maxNesting = 1000;
  /// All text of one decode (outputs and console) stops at
  /// outputFloor + outputPerInputByte * input size bytes.
  uint64_t outputFloor = 64ull << 20;
  uint64_t outputPerInputByte = 64;
  /// Main output text held in memory at most until the body is complete;
  /// the rest waits in a scratch file beside the output.
  uint64_t heldTextBytes = 256ull << 20;
};

/// How a decode went: whether its main output was written, and how it
/// shared its work among threads.
struct DecodeReport {
  /// The main output was written and finished (decodeRap may still return
  /// false: a fault was read, the output limit reached, a root class file
  /// not made or written).
  bool outputWritten = false;
  unsigned workerThreads = 0;
  /// Class bodies whose text came from a worker.
  uint64_t bodiesFromWorkers = 0;
  /// Bodies a worker finished whose text the walk could not use (a cycle
  /// through an ancestor, the budget running out in them): it decoded them
  /// itself.
  uint64_t bodiesDecodedAgain = 0;
  /// The most text that workers' finished bodies held at once, waiting
  /// for the walk, and its bound (the window's slots times bodyLimit).
  uint64_t peakHeldBytes = 0;
  uint64_t heldLimit = 0;
  /// The most text one body may give on a worker.
  uint64_t bodyLimit = 0;
  /// Bodies that workers may decode ahead of the walk at once.
  uint64_t windowSlots = 0;
};

/// Called when a decode no longer reads its input.
using InputDone = std::function<void()>;

/// Decodes `bytes`, an ArmA Rap file (its header checked by the caller),
/// into the main output `placement` gives, and into a file per root class
/// with kSeparateRootClasses; with kJsonOutput into one JSON document
/// (no dictionaries, no preamble, no root class files), well formed also
/// where the decode told a fault. `displayName` names the input in the
/// preamble. Returns true when the main output was created and finished
/// holding the whole input: false when the output cannot be created or
/// written, or memory ran out ("Out of memory, decode stopped"); and false,
/// with the output still finished, when the decode told a fault of the
/// body, reached the output limit, or a root class file was refused or
/// failed. Reports on `world`'s console, and in `report`, when given,
/// whether the main output was written and how threads shared the work.
/// `inputDone`, when given, is called once, on the calling thread, as soon
/// as nothing reads `bytes` any more (before the main output is written),
/// so that the caller may give their memory back meanwhile.
bool decodeRap(std::span<const uint8_t> bytes, std::string_view displayName,
               OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
               const DecodeLimits& limits = DecodeLimits(), DecodeReport* report = nullptr,
               const InputDone& inputDone = nullptr);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_DECODE_DRIVER_H_
