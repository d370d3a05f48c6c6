#include "decoder/decode_driver.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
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

// The root class files, where the placement puts them.
class PlacedRootFiles : public RootFileOpener {
 public:
  explicit PlacedRootFiles(OutputPlacement& placement) : placement_(placement) {}
  std::unique_ptr<ByteSink> open(std::string_view className, const std::string& fileName) override {
    return placement_.createRootFile(className, fileName);
  }
  std::string shownName(const std::string& fileName) override {
    return placement_.shownName(fileName);
  }

 private:
  OutputPlacement& placement_;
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

// The workers' decoders, for a body limit: one sink type's WalkBodyDecoder.
using DecoderMakerFor = std::function<BodyDecoderMaker(uint64_t bodyLimit)>;

// Workers for the bodies below the root classes, when the input is large
// enough to gain from them and the machine has the processors.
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

// The JSON workers' decoders: no dictionaries, bare LF.
DecoderMakerFor jsonDecoders(std::span<const uint8_t> data, const DecodeLimits& limits) {
  return [data, &limits](uint64_t bodyLimit) -> BodyDecoderMaker {
    return [data, &limits, bodyLimit]() -> std::unique_ptr<BodyDecoder> {
      auto makeSink = [](TextWriter& out) { return std::make_unique<JsonSink>(out); };
      return std::make_unique<WalkBodyDecoder<JsonSink>>(data, makeSink, limits.maxNesting,
                                                         bodyLimit, false);
    };
  };
}

// The options and the dictionaries, fixed for the whole decode: the
// sinks, on every thread, only read them. `definedNames` is filled from the
// type dictionary and must outlive the settings.
WriterSettings settingsFor(DecodeOptions options, const DecodeLimits& limits,
                           Dictionaries& dictionaries, DefinedNames* definedNames) {
  WriterSettings settings;
  settings.separateRootClasses = (options & kSeparateRootClasses) != 0;
  settings.autoComments = (options & kNoAutoComments) == 0;
  settings.maxNesting = limits.maxNesting;
  TypeDictionary& types = dictionaries.types();
  types.load();
  settings.types = &types;
  *definedNames = DefinedNames(types.definableNames());
  settings.definedNames = definedNames;
  if (settings.autoComments) {
    CommentDictionary& comments = dictionaries.comments();
    comments.load();
    settings.comments = &comments;
  }
  return settings;
}

template <typename Sink>
void fillReport(const SubtreePool* pool, const RapWalk<Sink>& walk, DecodeReport* report) {
  if (report == nullptr) return;
  report->workerThreads = pool ? pool->threadCount() : 0;
  report->bodiesFromWorkers = walk.bodiesFromWorkers();
  report->bodiesDecodedAgain = walk.bodiesDecodedAgain();
  if (pool) {
    report->peakHeldBytes = pool->peakHeldBytes();
    report->heldLimit = pool->heldLimit();
    report->bodyLimit = pool->bodyLimit();
    report->windowSlots = pool->slots();
  }
}

// The lines in front of the body: the input's name, the time, the banner,
// the options, and the defines of the type sections the body used.
std::string preambleText(std::string_view displayName, const WriterSettings& settings,
                         TypeDictionary& types, double seconds, const platform::LocalTime& now,
                         const UsedTypeSections& usedSections) {
  std::string preamble;
  char line[256];
  std::snprintf(line, sizeof line, " - %02d:%02d:%02d %02d/%02d/%02d, generated in %.02f seconds\n",
                now.hour, now.minute, now.second, now.month, now.day, now.year % 100, seconds);
  preamble.append("// ");
  preamble.append(displayName);
  preamble.append(line);
  preamble.append("// Generated by ");
  preamble.append(kBanner);
  preamble.append("\n// Separate rootclasses: ");
  preamble.append(settings.separateRootClasses ? "Enabled" : "Disabled");
  preamble.append(", Automatic comments: ");
  preamble.append(settings.autoComments ? "Enabled" : "Disabled");
  preamble.append("\n\n");
  if (!usedSections.entries().empty()) types.writeTypeDefines(usedSections, &preamble);
  return preamble;
}

// The text of one decode on its way to the main output.
struct MainText {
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
  UsedTypeSections usedSections;
};

// Walks the enum block and the root body into `text`, with workers where
// they pay. Returns whether the text is the whole of the input: no fault
// read, no limit reached, every root class file made.
bool walkBody(std::span<const uint8_t> data, Reader& in, TextWriter& out, MainText& text,
              OutputPlacement& placement, const WriterSettings& settings, const DecodeWorld& world,
              const DecodeLimits& limits, DecodeReport* report) {
  auto makeScratch = [&placement] { return placement.createScratch(); };
  uint64_t budget = limits.outputFloor + limits.outputPerInputByte * data.size();
  Console& console = world.console;
  DecodeEffects effects([&console](std::string_view line) { console.write(line); },
                        &text.usedSections);
  PlacedRootFiles rootFiles(placement);
  TextSink sink(data, settings, out);
  sink.setRootFiles(&rootFiles);
  TextWalk walk(in, sink, settings.maxNesting, budget);
  in.seek(kRapHeaderSize - 4);
  walk.walkEnums(effects, in.readU32());

  std::unique_ptr<SubtreePool> pool = startPool(data, limits, budget, textDecoders(data, settings));
  walk.setSource(pool.get());
  // What the workers may hold ahead of the walk counts against what the
  // decode holds in memory.
  if (pool) text.body.spillTo(makeScratch, limits.heldTextBytes - pool->heldLimit());
  walk.walkRoot(effects);
  fillReport(pool.get(), walk, report);
  return sink.writesOk() && walk.faultsTold() == 0;
}

// The JSON of the file's data into `output`, from the enum table on. No
// dictionary, no preamble: the document goes straight to the output, with
// LF line ends, its bodies on the workers as the text's. It is well formed
// whatever the input: the walk closes what it opened, also at a fault.
// Returns whether the document holds the whole input; `*written` tells
// whether it was finished and placed.
bool writeJson(std::span<const uint8_t> data, ByteSink& output, const DecodeWorld& world,
               const DecodeLimits& limits, DecodeReport* report, bool* written) {
  TextWriter out(&output);
  uint64_t budget = limits.outputFloor + limits.outputPerInputByte * data.size();
  Console& console = world.console;
  UsedTypeSections unused;
  DecodeEffects effects([&console](std::string_view line) { console.write(line); }, &unused);
  JsonSink sink(out);
  Reader in(data);
  JsonWalk walk(in, sink, limits.maxNesting, budget);
  sink.beginDocument();
  in.seek(kRapHeaderSize - 4);
  walk.walkEnums(effects, in.readU32());
  std::unique_ptr<SubtreePool> pool = startPool(data, limits, budget, jsonDecoders(data, limits));
  walk.setSource(pool.get());
  walk.walkRoot(effects);
  fillReport(pool.get(), walk, report);
  pool.reset();
  // Only a complete document replaces the file of its name.
  *written = out.flush() && output.close();
  return walk.faultsTold() == 0;
}

bool decodeUnguarded(std::span<const uint8_t> data, std::string_view displayName,
                     OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
                     const DecodeLimits& limits, DecodeReport* report) {
  world.console.write(placement.mainName() + "\n");
  std::unique_ptr<ByteSink> output = placement.createMain();
  if (!output) {
    world.console.write("Cannot open output file\n");
    return false;
  }
  if ((options & kJsonOutput) != 0) {
    bool written = false;
    bool whole = writeJson(data, *output, world, limits, report, &written);
    if (!written) {
      output.reset();
      world.console.write(placement.failedWriteLine());
      return false;
    }
    if (report != nullptr) report->outputWritten = true;
    // Finished either way; the result tells whether it is the whole input.
    return whole;
  }
  int64_t timerFrequency = world.clock.counterFrequency();
  int64_t timerStart = world.clock.counterTicks();
  DefinedNames definedNames;
  WriterSettings settings = settingsFor(options, limits, world.dictionaries, &definedNames);

  MainText text;
  text.body.spillTo([&placement] { return placement.createScratch(); }, limits.heldTextBytes);
  TextWriter out(&text.body);
  Reader in(data);
  bool whole = walkBody(data, in, out, text, placement, settings, world, limits, report);
  int64_t end = world.clock.counterTicks();
  out.flush();
  double seconds = timerFrequency > 0
                       ? static_cast<double>(end - timerStart) / static_cast<double>(timerFrequency)
                       : 0.0;

  bool written = true;
  if (text.body.size() > 0) {
    std::string preamble = preambleText(displayName, settings, world.dictionaries.types(), seconds,
                                        world.clock.localTime(), text.usedSections);
    CrlfText head;
    head.write(preamble.data(), preamble.size());
    written = head.writeTo(*output) && text.body.writeTo(*output);
  }
  // Only a complete output replaces the file of its name: one that failed
  // is dropped, and the earlier file stays as it was.
  written = out.ok() && written && output->close();
  if (!written) {
    output.reset();
    world.console.write(placement.failedWriteLine());
    return false;
  }
  if (report != nullptr) report->outputWritten = true;
  // The output is finished either way; the result tells whether it is the
  // whole of the input.
  return whole;
}

}  // namespace

bool decodeRap(std::span<const uint8_t> bytes, std::string_view displayName,
               OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
               const DecodeLimits& limits, DecodeReport* report) {
  try {
    return decodeUnguarded(bytes, displayName, placement, options, world, limits, report);
  } catch (const std::bad_alloc&) {
    // Everything the decode held is released by now, its outputs dropped
    // unfinished: nothing is replaced and no temporary is left.
    world.console.write("Out of memory, decode stopped\n");
    return false;
  }
}

}  // namespace kolvex
