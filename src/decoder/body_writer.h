// The writers that turn a Rap file's class bodies, values, arrays and
// strings into config text, reading each structure at the moment its text is
// written.
#ifndef KOLVEX_DECODER_BODY_WRITER_H_
#define KOLVEX_DECODER_BODY_WRITER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "decoder/decode_state.h"
#include "decoder/name_cache.h"
#include "decoder/rap_format.h"
#include "decoder/text_writer.h"

namespace kolvex {

/// Writes a float as the config text shows it: six significant digits after
/// rounding to 17 and then to 6 (ties away from zero), three-digit exponents,
/// "1.#INF", "-1.#INF", "1.#QNAN", "-1.#QNAN", "-1.#IND", and ".0" after an
/// integral value within the int32 range.
void writeFloatText(TextWriter& out, float value);
std::string floatText(float value);

/// Writes the element at an array's sound index: "db%d" when 20*log10(value)
/// lies within 0.01 of its truncation, else the float text.
void writeDecibelText(TextWriter& out, float value);
std::string decibelText(float value);

/// Writes a string datum bare when it reads as a constant name, a number, an
/// expression over numbers or the word this, else in double quotes; inner
/// quote characters are doubled either way.
void writeStringValue(TextWriter& out, std::string_view text);

/// Overwrites every occurrence of `find` in `buffer` with `replacement`
/// (as long as `find`), from left to right.
void replaceAll(std::string* buffer, std::string_view find, std::string_view replacement);

class SubtreePool;

/// What decoding one class body on its own gave: its text and everything
/// else the walk through it would have done to the decode, so that the
/// decode can take it in as if it had walked the body itself.
struct SubtreeResult {
  TextBlock text;
  uint64_t textBytes = 0;  // the text's size before line-end conversion
  std::string console;     // its console lines, in order
  uint64_t silentBytes = 0;
  std::vector<std::string> usedSections;  // type sections in order of first use
  std::vector<uint64_t> enteredBodies;    // every body it read, sorted
  bool complete = false;  // not cut short (output budget, cancellation, memory)
};

/// One decode's walk over the class bodies of a Rap file.
class BodyWriter {
 public:
  /// `inputPath` names the input, which no output may replace;
  /// `outputBudget` bounds all text the decode writes, console included.
  BodyWriter(Reader& in, DecodeState& state, DecodeHost& host, const DecodeLimits& limits,
             std::string inputPath, uint64_t outputBudget);

  /// Reads the class body at the input's position and writes it to `out`.
  /// Returns true when all its entries were read.
  bool parseClass(TextWriter& out);

  /// Writes indentDepth tabs.
  void writeIndent(TextWriter& out);

  /// Reads the rest of a value entry (after its type byte) and writes its
  /// whole line.
  void parseValue(TextWriter& out);

  /// Reads an ArrayBody and writes its literal, "{" to "}".
  void parseArray(TextWriter& out, std::string_view arrayName);

  /// Class bodies entered at depth 1 are taken from `pool` where it has
  /// them (see SubtreePool); null decodes every body here.
  void setPool(SubtreePool* pool) { pool_ = pool; }

  /// Reads both dictionaries now, so that walks on other threads only read
  /// them (the comments only when they are on).
  void loadDictionaries();

  /// For a walk on another thread: decodes the class body at `offset` as a
  /// class entry at depth `depth` enters it, into `out` (whose sink is
  /// `sink`), and fills `result`. Every earlier piece of work is forgotten
  /// but the names' dictionary answers. `cancel`, when set, stops the walk
  /// at the next entry.
  void decodeSubtree(TextWriter& out, BlockText& sink, uint64_t offset, int32_t depth,
                     const std::atomic<bool>* cancel, SubtreeResult* result);

  /// Bodies taken from the pool, and ones it finished that were not usable.
  uint64_t bodiesFromWorkers() const { return bodiesFromWorkers_; }
  uint64_t bodiesDecodedAgain() const { return bodiesDecodedAgain_; }

  /// True once the output budget ran out and the decode was stopped.
  bool stopped() const { return stopped_; }

  /// False once an output file could not be written completely.
  bool writesOk() const { return writesOk_; }

 private:
  void writeClassEntry(TextWriter& out, int32_t index);
  void writeArrayEntry(TextWriter& out, bool append);
  bool enterBody(TextWriter& out, uint64_t offset);
  void console(std::string_view text) {
    if (consoleCapture_ != nullptr) {
      consoleCapture_->append(text);
    } else {
      host_.console(text);
    }
    consoleBytes_ += text.size();
  }
  bool takeSubtree(TextWriter& out, uint64_t offset);
  void consoleFormatted(const char* format, ...) KOLVEX_PRINTF_FORMAT(2, 3);
  bool overBudget(const TextWriter& out);
  int32_t readCount();

  // The dictionaries' answers, through names_.
  // Comments of properties and arrays are remembered per name, those of
  // classes are not.
  enum CommentSection { kPropertyComments, kArrayComments, kClassComments };
  // `facts` is names_.find(name), looked up once per entry; null asks the
  // dictionaries directly.
  std::string_view symbolFor(std::string_view name, NameFacts* facts, int32_t value);
  std::string_view commentFor(std::string_view name, NameFacts* facts, CommentSection section);
  int32_t soundIndexOf(std::string_view arrayName, NameFacts* facts);
  // parseArray with the array's sound index already known.
  void writeArray(TextWriter& out, int32_t soundIndex);
  TypeDictionary& types();
  CommentDictionary& comments();

  Reader& in_;
  DecodeState& state_;
  DecodeHost& host_;
  const DecodeLimits& limits_;
  std::string inputPath_;
  uint64_t outputBudget_;
  uint64_t closedOutputBytes_ = 0;  // text of the finished root class files
  uint64_t consoleBytes_ = 0;
  // Input read without writing text of its own (overlong counts, arrays
  // skipped for their depth). It is charged to the output budget as if it
  // were written: a body shared by many class entries is read again at
  // every visit, and bytes that cost time but no text would escape it.
  uint64_t silentBytes_ = 0;
  TextWriter* mainOut_ = nullptr;
  int32_t arrayDepth_ = 0;
  std::unordered_set<uint64_t> openBodies_;
  NameCache names_;
  bool typesLoaded_ = false;
  bool commentsLoaded_ = false;
  uint64_t bodiesFromWorkers_ = 0;
  uint64_t bodiesDecodedAgain_ = 0;
  uint32_t booleansRecordedIn_ = 0;
  uint32_t generation_ = 1;  // the piece of work under way
  SubtreePool* pool_ = nullptr;
  const std::atomic<bool>* cancel_ = nullptr;
  std::string* consoleCapture_ = nullptr;
  std::vector<uint64_t>* enteredBodies_ = nullptr;
  int32_t commentSections_[3] = {-1, -1, -1};
  bool stopped_ = false;
  bool writesOk_ = true;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_BODY_WRITER_H_
