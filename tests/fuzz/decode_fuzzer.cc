// libFuzzer target: decodes arbitrary bytes entirely in memory, through the
// same decodeFile, reader and writers that the tool uses, with a small fixed
// pair of dictionaries.
//
// Input layout: the first byte holds the decode options (bit 0 separate root
// classes, bit 1 no automatic comments) and bits for how the decode with
// worker threads runs: bit 2 (set: every job from a worker; clear: workers
// racing the walk), bit 3 (held text of 1 MB), bit 4 (a window of the
// input's size), bit 5 (jobs split down to the bodies without classes, at
// every depth), bit 6 (bodies of more than 256 bytes split); the other bits
// are ignored. The remaining bytes are the Rap file.
//
// Besides the sanitizers, a decode must keep these promises, whose breach
// aborts as a finding:
//   - the result is true exactly when the header is the ArmA one;
//   - a refused file leaves no output behind;
//   - all text stays near the output budget, whatever the bytes say;
//   - every line of the main output ends with CR LF, and the console text
//     consists of whole lines;
//   - with two worker threads, every output and the console are the same as
//     on one thread;
//   - the JSON of an ArmA file is one well-formed document (the tests'
//     strict reader), the same on worker threads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/decode_driver.h"
#include "decoder/subtree_pool.h"
#include "decoder/thread_policy.h"
#include "tools/json_reader.h"
#include "tools/memory_host.h"

namespace {

// A type section, booleans and a sound index, with names that the seed
// corpus uses.
constexpr char kTypes[] =
    "[type]\n0=TYPE_NONE\n1=TYPE_CAR\n2=TYPE_TANK\n-1=TYPE_ANY\n"
    "[simulation]\n3=SIM_AIR\n"
    "[_BOOLEANS_]\nenabled=1\nhidden=0\n"
    "[_SOUND_]\nsound=1\nsoundEngine=0\n";
constexpr char kComments[] =
    "[properties]\nspeed=Top speed in km/h\ntype=Kind of vehicle\nenabled=Switch\n"
    "[classes]\nVehicle=A vehicle\nTurret=\"Quoted comment\"\n"
    "[arrays]\nhits=Hit points\nsound=Sound file, volume, pitch\n";

// A small budget keeps each run quick; the rules are the tool's own.
kolvex::DecodeLimits fuzzLimits() {
  kolvex::DecodeLimits limits;
  limits.outputFloor = 1u << 20;
  return limits;
}

void require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "decode_fuzzer: broken promise: %s\n", promise);
  std::abort();
}

bool isArmaHeader(const uint8_t* data, size_t size) {
  static const uint8_t kHeader[12] = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0};
  return size >= 16 && std::memcmp(data, kHeader, sizeof kHeader) == 0;
}

