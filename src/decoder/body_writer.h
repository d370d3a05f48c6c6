// The writer that turns a Rap file's class bodies, values and arrays into
// config text, reading each structure at the moment its text is written.
// It runs the same way on the walk through the file and on a worker thread
// decoding a body ahead of it: what differs is only where the body's
// effects go (see body_effects.h).
#ifndef KOLVEX_DECODER_BODY_WRITER_H_
#define KOLVEX_DECODER_BODY_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "decoder/body_effects.h"
#include "decoder/name_cache.h"
#include "decoder/rap_format.h"
#include "decoder/text_writer.h"
#include "dictionaries/profile_file.h"

namespace kolvex {

class CommentDictionary;
class TypeDictionary;

/// What every writer of one decode reads and nobody changes once the first
/// body is written: the options, the loaded dictionaries and the nesting
/// bound.
struct WriterSettings {
  bool separateRootClasses = false;
  bool autoComments = true;
  /// Loaded; `comments` only when autoComments is set, else null.
  const TypeDictionary* types = nullptr;
  const CommentDictionary* comments = nullptr;
  /// Deepest nesting of class bodies, and of arrays, that is followed.
  int32_t maxNesting = 1000;
};

/// Creates the file of a root class (separateRootClasses).
class RootFileOpener {
 public:
  virtual ~RootFileOpener() = default;
  /// The file `fileName` for root class `className`; null when the class's
  /// name may not name a file here or the file cannot be created.
  virtual std::unique_ptr<ByteSink> open(std::string_view className,
                                         const std::string& fileName) = 0;
  /// How the console names the file `fileName`.
  virtual std::string shownName(const std::string& fileName) { return fileName; }
};

/// Bodies decoded ahead of the walk (by worker threads).
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// The record of the body at `offset`, entered at depth 1; null when the
  /// walk is to decode it itself.
  virtual std::unique_ptr<BodyRecord> take(uint64_t offset) = 0;
};

/// One decode's writer over the class bodies of a Rap file.
class BodyWriter {
 public:
  /// `outputBudget` bounds all text the writer's work gives, console and
  /// charged bytes included.
  BodyWriter(Reader& in, const WriterSettings& settings, uint64_t outputBudget);

  /// Sets the bound on all text of the pieces of work from now on, as the
  /// constructor's `outputBudget` does: a worker's job gets what the window
  /// of the threads has free for it.
  void setOutputBudget(uint64_t outputBudget) {
    outputBudget_ = outputBudget;
    checkedTo_ = 0;
  }

  /// Root class files are created through `files` (the walk's writer; a
  /// worker never writes a root class). Null creates none.
  void setRootFiles(RootFileOpener* files) { files_ = files; }
  /// Class bodies entered at depth 1 are taken from `source` where it has
  /// a record that canReplay accepts; null decodes every body here.
  void setSource(BodySource* source) { source_ = source; }

  /// Writes the root body at the reader's position to `out`.
  void writeRoot(TextWriter& out, BodyEffects& effects);

  /// Writes the class body at `offset` as a class entry at `depth` enters
  /// it (from "{" on, without the closing "};"), to `out`.
  void writeBody(TextWriter& out, BodyEffects& effects, uint64_t offset, int32_t depth);

  /// Bodies taken from the source, and ones it had that were not usable.
  uint64_t bodiesFromWorkers() const { return bodiesFromWorkers_; }
  uint64_t bodiesDecodedAgain() const { return bodiesDecodedAgain_; }

  /// True once the output budget ran out or the work was cancelled.
  bool stopped() const { return stopped_; }
  /// False once an output file could not be written completely.
  bool writesOk() const { return writesOk_; }

 private:
  void begin(TextWriter& out, BodyEffects& effects);
  bool parseClass(TextWriter& out);
  void writeClassEntry(TextWriter& out, const EntryHead& entry, int32_t index);
  void writeArrayEntry(TextWriter& out, const EntryHead& entry, bool append);
  void writeValue(TextWriter& out, const EntryHead& entry);
  bool enterBody(TextWriter& out, uint64_t offset);
  bool takeBody(TextWriter& out, uint64_t offset);
  void consoleFormatted(const char* format, ...) KOLVEX_PRINTF_FORMAT(2, 3);
  uint64_t spent(const TextWriter& out) const {
    uint64_t total = effects_->spent() + out.bytesWritten();
    if (mainOut_ != &out) total += mainOut_->bytesWritten();
    return total;
  }
  // Tested before every entry and element: inline, with the rare case out
  // of line. What is spent never shrinks within a piece of work, and a
  // cancelled piece stays cancelled: once stopped, one of the two first
  // tests holds, so the common case needs no test of stopped_.
  bool overBudget(const TextWriter& out) {
    if (spent(out) <= outputBudget_ && !effects_->cancelled()) return false;
    return stopAt();
  }
  // overBudget once the budget is spent or the work cancelled: stops the
  // piece, with the console line the first time the budget ran out.
  bool stopAt();
  int32_t readCount();

  // The dictionaries' answers, through names_. Comments of properties and
  // arrays are remembered per name, those of classes are not.
  enum CommentSection { kPropertyComments, kArrayComments, kClassComments };
  // `facts` is names_.find(name), looked up once per entry, or null.
  std::string_view symbolFor(std::string_view name, NameFacts* facts, int32_t value);
  std::string_view commentFor(std::string_view name, NameFacts* facts, CommentSection section);
  int32_t soundIndexOf(std::string_view arrayName, NameFacts* facts);
  void writeArray(TextWriter& out, int32_t soundIndex);
  // Sets checkedTo_ from the position, the budget and what is spent.
  void checkElements(const TextWriter& out);

  Reader& in_;
  const WriterSettings& settings_;
  uint64_t outputBudget_;
  RootFileOpener* files_ = nullptr;
  BodySource* source_ = nullptr;
  // The piece of work under way: where its effects go and the writer of
  // its outermost text (a root class file's text counts besides it).
  BodyEffects* effects_ = nullptr;
  TextWriter* mainOut_ = nullptr;
  int32_t indentDepth_ = -1;
  int32_t arrayDepth_ = 0;
  // The input position before which array elements need no look at the
  // budget or the end of input; 0 where they must look.
  uint64_t checkedTo_ = 0;
  NameCache names_;
  // A name's facts remember whether the piece of work under way has
  // recorded its section already: each piece has a generation of its own.
  uint32_t generation_ = 0;
  uint32_t booleansRecordedIn_ = 0;
  uint64_t bodiesFromWorkers_ = 0;
  uint64_t bodiesDecodedAgain_ = 0;
  int32_t commentSections_[3] = {-1, -1, -1};
  // The symbols of integers looked up lately, by type section and value:
  // the properties that have a section mostly take a few values each.
  struct SymbolMemo {
    int32_t section = -1;  // none yet
    int32_t value = 0;
    std::string_view text;
  };
  static constexpr int kSymbolMemoBits = 8;
  SymbolMemo symbols_[1 << kSymbolMemoBits];
  // Class names are not remembered: most lookups of their comments are
  // answered by the filter of the section's keys.
  KeyFilter classCommentKeys_;
  bool stopped_ = false;
  bool writesOk_ = true;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_BODY_WRITER_H_
