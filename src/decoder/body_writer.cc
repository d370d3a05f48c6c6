#include "decoder/body_writer.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "decoder/decode_options.h"
#include "decoder/float_text.h"
#include "decoder/string_text.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

BodyWriter::BodyWriter(Reader& in, const WriterSettings& settings, uint64_t outputBudget)
    : in_(in), settings_(settings), outputBudget_(outputBudget) {
  names_.setReadable(in.data());
  if (settings_.comments != nullptr) {
    commentSections_[kPropertyComments] = settings_.comments->sectionNumber("properties");
    commentSections_[kArrayComments] = settings_.comments->sectionNumber("arrays");
    commentSections_[kClassComments] = settings_.comments->sectionNumber("classes");
    classCommentKeys_ = settings_.comments->keyFilter(commentSections_[kClassComments]);
  }
}

void BodyWriter::begin(TextWriter& out, BodyEffects& effects) {
  effects_ = &effects;
  mainOut_ = &out;
  arrayDepth_ = 0;
  stopped_ = false;
  ++generation_;
}

void BodyWriter::writeRoot(TextWriter& out, BodyEffects& effects) {
  begin(out, effects);
  indentDepth_ = -1;
  parseClass(out);
}

void BodyWriter::writeBody(TextWriter& out, BodyEffects& effects, uint64_t offset, int32_t depth) {
  begin(out, effects);
  indentDepth_ = depth;
  enterBody(out, offset);
}

void BodyWriter::consoleFormatted(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  effects_->console(std::string_view(line, length));
}

bool BodyWriter::stopAt() {
  if (stopped_) return true;
  if (effects_->cancelled()) {
    stopped_ = true;
    return true;
  }
  stopped_ = true;
  consoleFormatted("Output limit of %" PRIu64 " bytes reached, decode stopped\n", outputBudget_);
  return true;
}

int32_t BodyWriter::readCount() {
  // A count takes at most 3 bytes in any file an encoder wrote; the bytes of
  // a longer one are charged. Input read without writing text of its own
  // is charged to the output budget as if it were written: a body shared by
  // many class entries is read again at every visit, and bytes that cost
  // time but no text would escape it.
  constexpr uint64_t kPlainCountBytes = 3;
  uint64_t start = in_.tell();
  int32_t count = readCompressedInt(in_);
  uint64_t used = in_.tell() - start;
  if (used > kPlainCountBytes) {
    effects_->charge(used);
    checkedTo_ = 0;
  }
  return count;
}

std::string_view BodyWriter::symbolFor(std::string_view name, NameFacts* facts, int32_t value) {
  if (facts == nullptr) {
    // A name the table cannot hold is looked up afresh each time.
    NameFacts scratch;
    return symbolFor(name, &scratch, value);
  }
  const TypeDictionary& dictionary = *settings_.types;
  if (facts->typeSection == NameFacts::kUnknown)
    facts->typeSection = dictionary.propertySection(name);
  if (facts->typeSection >= 0) {
    // The symbol depends only on the section and the value.
    uint32_t mixed = static_cast<uint32_t>(value) * 0x9E3779B1u ^
                     static_cast<uint32_t>(facts->typeSection) * 0x85EBCA6Bu;
    SymbolMemo& memo = symbols_[mixed >> (32 - kSymbolMemoBits)];
    if (memo.section != facts->typeSection || memo.value != value) {
      memo.section = facts->typeSection;
      memo.value = value;
      memo.text = dictionary.symbolIn(facts->typeSection, value);
    }
    std::string_view text = memo.text;
    if (!text.empty()) {
      if (facts->sectionRecordedIn != generation_) {
        effects_->useSection(name);
        facts->sectionRecordedIn = generation_;
      }
      return text;
    }
  }
  // A property's own section wins; only 0 and 1 can read as booleans.
  if (value != 0 && value != 1) return "";
  if (facts->boolean < 0) facts->boolean = dictionary.isBooleanProperty(name) ? 1 : 0;
  if (facts->boolean == 0) return "";
  if (booleansRecordedIn_ != generation_) {
    effects_->useSection(kBooleansSection);
    booleansRecordedIn_ = generation_;
  }
  return value == 1 ? "true" : "false";
}

