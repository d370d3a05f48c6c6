// The sink that makes the config text of what the walk reads, with the
// names the type dictionary gives integers and the comment dictionary's
// comments; with separateRootClasses it also makes the file of each root
// class. The same sink runs on the walk through the file and on a worker
// decoding a body ahead of it.
#ifndef KOLVEX_DECODER_TEXT_SINK_H_
#define KOLVEX_DECODER_TEXT_SINK_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "decoder/body_effects.h"
#include "decoder/entry_sink.h"
#include "decoder/name_cache.h"
#include "decoder/rap_walk.h"
#include "decoder/string_text.h"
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
  /// The names the type dictionary can #define (kept in quotes), or null.
  const DefinedNames* definedNames = nullptr;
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

class TextSink {
 public:
  /// Text goes to `out`; `data` is the input the names lie in.
  TextSink(std::span<const uint8_t> data, const WriterSettings& settings, TextWriter& out);

  /// Root class files are created through `files` (the walk's sink; a
  /// worker never meets a root class). Null creates none.
  void setRootFiles(RootFileOpener* files) { files_ = files; }
  /// False once a root class file could not be made or written completely.
  bool writesOk() const { return writesOk_; }

  // The calls of the walk (entry_sink.h).
  void start(BodyEffects& effects) {
    effects_ = &effects;
    target_ = &out_;
    besidesTarget_ = 0;
    ++generation_;
  }
  uint64_t produced() const { return target_->bytesWritten() + besidesTarget_; }
  void beginBody(std::string_view base, int32_t count, int32_t depth) {
    if (!base.empty()) {
      target_->write(": ");
      target_->writeContent(base);
      target_->put(' ');
    }
    if (depth != 0) {
      target_->put('{');
      if (count != 0) target_->endLine();
    }
  }
  void endBody(int32_t count, int32_t depth, BodyEnd end) {
    if (end != BodyEnd::kAborted && count != 0) target_->writeTabs(depth - 1);
  }
  void emptyBody() { target_->put('{'); }
  void replayBody(BodyRecord&& record);
  // An entry's text depends only on its own place in the body.
  void beginRun(bool) {}
  void beginEntry(int32_t depth) { target_->writeTabs(depth); }
  void beginClass(std::string_view name, int32_t index, int32_t depth);
  void endClass(int32_t depth);
  void value(std::string_view name, const Scalar& value, int32_t depth);
  void beginArray(std::string_view name, bool append, int32_t depth);
  void endArray(int32_t depth);
  void element(const Scalar& element, int32_t index, int32_t count);
  void beginNestedArray() { target_->put('{'); }
  void endNestedArray(int32_t index, int32_t count) {
    target_->put('}');
    if (index != count - 1) target_->write(", ");
  }
  void externalClass(std::string_view name, int32_t depth);
  void deleteEntry(std::string_view name, int32_t depth);
  void beginEnums(int32_t count);
  void enumConstant(std::string_view name, int32_t value);
  void endEnums();
  // The walk has told the fault on the console; the text shows it only by
  // what is missing.
  void fault(const Fault&) {}

 private:
  // The dictionaries' answers, through names_. Comments of properties and
  // arrays are remembered per name, those of classes are not.
  enum CommentSection { kPropertyComments, kArrayComments, kClassComments };
  // `facts` is names_.find(name), looked up once per entry, or null.
  std::string_view symbolFor(std::string_view name, NameFacts* facts, int32_t value);
  std::string_view commentFor(std::string_view name, NameFacts* facts, CommentSection section) {
    // Most names have their comment remembered already: that answer is
    // inline, the first lookup of each is a call.
    if (facts != nullptr && section != kClassComments &&
        (facts->commentsKnown & (1u << section)) != 0) {
      return facts->comments[section];
    }
    return lookUpComment(name, facts, section);
  }
  std::string_view lookUpComment(std::string_view name, NameFacts* facts, CommentSection section);
  int32_t soundIndexOf(std::string_view arrayName, NameFacts* facts);
  void openRootFile(std::string_view name);
  void closeRootFile();

  const WriterSettings& settings_;
  TextWriter& out_;
  // The settings every value and element reads, held here: reached
  // through settings_, each would cost a load more after every store of
  // text (which may alias anything).
  const bool autoComments_;
  const DefinedNames* const definedNames_;
  // Where text goes now: out_, or the file of the root class being read;
  // while it is the file, out_'s text so far (which stays as it is).
  TextWriter* target_ = &out_;
  uint64_t besidesTarget_ = 0;
  BodyEffects* effects_ = nullptr;
  RootFileOpener* files_ = nullptr;
  // The file of the root class being read (separateRootClasses).
  std::unique_ptr<ByteSink> file_;
  std::unique_ptr<TextWriter> fileWriter_;
  std::string shownName_;  // its name as the console shows it
  // The array entry being read: the element index the type dictionary
  // writes in decibels, and the comment that follows its line.
  int32_t soundIndex_ = -1;
  std::string_view arrayComment_;
  NameCache names_;
  // A name's facts remember whether the piece of work under way has
  // recorded its section already: each piece has a generation of its own.
  uint32_t generation_ = 0;
  uint32_t booleansRecordedIn_ = 0;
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
  bool writesOk_ = true;
};

// Made once, in text_sink.cc, where the sink's calls can be inlined into it.
extern template class RapWalk<TextSink>;
using TextWalk = RapWalk<TextSink>;

}  // namespace kolvex

#endif  // KOLVEX_DECODER_TEXT_SINK_H_
