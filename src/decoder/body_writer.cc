#include "decoder/body_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include "decoder/subtree_pool.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

BodyWriter::BodyWriter(Reader& in, DecodeState& state, DecodeHost& host,
                       const DecodeLimits& limits, std::string inputPath, uint64_t outputBudget)
    : in_(in),
      state_(state),
      host_(host),
      limits_(limits),
      inputPath_(std::move(inputPath)),
      outputBudget_(outputBudget) {}

void BodyWriter::consoleFormatted(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  console(std::string_view(line, length));
}

bool BodyWriter::overBudget(const TextWriter& out) {
  if (stopped_) return true;
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
    stopped_ = true;
    return true;
  }
  uint64_t total = closedOutputBytes_ + consoleBytes_ + silentBytes_ + out.bytesWritten();
  if (mainOut_ != nullptr && mainOut_ != &out) total += mainOut_->bytesWritten();
  if (total <= outputBudget_) return false;
  stopped_ = true;
  consoleFormatted("Output limit of %" PRIu64 " bytes reached, decode stopped\n", outputBudget_);
  return true;
}

int32_t BodyWriter::readCount() {
  // A count takes at most 3 bytes in any file an encoder wrote; the bytes of
  // a longer one are charged.
  constexpr uint64_t kPlainCountBytes = 3;
  uint64_t start = in_.tell();
  int32_t count = readCompressedInt(in_);
  uint64_t used = in_.tell() - start;
  if (used > kPlainCountBytes) silentBytes_ += used;
  return count;
}

TypeDictionary& BodyWriter::types() {
  TypeDictionary& dictionary = host_.typeDictionary();
  if (!typesLoaded_) {
    dictionary.load();
    typesLoaded_ = true;
  }
  return dictionary;
}

CommentDictionary& BodyWriter::comments() {
  CommentDictionary& dictionary = host_.commentDictionary();
  if (!commentsLoaded_) {
    dictionary.load();
    commentSections_[kPropertyComments] = dictionary.sectionNumber("properties");
    commentSections_[kArrayComments] = dictionary.sectionNumber("arrays");
    commentSections_[kClassComments] = dictionary.sectionNumber("classes");
    commentsLoaded_ = true;
  }
  return dictionary;
}