std::string_view BodyWriter::commentFor(std::string_view name, NameFacts* facts,
                                        CommentSection section) {
  int32_t number = commentSections_[section];
  if (number < 0) return "";
  const CommentDictionary& dictionary = *settings_.comments;
  if (section == kClassComments && !classCommentKeys_.mayHold(name)) return "";
  if (facts == nullptr || section == kClassComments) return dictionary.commentIn(number, name);
  uint8_t bit = static_cast<uint8_t>(1u << section);
  if ((facts->commentsKnown & bit) == 0) {
    facts->comments[section] = dictionary.commentIn(number, name);
    facts->commentsKnown |= bit;
  }
  return facts->comments[section];
}

int32_t BodyWriter::soundIndexOf(std::string_view arrayName, NameFacts* facts) {
  if (facts == nullptr) return settings_.types->soundIndex(arrayName);
  if (facts->soundIndex == NameFacts::kUnknown) {
    facts->soundIndex = settings_.types->soundIndex(arrayName);
  }
  return facts->soundIndex;
}

bool BodyWriter::takeBody(TextWriter& out, uint64_t offset) {
  std::unique_ptr<BodyRecord> record = source_->take(offset);
  if (!record) return false;
  if (!canReplay(*record, indentDepth_, effects_->openBodies(), spent(out), outputBudget_)) {
    ++bodiesDecodedAgain_;
    return false;
  }
  replay(std::move(*record), *effects_, out);
  ++bodiesFromWorkers_;
  return true;
}

bool BodyWriter::parseClass(TextWriter& out) {
  ++indentDepth_;
  std::string_view baseName;
  readString(in_, &baseName);
  if (!baseName.empty()) {
    out.write(": ");
    out.writeContent(baseName);
    out.put(' ');
  }
  int32_t entryCount = readCount();
  if (indentDepth_ != 0) {
    out.put('{');
    if (entryCount != 0) out.endLine();
  }
  bool complete = true;
  for (int32_t i = 0; i < entryCount; ++i) {
    if (overBudget(out)) {
      complete = false;
      break;
    }
    out.writeTabs(indentDepth_);
    EntryHead entry = readEntryHead(in_);
    switch (entry.type) {
      case kClassEntry:
        writeClassEntry(out, entry, i);
        break;
      case kValueEntry:
        writeValue(out, entry);
        break;
      case kArrayEntry:
        writeArrayEntry(out, entry, false);
        break;
      case kArrayAppendEntry:
        writeArrayEntry(out, entry, true);
        break;
      case kExternalClassEntry:
        out.write("class ");
        out.writeContent(entry.name);
        out.writeLine(";\t// External class reference");
        break;
      case kDeleteEntry:
        out.write("delete ");
        out.writeContent(entry.name);
        out.writeLine(";");
        break;
      default:
        consoleFormatted("parseClass error: Unknown entry type %d\n", entry.type);
        --indentDepth_;
        return false;
    }
  }
  --indentDepth_;
  if (entryCount != 0) out.writeTabs(indentDepth_);
  return complete;
}

bool BodyWriter::enterBody(TextWriter& out, uint64_t offset) {
  if (indentDepth_ + 1 > settings_.maxNesting) {
    consoleFormatted(
        "parseClass error: Class body at offset %" PRIu64 " nested too deeply, not read\n", offset);
  } else if (!effects_->openBody(offset)) {
    consoleFormatted("parseClass error: Class body at offset %" PRIu64
                     " is already being read, not read again\n",
                     offset);
  } else {
    in_.seek(offset);
    parseClass(out);
    effects_->closeBody(offset);
    return true;
  }
  // The class keeps its place in the text, with an empty body.
  out.put('{');
  return false;
}

