// The decode driver: one Rap file in, one text output (the main output,
// named after the input with ".cpp") out, plus one ".hpp" file per root
// class on request.
#ifndef KOLVEX_DECODER_DECODE_STATE_H_
#define KOLVEX_DECODER_DECODE_STATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/decode_options.h"
#include "decoder/text_writer.h"
#include "platform/platform.h"

namespace kolvex {

class CommentDictionary;
class TypeDictionary;

/// Bounds on the work one input can cause, whatever its bytes say.
struct DecodeLimits {
  /// Deepest nesting of class bodies, and of arrays, that is followed.
  int32_t maxNesting = 1000;
  /// All text of one decode (outputs and console) stops at
  /// outputFloor + outputPerInputByte * input size bytes.
  uint64_t outputFloor = 64ull << 20;
  uint64_t outputPerInputByte = 64;
  /// Main output text held in memory at most until the body is complete;
  /// the rest waits in a scratch file beside the output.
  uint64_t heldTextBytes = 256ull << 20;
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
  /// Text that workers' finished bodies may hold while they wait for the
  /// walk: this, or the input's size when that is more. A body needing more
  /// than its slot's share of it is decoded by the walk itself.
  uint64_t windowBytes = 64ull << 20;
  /// For tests: the walk waits for a worker to decode every body one
  /// level below the root classes instead of decoding the ones no worker
  /// has started yet, so that all of them are done by workers.
  bool walkWaitsForWorkers = false;
};

/// The world a decode runs in: where the input comes from, where outputs and
/// console lines go, the clock and the dictionaries. The tool uses
/// SystemHost; tests, benchmarks and the fuzzer use MemoryHost.
class DecodeHost {
 public:
  virtual ~DecodeHost() = default;
  /// Writes console text (whole lines).
  virtual void console(std::string_view text) = 0;
  /// The input file at `path`, whole; null when it cannot be opened or read.
  virtual std::unique_ptr<platform::InputFile> loadInput(const std::string& path) = 0;
  /// True when writing `output` would replace the input file `input`.
  virtual bool isSameFile(const std::string& input, const std::string& output) = 0;
  /// True when `stem` plus an extension names a file in the current directory.
  virtual bool isPlainFileName(std::string_view stem) = 0;
  /// Starts the output file `name`; null when it cannot be written. The
  /// sink's close() finishes it: only then does it replace a file of that
  /// name, whole. A sink destroyed without a successful close leaves the
  /// file that had the name as it was.
  virtual std::unique_ptr<ByteSink> createOutput(const std::string& name) = 0;
  /// A scratch file beside the output `outputName` for the main output's
  /// text beyond DecodeLimits::heldTextBytes; null when there is none
  /// (then that text makes the output fail).
  /// By default a platform scratch file in the output's directory.
  virtual std::unique_ptr<platform::ScratchFile> createScratch(const std::string& outputName);
  /// The name the console shows for the output `name` (a root class file):
  /// `name` itself, unless the host places its outputs in a folder of its
  /// own.
  virtual std::string shownOutputName(const std::string& name) { return name; }
  virtual int64_t counterTicks() = 0;
  virtual int64_t counterFrequency() = 0;
  virtual platform::LocalTime localTime() = 0;
  virtual TypeDictionary& typeDictionary() = 0;
  virtual CommentDictionary& commentDictionary() = 0;
};

/// How a decode went: whether its main output was written, and how it
/// shared its work among threads.
struct DecodeReport {
  /// The main output was written and finished (decodeFile may still return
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

/// The main output's name when it is not the one outputName gives (a file
/// unpacked from an archive keeps its own name, for instance).
struct OutputNaming {
  /// The name passed to the host's createOutput.
  std::string output;
  /// The name the console shows for it.
  std::string shown;
};

/// Decodes the Rap file at `path` into its main output in the current
/// directory, named by outputName or, when given, by `naming`. Returns true
/// when the output was created and finished holding the whole input: false
/// when the input cannot be opened, its header is refused, the output cannot
/// be created or written, the output would replace the input, or memory ran
/// out ("Out of memory, decode stopped"); and false, with the output still
/// finished, when the decode told a fault of the body, reached the output
/// limit, or a root class file was refused or failed. Reports on the host's
/// console, and in `report`, when given, whether the output was written and
/// how threads shared the work.
bool decodeFile(const std::string& path, DecodeOptions options, DecodeHost& host,
                const DecodeLimits& limits = DecodeLimits(), DecodeReport* report = nullptr,
                const OutputNaming* naming = nullptr);

/// The main output's name for an input path: the extension (the last "."
/// after the path's first character) replaced by `extension` (".cpp", or
/// ".json" for JSON), directories dropped.
std::string outputName(std::string_view path, std::string_view extension = ".cpp");

/// The input's name as the preamble shows it: `path` from its last
/// directory separator on, or from the separator that ends outputName's
/// directory part when the file's name has no "." (see outputName).
std::string_view inputDisplayName(std::string_view path);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_DECODE_STATE_H_
