#include "decoder/decode_state.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "decoder/body_effects.h"
#include "decoder/json_sink.h"
#include "decoder/rap_format.h"
#include "decoder/string_text.h"
#include "decoder/subtree_pool.h"
#include "decoder/text_sink.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

namespace {

constexpr uint8_t kSignature[4] = {0x00, 'r', 'a', 'P'};
// The ArmA form: the int32 values 0 and 8 after the signature.
constexpr uint8_t kArmaVariant[8] = {0, 0, 0, 0, 8, 0, 0, 0};
// The older OFP form is told by these bytes at offset 4.
constexpr uint8_t kOfpVariant[3] = {4, 0, 0};

// Position in `path` where the output's and the preamble's names start, and
// the length of the path without its extension.
struct PathParts {
  size_t nameStart = 0;
  size_t stemEnd = 0;
};

PathParts splitPath(std::string_view path) {
  PathParts parts;
  parts.stemEnd = path.size();
  // The last "." after the first character ends the stem; the first
  // character is never examined, so ".bin" has no extension.
  for (size_t i = path.size(); i > 1; --i) {
    if (path[i - 1] == '.') {
      parts.stemEnd = i - 1;
      break;
    }
  }
  std::string_view stem = path.substr(0, parts.stemEnd);
  size_t slash = stem.find_last_of("/\\");
  parts.nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  return parts;
}

// Creates root class files. Class names come from the file: one that
// could reach another directory, or would overwrite the input, is not
// created.
class HostRootFiles : public RootFileOpener {
 public:
  HostRootFiles(DecodeHost& host, const std::string& inputPath)
      : host_(host), inputPath_(inputPath) {}
  std::unique_ptr<ByteSink> open(std::string_view className, const std::string& fileName) override {
    if (!host_.isPlainFileName(className) || host_.isSameFile(inputPath_, fileName)) {
      return nullptr;
    }
    return host_.createOutput(fileName);
  }
  std::string shownName(const std::string& fileName) override {
    return host_.shownOutputName(fileName);
  }