void BodyWriter::writeClassEntry(TextWriter& out, const EntryHead& entry, int32_t index) {
  std::string_view name = entry.name;
  uint64_t resume = in_.tell();
  int32_t depth = indentDepth_;

  TextWriter* target = &out;
  std::unique_ptr<ByteSink> file;
  std::unique_ptr<TextWriter> fileWriter;
  std::string fileName;
  std::string shownName;  // fileName as the console shows it
  if (depth == 0 && settings_.separateRootClasses) {
    fileName.assign(name);
    fileName.append(".hpp");
    out.write("#include \"");
    out.writeContent(fileName);
    out.writeLine("\"");
    if (files_ != nullptr) {
      file = files_->open(name, fileName);
      shownName = files_->shownName(fileName);
    } else {
      shownName = fileName;
    }
    if (file) {
      effects_->console(shownName + "\n");
      fileWriter = std::make_unique<TextWriter>(file.get());
      target = fileWriter.get();
    } else {
      effects_->console("Cannot create " + shownName + "\n");
    }
    target->write("// Generated by ");
    target->writeLine(kBanner);
  }
  if (index != 0) {
    target->endLine();
    target->writeTabs(depth);
  }
  if (settings_.autoComments) {
    // Class names are mostly each used once: remembering them would only
    // fill the table.
    std::string_view comment = commentFor(name, nullptr, kClassComments);
    if (!comment.empty()) {
      target->write("// ");
      target->writeContentLine(comment);
      target->writeTabs(depth);
    }
  }
  target->write("class ");
  target->writeContent(name);
  target->put(' ');
  if (source_ == nullptr || depth != 1 || !takeBody(*target, entry.bodyOffset)) {
    enterBody(*target, entry.bodyOffset);
  }
  target->writeLine("};");
  in_.seek(resume);

  if (fileWriter) {
    bool ok = fileWriter->flush();
    // The file's text stays counted once it is closed.
    effects_->charge(fileWriter->bytesWritten());
    // A file whose text could not all be written is dropped unfinished:
    // the file of that name stays as it was.
    ok = ok && file->close();
    if (!ok) {
      effects_->console("Cannot write " + shownName + "\n");
      writesOk_ = false;
    }
  }
}

// Written into parseClass, as writeValue is.
[[gnu::always_inline]] inline void BodyWriter::writeArrayEntry(TextWriter& out,
                                                               const EntryHead& entry,
                                                               bool append) {
  std::string_view name = entry.name;
  int32_t depth = indentDepth_;
  std::string_view comment;
  NameFacts* facts = names_.find(name);
  if (settings_.autoComments) comment = commentFor(name, facts, kArrayComments);
  if (!comment.empty()) {
    out.endLine();
    out.writeTabs(depth);
    out.write("// ");
    out.writeContentLine(comment);
    out.writeTabs(depth);
  }
  out.writeContent(name);
  out.write(append ? "[] += " : "[] = ");
  checkedTo_ = 0;
  writeArray(out, soundIndexOf(name, facts));
  out.writeLine(";");
  if (!comment.empty()) out.endLine();
}

// Written into parseClass, its one caller: most entries are values, and the
// call would save and restore the registers of both for each.
[[gnu::always_inline]] inline void BodyWriter::writeValue(TextWriter& out, const EntryHead& entry) {
  std::string_view name = entry.name;
  // The facts are looked up once, in one place: an integer needs them for
  // its symbol, every value for its comment.
  NameFacts* facts = nullptr;
  if (settings_.autoComments || entry.valueType == kValueInt) facts = names_.find(name);
  out.writeContent(name);
  out.write(" = ");
  switch (entry.valueType) {
    case kValueString:
    case kValueText: {
      std::string_view text;
      readStringDatum(in_, &text);
      writeStringValue(out, text);
      break;
    }
    case kValueFloat:
      writeFloatText(out, in_.readF32());
      break;
    case kValueInt: {
      int32_t value = in_.readI32();
      std::string_view symbol = symbolFor(name, facts, value);
      if (!symbol.empty()) {
        out.writeContent(symbol);
      } else {
        out.writeInt(value);
      }
      break;
    }
    case kValueInt64:
      out.writeInt(in_.readI64());
      break;
    default:
      consoleFormatted("parseValue error: unknown value element %d\n", entry.valueType);
      break;
  }
  std::string_view comment;
  if (settings_.autoComments) comment = commentFor(name, facts, kPropertyComments);
  if (!comment.empty()) {
    out.write(";\t// ");
    out.writeContentLine(comment);
  } else {
    out.writeLine(";");
  }
}

