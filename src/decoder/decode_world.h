// What a decode reaches outside its bytes, each role a small interface of
// its own: the console, the clock, the dictionaries, and the placement of
// its outputs. The tool gives the system's; tests give fakes.
#ifndef KOLVEX_DECODER_DECODE_WORLD_H_
#define KOLVEX_DECODER_DECODE_WORLD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kolvex {

class ByteSink;
class CommentDictionary;
class TypeDictionary;

/// Where console lines go.
class Console {
 public:
  virtual ~Console() = default;
  /// Writes console text (whole lines).
  virtual void write(std::string_view text) = 0;
};

/// The time a decode takes and the time it shows in its preamble.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t counterTicks() = 0;
  virtual int64_t counterFrequency() = 0;
  virtual platform::LocalTime localTime() = 0;
};

/// The two dictionaries, each loaded by the decode at its start.
class Dictionaries {
 public:
  virtual ~Dictionaries() = default;
  virtual TypeDictionary& types() = 0;
  virtual CommentDictionary& comments() = 0;
};

/// The world of a decode but its outputs.
struct DecodeWorld {
  Console& console;
  Clock& clock;
  Dictionaries& dictionaries;
};

/// Where a decode's outputs go: it names them, creates them, refuses them
/// and sees them committed. One placement serves one decode.
class OutputPlacement {
 public:
  virtual ~OutputPlacement() = default;
  /// The main output's name as the console shows it.
  virtual std::string mainName() = 0;
  /// Starts the main output; null when it cannot be created or may not be
  /// (it would replace the input, or something of its name is there where
  /// nothing may be replaced). The sink's close() finishes it: only then
  /// does it take its name, whole. A sink destroyed without a successful
  /// close leaves the file that had the name as it was.
  virtual std::unique_ptr<ByteSink> createMain() = 0;
  /// Starts the file `fileName` for the root class `className`; null when
  /// the class's name may not name a file here or it cannot be created.
  virtual std::unique_ptr<ByteSink> createRootFile(std::string_view className,
                                                   const std::string& fileName) = 0;
  /// The name the console shows for the root class file `fileName`.
  virtual std::string shownName(const std::string& fileName) = 0;
  /// The line that tells that the main output could not be written.
  virtual std::string failedWriteLine() { return "Cannot write output file\n"; }
  /// A scratch file beside the main output for its text beyond what the
  /// decode holds in memory; null when there is none (then that text makes
  /// the output fail).
  virtual std::unique_ptr<platform::ScratchFile> createScratch() = 0;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_DECODE_WORLD_H_
