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

// Workers for the jobs of the plan, bodies below the root classes at any
// depth, when the input is large enough to gain from them and the machine
// has the processors. `decoders` makes each worker's decoder, for the
// output's own sink.
std::unique_ptr<SubtreePool> startPool(std::span<const uint8_t> data, int32_t maxNesting,
                                       const DecodeLimits& limits, uint64_t budget,
                                       const BodyDecoderMaker& decoders, bool rootJobs) {
  ThreadPolicy policy = threadPolicy(data.size(), platform::processorCount(), limits,
                                     TextBounds{limits.heldTextBytes, budget});
  if (policy.workers == 0) return nullptr;
  JobBounds bounds;
  bounds.mostJobs = policy.mostJobs;
  bounds.leastJobBytes = policy.leastJobBytes;
  bounds.splitBytes = policy.splitBytes;
  bounds.runBytes = policy.runBytes;
  bounds.rootJobs = rootJobs;
  // A job deeper than the nesting allows is refused by the walk anyway.
  bounds.deepest = std::min(bounds.deepest, maxNesting);
  JobPlan plan = planJobs(data, bounds);
  if (plan.jobs.size() < 2) return nullptr;
  return std::make_unique<SubtreePool>(data, decoders, std::move(plan), policy);
}

// The text workers' decoders: text for the main output is converted as
// the workers write it; with root class files it may go to one of them,
// which keep bare LF.
BodyDecoderMaker textDecoders(std::span<const uint8_t> data, const WriterSettings& settings) {
  bool crlf = !settings.separateRootClasses;
  return [data, &settings, crlf]() -> std::unique_ptr<BodyDecoder> {
    auto makeSink = [data, &settings](TextWriter& out) {
      return std::make_unique<TextSink>(data, settings, out);
    };
    return std::make_unique<WalkBodyDecoder<TextSink>>(data, makeSink, settings.maxNesting, crlf);
  };
}

// The JSON workers' decoders: no dictionaries, bare LF.
BodyDecoderMaker jsonDecoders(std::span<const uint8_t> data, const DecodeLimits& limits) {
  return [data, &limits]() -> std::unique_ptr<BodyDecoder> {
    auto makeSink = [](TextWriter& out) { return std::make_unique<JsonSink>(out); };
    return std::make_unique<WalkBodyDecoder<JsonSink>>(data, makeSink, limits.maxNesting, false);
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
  // What the body and the workers' window hold, while workers run.
  SharedHeld held;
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

  std::unique_ptr<SubtreePool> pool =
      startPool(data, settings.maxNesting, limits, budget, textDecoders(data, settings),
                !settings.separateRootClasses);
  walk.setSource(pool.get());
  // What the workers hold ahead of the walk counts against what the decode
  // holds in memory, and the walk's text against what the workers may
  // take: the text spills only when both together pass the bound.
  if (pool) {
    pool->shareHeld(&text.held, limits.heldTextBytes);
    text.body.spillTo(makeScratch, limits.heldTextBytes, &text.held);
  }
  walk.walkRoot(effects);
  fillReport(pool.get(), walk, report);
  // The workers are done: the text may take the whole bound.
  pool.reset();
  text.body.spillTo(makeScratch, limits.heldTextBytes);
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
  std::unique_ptr<SubtreePool> pool =
      startPool(data, limits.maxNesting, limits, budget, jsonDecoders(data, limits), true);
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
                     const DecodeLimits& limits, DecodeReport* report, const InputDone& inputDone) {
  world.console.write(placement.mainName() + "\n");
  std::unique_ptr<ByteSink> output = placement.createMain();
  if (!output) {
    world.console.write("Cannot open output file\n");
    return false;
  }
  if ((options & kJsonOutput) != 0) {
    bool written = false;
    bool whole = writeJson(data, *output, world, limits, report, &written);
    if (inputDone) inputDone();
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
  // The workers are done and the preamble does not read the input.
  if (inputDone) inputDone();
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
               const DecodeLimits& limits, DecodeReport* report, const InputDone& inputDone) {
  try {
    return decodeUnguarded(bytes, displayName, placement, options, world, limits, report,
                           inputDone);
  } catch (const std::bad_alloc&) {
    // Everything the decode held is released by now, its outputs dropped
    // unfinished: nothing is replaced and no temporary is left.
    world.console.write("Out of memory, decode stopped\n");
    return false;
  }
}

}  // namespace kolvex