 private:
  DecodeHost& host_;
  const std::string& inputPath_;
};

// Drops the bodies of fewer than `least` bytes from `bodies` (and their
// entries from `ancestors`). A body's size is taken as the distance to the
// next body the file places after it, root class bodies included: encoders
// write a class's body with the bodies below it before the next one.
void keepLargeBodies(uint64_t inputSize, uint64_t least, std::vector<uint64_t>* bodies,
                     std::vector<uint64_t>* ancestors) {
  std::vector<uint64_t> starts(*bodies);
  starts.insert(starts.end(), ancestors->begin(), ancestors->end());
  starts.push_back(inputSize);
  std::sort(starts.begin(), starts.end());
  size_t kept = 0;
  for (size_t i = 0; i < bodies->size(); ++i) {
    uint64_t offset = (*bodies)[i];
    uint64_t next = *std::upper_bound(starts.begin(), starts.end(), offset);
    if (next - offset < least) continue;
    (*bodies)[kept] = offset;
    (*ancestors)[kept] = (*ancestors)[i];
    ++kept;
  }
  bodies->resize(kept);
  ancestors->resize(kept);
}

// Workers for the bodies below the root classes, when the input is large
// enough to gain from them and the machine has the processors.
// The workers' decoders, for a body limit: one sink type's WalkBodyDecoder.
using DecoderMakerFor = std::function<BodyDecoderMaker(uint64_t bodyLimit)>;

std::unique_ptr<SubtreePool> startPool(std::span<const uint8_t> data, const DecodeLimits& limits,
                                       uint64_t budget, const DecoderMakerFor& decoders) {
  int64_t threads = limits.workerThreads;
  if (threads < 0) {
    // The walk decodes bodies too, so one processor is its own. A worker
    // pays for itself with a couple of megabytes of input to decode: each
    // costs a thread and memory of its own to start.
    threads = static_cast<int64_t>(platform::processorCount()) - 1;
    int64_t bySize = static_cast<int64_t>(data.size() >> 21);
    if (threads > bySize) threads = bySize;
    if (threads > 7) threads = 7;
  }
  if (threads <= 0 || data.size() < limits.parallelInputBytes) return nullptr;
  std::vector<uint64_t> ancestors;
  std::vector<uint64_t> bodies = findSubtreeBodies(data, &ancestors);
  if (limits.workerBodyBytes > 0)
    keepLargeBodies(data.size(), limits.workerBodyBytes, &bodies, &ancestors);
  if (bodies.size() < 2) return nullptr;
  // The window's slots together hold at most windowBytes (or the input's
  // size) of finished text, and never more than the decode may write; a
  // body that needs more than its slot's share is decoded by the walk
  // itself, after the worker gave up at that share. The window takes at
  // most a quarter of the text the decode may hold in memory; the walk's
  // own text holds the rest.
  uint64_t slots = SubtreePool::kSlotsPerWorker * static_cast<uint64_t>(threads);
  uint64_t window = std::min<uint64_t>(std::max<uint64_t>(limits.windowBytes, data.size()),
                                       limits.heldTextBytes / 4);
  uint64_t bodyLimit = std::min<uint64_t>(
      {(32ull << 20) + static_cast<uint64_t>(data.size()), window / slots, budget / slots});
  return std::make_unique<SubtreePool>(data, decoders(bodyLimit), bodyLimit, std::move(bodies),
                                       std::move(ancestors), static_cast<unsigned>(threads),
                                       limits.walkWaitsForWorkers);
}

// The text workers' decoders: text for the main output is converted as
// the workers write it; with root class files it may go to one of them,
// which keep bare LF.
DecoderMakerFor textDecoders(std::span<const uint8_t> data, const WriterSettings& settings) {
  return [data, &settings](uint64_t bodyLimit) -> BodyDecoderMaker {
    bool crlf = !settings.separateRootClasses;
    return [data, &settings, bodyLimit, crlf]() -> std::unique_ptr<BodyDecoder> {
      auto makeSink = [data, &settings](TextWriter& out) {
        return std::make_unique<TextSink>(data, settings, out);
      };
      return std::make_unique<WalkBodyDecoder<TextSink>>(data, makeSink, settings.maxNesting,
                                                         bodyLimit, crlf);
    };
  };
}

void fillReport(const SubtreePool* pool, uint64_t fromWorkers, uint64_t decodedAgain,
                DecodeReport* report) {
  if (report == nullptr) return;
  report->workerThreads = pool ? pool->threadCount() : 0;
  report->bodiesFromWorkers = fromWorkers;
  report->bodiesDecodedAgain = decodedAgain;
  if (pool) {
    report->peakHeldBytes = pool->peakHeldBytes();
    report->heldLimit = pool->heldLimit();
    report->bodyLimit = pool->bodyLimit();
    report->windowSlots = pool->slots();
  }
}

// The JSON of the file's data into `output`, from the enum table on (the
// header read). No dictionary, no preamble: the document goes straight to
// the output, with LF line ends, its bodies on the workers as the text's.
bool writeJson(std::span<const uint8_t> data, Reader& in, ByteSink& output, DecodeHost& host,
               const DecodeLimits& limits, DecodeReport* report, uint64_t* faults) {
  TextWriter out(&output);
  uint64_t budget = limits.outputFloor + limits.outputPerInputByte * data.size();
  UsedTypeSections unused;
  DecodeEffects effects([&host](std::string_view text) { host.console(text); }, &unused);
  JsonSink sink(out);
  JsonWalk walk(in, sink, limits.maxNesting, budget);
  sink.beginDocument();
  in.seek(kRapHeaderSize - 4);
  walk.walkEnums(effects, in.readU32());
  auto decoders = [data, &limits](uint64_t bodyLimit) -> BodyDecoderMaker {
    return [data, &limits, bodyLimit]() -> std::unique_ptr<BodyDecoder> {
      auto makeSink = [](TextWriter& blockOut) { return std::make_unique<JsonSink>(blockOut); };
      return std::make_unique<WalkBodyDecoder<JsonSink>>(data, makeSink, limits.maxNesting,
                                                         bodyLimit, false);
    };
  };
  std::unique_ptr<SubtreePool> pool = startPool(data, limits, budget, decoders);
  walk.setSource(pool.get());
  walk.walkRoot(effects);
  fillReport(pool.get(), walk.bodiesFromWorkers(), walk.bodiesDecodedAgain(), report);
  pool.reset();
  *faults = walk.faultsTold();
  // Only a complete document replaces the file of its name.
  return out.flush() && output.close();
}

}  // namespace