std::string_view BodyWriter::symbolFor(std::string_view name, NameFacts* facts, int32_t value) {
  TypeDictionary& dictionary = types();
  if (facts == nullptr) return dictionary.lookupTypeName(name, value, &state_.usedTypeSections);
  if (facts->typeSection == NameFacts::kUnknown) facts->typeSection = dictionary.propertySection(name);
  if (facts->typeSection >= 0) {
    std::string_view text = dictionary.symbolIn(facts->typeSection, value);
    if (!text.empty()) {
      if (facts->sectionRecordedIn != generation_) {
        state_.usedTypeSections.add(name);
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
    state_.usedTypeSections.add("_BOOLEANS_");
    booleansRecordedIn_ = generation_;
  }
  return value == 1 ? "true" : "false";
}

std::string_view BodyWriter::commentFor(std::string_view name, NameFacts* facts,
                                        CommentSection section) {
  CommentDictionary& dictionary = comments();
  int32_t number = commentSections_[section];
  if (number < 0) return "";
  if (facts == nullptr || section == kClassComments) return dictionary.commentIn(number, name);
  uint8_t bit = static_cast<uint8_t>(1u << section);
  if ((facts->commentsKnown & bit) == 0) {
    facts->comments[section] = dictionary.commentIn(number, name);
    facts->commentsKnown |= bit;
  }
  return facts->comments[section];
}

int32_t BodyWriter::soundIndexOf(std::string_view arrayName, NameFacts* facts) {
  TypeDictionary& dictionary = types();
  if (facts == nullptr) return dictionary.soundIndex(arrayName);
  if (facts->soundIndex == NameFacts::kUnknown) facts->soundIndex = dictionary.soundIndex(arrayName);
  return facts->soundIndex;
}

void BodyWriter::loadDictionaries() {
  types();
  if (state_.autoComments) comments();
}

void BodyWriter::decodeSubtree(TextWriter& out, BlockText& sink, uint64_t offset, int32_t depth,
                               const std::atomic<bool>* cancel, SubtreeResult* result) {
  openBodies_.clear();
  closedOutputBytes_ = 0;
  consoleBytes_ = 0;
  silentBytes_ = 0;
  arrayDepth_ = 0;
  stopped_ = false;
  state_.usedTypeSections.clear();
  ++generation_;
  cancel_ = cancel;
  mainOut_ = &out;
  consoleCapture_ = &result->console;
  enteredBodies_ = &result->enteredBodies;
  state_.indentDepth = depth;
  bool failed = false;
  try {
    enterBody(out, offset);
  } catch (const std::bad_alloc&) {
    // Out of memory here: the decode walks this body itself.
    failed = true;
  }
  // A sink that refused text (more than a worker's buffer holds) leaves
  // the body to the walk too.
  bool written = out.flush();
  result->complete = !failed && !stopped_ && written;
  result->textBytes = out.bytesWritten();
  result->text = sink.take();
  out.restart();
  result->silentBytes = silentBytes_;
  result->usedSections = state_.usedTypeSections.entries();
  std::sort(result->enteredBodies.begin(), result->enteredBodies.end());
  consoleCapture_ = nullptr;
  enteredBodies_ = nullptr;
}

bool BodyWriter::takeSubtree(TextWriter& out, uint64_t offset) {
  std::unique_ptr<SubtreeResult> result = pool_->take(offset);
  if (!result) return false;
  ++bodiesDecodedAgain_;  // until the result is found usable
  if (!result->complete) return false;
  // Walked here, a body already open (an ancestor) would have been refused
  // as a cycle; the other walk did not know the ancestors.
  for (uint64_t open : openBodies_) {
    if (std::binary_search(result->enteredBodies.begin(), result->enteredBodies.end(), open)) {
      return false;
    }
  }
  // Walked here, every entry of the body would have found the budget
  // unspent only when all of its text fits.
  uint64_t total = closedOutputBytes_ + consoleBytes_ + silentBytes_ + out.bytesWritten();
  if (mainOut_ != nullptr && mainOut_ != &out) total += mainOut_->bytesWritten();
  uint64_t more = result->textBytes + result->console.size() + result->silentBytes;
  if (total > outputBudget_ || more > outputBudget_ - total) return false;

  if (!result->console.empty()) console(result->console);
  silentBytes_ += result->silentBytes;
  for (const std::string& section : result->usedSections) state_.usedTypeSections.add(section);
  out.writeBlock(std::move(result->text), result->textBytes);
  --bodiesDecodedAgain_;
  ++bodiesFromWorkers_;
  return true;
}

void BodyWriter::writeIndent(TextWriter& out) { out.writeTabs(state_.indentDepth); }

bool BodyWriter::parseClass(TextWriter& out) {
  if (mainOut_ == nullptr) mainOut_ = &out;
  ++state_.indentDepth;
  std::string_view baseName;
  readString(in_, &baseName);
  if (!baseName.empty()) {
    out.write(": ");
    out.write(baseName);
    out.put(' ');
  }
  int32_t entryCount = readCount();
  if (state_.indentDepth != 0) {
    out.put('{');
    if (entryCount != 0) out.put('\n');
  }
  bool complete = true;
  for (int32_t i = 0; i < entryCount; ++i) {
    if (overBudget(out)) {
      complete = false;
      break;
    }
    uint8_t type = in_.readCode();
    writeIndent(out);
    switch (type) {
      case kClassEntry:
        writeClassEntry(out, i);
        break;
      case kValueEntry:
        parseValue(out);
        break;
      case kArrayEntry:
        writeArrayEntry(out, false);
        break;
      case kArrayAppendEntry:
        in_.readI32();  // flags; 1 in every known file, and not needed for the text
        writeArrayEntry(out, true);
        break;
      case kExternalClassEntry: {
        std::string_view name;
        readString(in_, &name);
        out.write("class ");
        out.write(name);
        out.write(";\t// External class reference\n");
        break;
      }
      case kDeleteEntry: {
        std::string_view name;
        readString(in_, &name);
        out.write("delete ");
        out.write(name);
        out.write(";\n");
        break;
      }
      default:
        consoleFormatted("parseClass error: Unknown entry type %d\n", type);
        --state_.indentDepth;
        return false;
    }
  }
  --state_.indentDepth;
  if (entryCount != 0) writeIndent(out);
  return complete;
}

bool BodyWriter::enterBody(TextWriter& out, uint64_t offset) {
  if (state_.indentDepth + 1 > limits_.maxNesting) {
    consoleFormatted("parseClass error: Class body at offset %" PRIu64
                     " nested too deeply, not read\n",
                     offset);
  } else if (!openBodies_.insert(offset).second) {
    consoleFormatted("parseClass error: Class body at offset %" PRIu64
                     " is already being read, not read again\n",
                     offset);
  } else {
    if (enteredBodies_ != nullptr) enteredBodies_->push_back(offset);
    in_.seek(offset);
    parseClass(out);
    openBodies_.erase(offset);
    return true;
  }
  // The class keeps its place in the text, with an empty body.
  out.put('{');
  return false;
}

void BodyWriter::writeClassEntry(TextWriter& out, int32_t index) {
  std::string_view name;
  readString(in_, &name);
  uint64_t bodyOffset = in_.readU32();
  uint64_t resume = in_.tell();
  int32_t depth = state_.indentDepth;

  TextWriter* target = &out;
  std::unique_ptr<ByteSink> file;
  std::unique_ptr<TextWriter> fileWriter;
  std::string fileName;
  if (depth == 0 && state_.separateRootClasses) {
    fileName.assign(name);
    fileName.append(".hpp");
    out.write("#include \"");
    out.write(fileName);
    out.write("\"\n");
    // Class names come from the file: one that could reach another
    // directory, or would overwrite the input, is not created.
    if (host_.isPlainFileName(name) && !host_.isSameFile(inputPath_, fileName)) {
      file = host_.createOutput(fileName);
    }
    if (file) {
      console(fileName + "\n");
      fileWriter = std::make_unique<TextWriter>(file.get());
      target = fileWriter.get();
    } else {
      console("Cannot create " + fileName + "\n");
    }
    target->write("// Generated by ");
    target->write(kBanner);
    target->put('\n');
  }
  if (index != 0) {
    target->put('\n');
    target->writeTabs(depth);
  }
  if (state_.autoComments) {
    // Class names are mostly each used once: remembering them would only
    // fill the table.
    std::string_view comment = commentFor(name, nullptr, kClassComments);
    if (!comment.empty()) {
      target->write("// ");
      target->write(comment);
      target->put('\n');
      target->writeTabs(depth);
    }
  }
  target->write("class ");
  target->write(name);
  target->put(' ');
  if (pool_ == nullptr || depth != 1 || !takeSubtree(*target, bodyOffset)) {
    enterBody(*target, bodyOffset);
  }
  target->write("};\n");
  in_.seek(resume);

  if (fileWriter) {
    bool ok = fileWriter->flush();
    closedOutputBytes_ += fileWriter->bytesWritten();
    // A file whose text could not all be written is dropped unfinished.
    ok = ok && file->close();
    if (!ok) {
      console("Cannot write " + fileName + "\n");
      writesOk_ = false;
    }
  }
}

void BodyWriter::writeArrayEntry(TextWriter& out, bool append) {
  std::string_view name;
  readString(in_, &name);
  int32_t depth = state_.indentDepth;
  std::string_view comment;
  NameFacts* facts = names_.find(name);
  if (state_.autoComments) comment = commentFor(name, facts, kArrayComments);
  if (!comment.empty()) {
    out.put('\n');
    out.writeTabs(depth);
    out.write("// ");
    out.write(comment);
    out.put('\n');
    out.writeTabs(depth);
  }
  out.write(name);
  out.write(append ? "[] += " : "[] = ");
  writeArray(out, soundIndexOf(name, facts));
  out.write(";\n");
  if (!comment.empty()) out.put('\n');
}

void BodyWriter::parseValue(TextWriter& out) {
  uint8_t type = in_.readCode();
  std::string_view name;
  readString(in_, &name);
  NameFacts* facts = nullptr;
  out.write(name);
  out.write(" = ");
  switch (type) {
    case kValueString:
    case kValueText: {
      std::string_view text;
      readString(in_, &text);
      writeStringValue(out, text);
      break;
    }
    case kValueFloat:
      writeFloatText(out, in_.readF32());
      break;
    case kValueInt: {
      int32_t value = in_.readI32();
      facts = names_.find(name);
      std::string_view symbol = symbolFor(name, facts, value);
      if (!symbol.empty()) {
        out.write(symbol);
      } else {
        out.writeInt(value);
      }
      break;
    }
    case kValueInt64:
      out.writeInt(in_.readI64());
      break;
    default:
      consoleFormatted("parseValue error: unknown value element %d\n", type);
      break;
  }
  std::string_view comment;
  if (state_.autoComments) {
    if (facts == nullptr) facts = names_.find(name);
    comment = commentFor(name, facts, kPropertyComments);
  }
  if (!comment.empty()) {
    out.write(";\t// ");
    out.write(comment);
    out.put('\n');
  } else {
    out.write(";\n");
  }
}

void BodyWriter::parseArray(TextWriter& out, std::string_view arrayName) {
  writeArray(out, soundIndexOf(arrayName, names_.find(arrayName)));
}

void BodyWriter::writeArray(TextWriter& out, int32_t soundIndex) {
  out.put('{');
  int32_t count = readCount();
  for (int32_t i = 0; i < count; ++i) {
    if (overBudget(out)) break;
    if (in_.atEnd()) {
      // Every further element would read as the code 255 at the end of
      // input: one line stands for all of them.
      consoleFormatted("parseArray error: end of input, %d elements not read\n", count - i);
      break;
    }
    uint8_t type = in_.readCode();
    switch (type) {
      case kElementString:
      case kElementText: {
        std::string_view text;
        readString(in_, &text);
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
        if (arrayDepth_ + 1 >= limits_.maxNesting) {
          consoleFormatted("parseArray error: Array at offset %" PRIu64
                           " nested too deeply, not read\n",
                           in_.tell());
          uint64_t start = in_.tell();
          skipArrayBody(in_);
          silentBytes_ += in_.tell() - start;
          out.write("{}");
        } else {
          ++arrayDepth_;
          writeArray(out, soundIndex);
          --arrayDepth_;
        }
        break;
      default:
        consoleFormatted("; // Error, unknown array element %d\n", type);
        break;
    }
    if (i != count - 1) out.write(", ");
  }
  out.put('}');
}

}  // namespace kolvex