// The most text an element of the plain types (string, float, integer)
// gives per input byte it takes, its separator included: a float takes 5
// bytes for at most 32 characters and ", ", an int64 9 for at most 22, a
// string of n bytes n + 2 for at most 2n + 4 (quotes, every quote character
// doubled). A nested array gives its braces and separator, 4 bytes, for at
// least 2 (its type and count), besides the text of its elements.
constexpr uint64_t kMostTextPerElementByte = 8;
// How far the element checks may be left to an earlier one, in input bytes,
// whatever the budget: cancelled work still stops within this much input.
constexpr uint64_t kMostUncheckedBytes = 64 * 1024;

void BodyWriter::checkElements(const TextWriter& out) {
  // Called where the budget holds and the input does not end. Elements
  // that start before the position kept find both still so, as long as
  // nothing but the text of arrays was written since: each element before
  // them took at least its text's share of input, and none of them reached
  // the end of input (the position lies within it).
  uint64_t at = in_.tell();
  uint64_t room = (outputBudget_ - spent(out)) / kMostTextPerElementByte;
  uint64_t until = at + (room < kMostUncheckedBytes ? room : kMostUncheckedBytes);
  checkedTo_ = until < in_.size() ? until : in_.size();
}

void BodyWriter::writeArray(TextWriter& out, int32_t soundIndex) {
  out.put('{');
  int32_t count = readCount();
  // The budget and the end of input are looked at before an element only
  // where an earlier look, in this array or an outer one, does not settle
  // them already (see checkElements). After console text or a charge the
  // next element looks again.
  for (int32_t i = 0; i < count; ++i) {
    if (in_.tell() >= checkedTo_) {
      if (overBudget(out)) break;
      if (in_.atEnd()) {
        // Every further element would read as the code 255 at the end of
        // input: one line stands for all of them.
        consoleFormatted("parseArray error: end of input, %d elements not read\n", count - i);
        break;
      }
      checkElements(out);
    }
    // Here the input holds the element's type: it does not end before the
    // point the checks settled.
    uint8_t type = in_.readPresentByte();
    switch (type) {
      case kElementString:
      case kElementText: {
        std::string_view text;
        readStringDatum(in_, &text);
        writeStringValue(out, text);
        break;
      }
      case kElementFloat: {
        float value = in_.readF32();
        if (i == soundIndex) {
          writeDecibelText(out, value);
        } else {
          writeFloatText(out, value);
        }
        break;
      }
      case kElementInt:
        out.writeInt(in_.readI32());
        break;
      case kElementInt64:
        out.writeInt(in_.readI64());
        break;
      case kElementArray:
        if (arrayDepth_ + 1 >= settings_.maxNesting) {
          consoleFormatted("parseArray error: Array at offset %" PRIu64
                           " nested too deeply, not read\n",
                           in_.tell());
          uint64_t start = in_.tell();
          skipArrayBody(in_);
          effects_->charge(in_.tell() - start);
          out.write("{}");
          checkedTo_ = 0;
        } else {
          ++arrayDepth_;
          writeArray(out, soundIndex);
          --arrayDepth_;
        }
        break;
      default:
        consoleFormatted("; // Error, unknown array element %d\n", type);
        checkedTo_ = 0;
        break;
    }
    if (i != count - 1) out.write(", ");
  }
  out.put('}');
}

}  // namespace kolvex