std::string outputName(std::string_view path, std::string_view extension) {
  PathParts parts = splitPath(path);
  std::string name(path.substr(parts.nameStart, parts.stemEnd - parts.nameStart));
  name.append(extension);
  return name;
}

std::string_view inputDisplayName(std::string_view path) {
  return path.substr(splitPath(path).nameStart);
}

std::unique_ptr<platform::ScratchFile> DecodeHost::createScratch(const std::string& outputName) {
  return platform::createScratchFile(outputName);
}

namespace {

bool decodeUnguarded(const std::string& path, DecodeOptions options, DecodeHost& host,
                     const DecodeLimits& limits, DecodeReport* report, const OutputNaming* naming) {
  std::unique_ptr<platform::InputFile> input;
  try {
    input = host.loadInput(path);
  } catch (const std::bad_alloc&) {
    // More than the process can hold (a sparse file of hundreds of
    // gigabytes, say): refused like a file that cannot be read.
    input = nullptr;
  }
  if (!input) {
    host.console("Can't open source file\n");
    return false;
  }

  std::span<const uint8_t> data = input->bytes();
  Reader in(data);
  uint8_t header[kRapHeaderSize];
  size_t headerBytes = in.readBytes(header, sizeof header);
  if (headerBytes < 4 || std::memcmp(header, kSignature, 4) != 0) {
    host.console("Invalid Rap file\n");
    return false;
  }
  if (headerBytes >= 7 && std::memcmp(header + 4, kOfpVariant, 3) == 0) {
    host.console("OFP format\n");
  }
  // A header cut short is refused like an unknown form.
  if (headerBytes < kRapHeaderSize || std::memcmp(header + 4, kArmaVariant, 8) != 0) {
    host.console("Unknown-, OFP- or Elite format, aborting\n");
    return false;
  }
  host.console("ArmA format\n");
  in.seek(kRapHeaderSize);

  bool json = (options & kJsonOutput) != 0;
  std::string name = naming != nullptr ? naming->output : outputName(path, json ? ".json" : ".cpp");
  host.console((naming != nullptr ? naming->shown : name) + "\n");
  // An input named like its own output (x.cpp decoded in its directory)
  // would be destroyed by it.
  std::unique_ptr<ByteSink> output;
  if (!host.isSameFile(path, name)) output = host.createOutput(name);
  if (!output) {
    host.console("Cannot open output file\n");
    return false;
  }
  if (json) {
    uint64_t faults = 0;
    if (!writeJson(data, in, *output, host, limits, report, &faults)) {
      output.reset();
      host.console("Cannot write output file\n");
      return false;
    }
    // Finished either way, and closed whatever was open; the result tells
    // whether it is the whole of the input.
    if (report != nullptr) report->outputWritten = true;
    return faults == 0;
  }
  int64_t timerFrequency = host.counterFrequency();
  int64_t timerStart = host.counterTicks();

  // The options and the dictionaries are fixed for the whole decode: the
  // writers, on every thread, only read them.
  WriterSettings settings;
  settings.separateRootClasses = (options & kSeparateRootClasses) != 0;
  settings.autoComments = (options & kNoAutoComments) == 0;
  settings.maxNesting = limits.maxNesting;
  TypeDictionary& types = host.typeDictionary();
  types.load();
  settings.types = &types;
  DefinedNames definedNames(types.definableNames());
  settings.definedNames = &definedNames;
  if (settings.autoComments) {
    CommentDictionary& comments = host.commentDictionary();
    comments.load();
    settings.comments = &comments;
  }

  // The body is kept in memory: the preamble in front of it depends on what
  // the body used, so the file is written once the body is complete.
  //
  // Its line ends are CR LF as it is written. The preamble always ends with
  // an LF, so the body starts in the state a conversion of the preamble and
  // body as one text would reach there (no CR before it).
  //
  // Beyond a fixed amount, the body waits in a scratch file beside the
  // output, so that memory does not grow with the text.
  CrlfText body;
  auto makeScratch = [&host, &name] { return host.createScratch(name); };
  body.spillTo(makeScratch, limits.heldTextBytes);
  TextWriter out(&body);
  uint64_t budget = limits.outputFloor + limits.outputPerInputByte * data.size();
  UsedTypeSections usedSections;
  DecodeEffects effects([&host](std::string_view text) { host.console(text); }, &usedSections);
  HostRootFiles rootFiles(host, path);
  TextSink sink(data, settings, out);
  sink.setRootFiles(&rootFiles);
  TextWalk walk(in, sink, settings.maxNesting, budget);
  in.seek(kRapHeaderSize - 4);
  walk.walkEnums(effects, in.readU32());

  std::unique_ptr<SubtreePool> pool = startPool(data, limits, budget, textDecoders(data, settings));
  walk.setSource(pool.get());
  // What the workers may hold ahead of the walk counts against what the
  // decode holds in memory.
  if (pool) body.spillTo(makeScratch, limits.heldTextBytes - pool->heldLimit());
  walk.walkRoot(effects);
  fillReport(pool.get(), walk.bodiesFromWorkers(), walk.bodiesDecodedAgain(), report);
  pool.reset();
  int64_t end = host.counterTicks();
  out.flush();
  double seconds = timerFrequency > 0
                       ? static_cast<double>(end - timerStart) / static_cast<double>(timerFrequency)
                       : 0.0;

  bool written = true;
  if (body.size() > 0) {
    platform::LocalTime now = host.localTime();
    std::string preamble;
    char line[256];
    std::snprintf(line, sizeof line,
                  " - %02d:%02d:%02d %02d/%02d/%02d, generated in %.02f seconds\n", now.hour,
                  now.minute, now.second, now.month, now.day, now.year % 100, seconds);
    preamble.append("// ");
    preamble.append(inputDisplayName(path));
    preamble.append(line);
    preamble.append("// Generated by ");
    preamble.append(kBanner);
    preamble.append("\n// Separate rootclasses: ");
    preamble.append(settings.separateRootClasses ? "Enabled" : "Disabled");
    preamble.append(", Automatic comments: ");
    preamble.append(settings.autoComments ? "Enabled" : "Disabled");
    preamble.append("\n\n");
    if (!usedSections.entries().empty()) types.writeTypeDefines(usedSections, &preamble);
    CrlfText head;
    head.write(preamble.data(), preamble.size());
    written = head.writeTo(*output) && body.writeTo(*output);
  }
  // Only a complete output replaces the file of its name: one that failed
  // is dropped, and the earlier file stays as it was.
  written = out.ok() && written && output->close();
  if (!written) {
    output.reset();
    host.console("Cannot write output file\n");
    return false;
  }
  if (report != nullptr) report->outputWritten = true;
  // The output is finished either way; the result tells whether it is the
  // whole of the input: no fault read, no limit reached, every root class
  // file made.
  return sink.writesOk() && walk.faultsTold() == 0;
}

}  // namespace

bool decodeFile(const std::string& path, DecodeOptions options, DecodeHost& host,
                const DecodeLimits& limits, DecodeReport* report, const OutputNaming* naming) {
  try {
    return decodeUnguarded(path, options, host, limits, report, naming);
  } catch (const std::bad_alloc&) {
    // Everything the decode held is released by now, its outputs dropped
    // unfinished: nothing is replaced and no temporary is left.
    host.console("Out of memory, decode stopped\n");
    return false;
  }
}

}  // namespace kolvex