// The JSON of the ArmA file `file`: decoded, well formed, and the same with
// worker threads where they would start.
void checkJson(const std::vector<uint8_t>& file, kolvex::DecodeOptions options, bool wait) {
  kolvex::MemoryHost host(kTypes, kComments);
  host.inputs["fuzz.bin"] = file;
  kolvex::DecodeLimits limits = fuzzLimits();
  limits.workerThreads = 0;
  options |= kolvex::kJsonOutput;
  // False where a fault was told; the document is finished all the same.
  bool ok = kolvex::decodeFile("fuzz.bin", options, host, limits);
  require(host.outputs.count("fuzz.json") == 1, "an ArmA file gives JSON");
  kolvex::test::JsonValue value;
  require(kolvex::test::readJson(host.outputs["fuzz.json"], &value).empty(),
          "the JSON is well formed");
  if (kolvex::findSubtreeBodies(file, kolvex::threadPolicy(file.size(), 1).mostJobs).size() < 2) return;
  kolvex::MemoryHost threaded(kTypes, kComments);
  threaded.inputs["fuzz.bin"] = file;
  limits.workerThreads = 2;
  limits.parallelInputBytes = 0;
  limits.workerBodyBytes = 0;
  limits.walkWaitsForWorkers = wait;
  require(kolvex::decodeFile("fuzz.bin", options, threaded, limits) == ok &&
              threaded.consoleText == host.consoleText && threaded.outputs == host.outputs,
          "worker threads change nothing in the JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kolvex::DecodeOptions options =
      data[0] & (kolvex::kSeparateRootClasses | kolvex::kNoAutoComments);
  const uint8_t* file = data + 1;
  size_t fileSize = size - 1;

  kolvex::MemoryHost host(kTypes, kComments);
  host.inputs["fuzz.bin"] = std::vector<uint8_t>(file, file + fileSize);
  kolvex::DecodeLimits limits = fuzzLimits();
  limits.workerThreads = 0;
  kolvex::DecodeReport report;
  bool ok = kolvex::decodeFile("fuzz.bin", options, host, limits, &report);

  bool arma = isArmaHeader(file, fileSize);
  require(report.outputWritten == arma, "an output is written exactly for an ArmA header");
  require(!ok || arma, "only an ArmA file decodes whole");
  // A fault, the limit or a refused root class file is told on the console.
  auto told = [&host](const char* line) {
    return host.consoleText.find(line) != std::string::npos;
  };
  require(ok || !arma || told("\nat byte ") || told("Output limit of ") || told("Cannot "),
          "a decode that fails says why");
  if (!arma) require(host.outputs.empty(), "a refused file leaves no output");

  uint64_t budget = limits.outputFloor + limits.outputPerInputByte * fileSize;
  uint64_t text = host.consoleText.size();
  for (const auto& [name, output] : host.outputs) text += output.size();
  // The budget is checked between entries and elements, so the last piece
  // may overshoot it by about one string of the input; CR LF can double
  // the main output's line ends.
  require(text <= 2 * (budget + 4 * fileSize) + (64u << 10), "all text stays near the budget");

  auto main = host.outputs.find("fuzz.cpp");
  if (main != host.outputs.end()) {
    const std::string& out = main->second;
    for (size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1)) {
      require(i > 0 && out[i - 1] == '\r', "the main output's lines end with CR LF");
    }
  }
  require(host.consoleText.empty() || host.consoleText.back() == '\n',
          "the console gets whole lines");

  if (arma) checkJson(host.inputs["fuzz.bin"], options, (data[0] & 4) != 0);

  // Jobs at any depth: every body without classes, or the bodies below
  // ones of more than 256 bytes; else the ones below the root classes.
  uint64_t split = (data[0] & 32) != 0 ? 0 : (data[0] & 64) != 0 ? 256 : UINT64_MAX;
  // And rows of classes under 64 bytes as runs of entries of 128.
  bool runs = (data[0] & 128) != 0;
  kolvex::JobBounds bounds;
  bounds.mostJobs = kolvex::threadPolicy(fileSize, 1).mostJobs;
  bounds.splitBytes = split;
  if (runs) {
    bounds.leastJobBytes = 64;
    bounds.runBytes = 128;
  }
  // Only where workers would start: two jobs.
  if (arma && kolvex::planJobs(host.inputs["fuzz.bin"], bounds).jobs.size() >= 2) {
    kolvex::MemoryHost threaded(kTypes, kComments);
    threaded.inputs["fuzz.bin"] = host.inputs["fuzz.bin"];
    kolvex::DecodeLimits workers = fuzzLimits();
    workers.workerThreads = 2;
    workers.parallelInputBytes = 0;
    workers.workerBodyBytes = runs ? 64 : 0;
    workers.jobRunBytes = runs ? 128 : 0;
    workers.walkWaitsForWorkers = (data[0] & 4) != 0;
    // Text beyond 768 KB then waits in a scratch file (the host's, in
    // memory): the finished output must not tell.
    if ((data[0] & 8) != 0) workers.heldTextBytes = 1u << 20;
    // A window of the input's size: jobs wait for room and give up early.
    if ((data[0] & 16) != 0) workers.windowBytes = 0;
    workers.jobSplitBytes = split;
    bool same = kolvex::decodeFile("fuzz.bin", options, threaded, workers) == ok;
    require(same && threaded.consoleText == host.consoleText && threaded.outputs == host.outputs,
            "worker threads change nothing");
  }
  return 0;
}
