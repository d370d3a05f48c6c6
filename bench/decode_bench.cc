// The decoder in memory: decodeFile with a MemoryHost, so the figures are
// the decoder's own, without the file system. bytes_per_second counts input
// bytes; out_MB is the size of the main output.
//
//   BM_DecodeConfig/<MB>/<dictionaries>   generated configs of 10, 100 and
//       500 MB; dictionaries 0 none, 1 the sample ones (data/), 2 a type
//       dictionary of 5,000 sections and a comment dictionary of 5,000 keys
//       per section
//   BM_ValueEntries/<sections>/<comments> 1,000,000 value entries, integers of
//       listed properties among them; a type dictionary of that many
//       sections (0 = none), with or without a comment dictionary
//   BM_RealCorpus                         every file of the real corpus, when
//       it is present
//   BM_FloatText/decibels:<0|1>           1,000,000 floats of the kinds configs
//       hold, as float texts or as the elements at a sound index
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/decode_driver.h"
#include "decoder/float_text.h"
#include "tools/memory_host.h"
#include "rap_generator.h"

namespace kolvex::bench {
namespace {

const std::vector<uint8_t>& config(int64_t megabytes) {
  static std::map<int64_t, std::vector<uint8_t>> cache;
  auto it = cache.find(megabytes);
  if (it == cache.end()) {
    // One large file at a time keeps the benchmark's memory in bounds.
    cache.clear();
    it = cache.emplace(megabytes, generateConfig(static_cast<uint64_t>(megabytes) << 20)).first;
  }
  return it->second;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The dictionaries that ship with the tool; a stand-in of the same kind
// while they are empty.
struct Dictionaries {
  std::string types;
  std::string comments;
  bool standIn = false;
};

Dictionaries sampleDictionaries() {
  Dictionaries d;
  d.types = readText(KOLVEX_SOURCE_DIR "/data/rapTypes.txt");
  d.comments = readText(KOLVEX_SOURCE_DIR "/data/rapComments.txt");
  if (d.types.empty() || d.comments.empty()) {
    d.types = typeDictionaryText(10);
    d.comments = commentDictionaryText(0);
    d.standIn = true;
  }
  return d;
}

Dictionaries dictionaries(int64_t kind) {
  if (kind == 1) return sampleDictionaries();
  if (kind == 2) return {typeDictionaryText(5000), commentDictionaryText(5000), false};
  return {};
}

// Decodes `input` as config.bin once per iteration.
void runDecode(benchmark::State& state, const std::vector<uint8_t>& input, MemoryHost& host,
               const DecodeLimits& limits = DecodeLimits()) {
  host.inputs["config.bin"] = input;
  uint64_t outputBytes = 0;
  for (auto _ : state) {
    host.consoleText.clear();
    if (!decodeFile("config.bin", 0, host, limits)) {
      state.SkipWithError("decode failed");
      return;
    }
    outputBytes = host.outputs["config.cpp"].size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["in_MB"] = static_cast<double>(input.size()) / (1 << 20);
  state.counters["out_MB"] = static_cast<double>(outputBytes) / (1 << 20);
  host.inputs.clear();
}

// threads 0: the whole decode on one thread; -1: workers as the tool
// starts them on this machine (real time is what counts then).
void BM_DecodeConfig(benchmark::State& state) {
  const std::vector<uint8_t>& input = config(state.range(0));
  Dictionaries d = dictionaries(state.range(1));
  if (d.standIn) state.SetLabel("stand-in sample dictionaries");
  MemoryHost host(d.types, d.comments);
  DecodeLimits limits;
  limits.workerThreads = static_cast<int32_t>(state.range(2));
  runDecode(state, input, host, limits);
}
BENCHMARK(BM_DecodeConfig)
    ->ArgNames({"MB", "dict", "threads"})
    ->ArgsProduct({{10, 100, 500}, {0, 1, 2}, {0, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_ValueEntries(benchmark::State& state) {
  static const std::vector<uint8_t> input = generateValueEntries(1000000);
  int sections = static_cast<int>(state.range(0));
  bool comments = state.range(1) != 0;
  MemoryHost host(sections > 0 ? typeDictionaryText(sections) : "",
                  comments ? commentDictionaryText(0) : "");
  // One thread: the case measures what a lookup costs.
  DecodeLimits limits;
  limits.workerThreads = 0;
  runDecode(state, input, host, limits);
}
BENCHMARK(BM_ValueEntries)
    ->ArgNames({"sections", "comments"})
    ->ArgsProduct({{0, 10, 5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_RealCorpus(benchmark::State& state) {
  std::filesystem::path dir = KOLVEX_SHARED_DIR "/corpus/real";
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    state.SkipWithError("skipped: the real corpus is not present");
    return;
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST.tsv") continue;
    std::string bytes = readText(entry.path().string());
    files.emplace_back(entry.path().filename().string(),
                       std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  Dictionaries d = dictionaries(state.range(0));
  MemoryHost host(d.types, d.comments);
  int64_t total = 0;
  for (auto& [name, bytes] : files) {
    total += static_cast<int64_t>(bytes.size());
    host.inputs[name] = std::move(bytes);
  }
  for (auto _ : state) {
    for (const auto& [name, bytes] : host.inputs) {
      host.consoleText.clear();
      benchmark::DoNotOptimize(decodeFile(name, 0, host));
    }
  }
  state.SetBytesProcessed(state.iterations() * total);
  state.counters["in_MB"] = static_cast<double>(total) / (1 << 20);
}
BENCHMARK(BM_RealCorpus)->ArgName("dict")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A sink that keeps nothing: the case measures the text alone.
class DiscardSink : public ByteSink {
 public:
  bool write(const char*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

// Floats in the mix the generated configs hold: small whole numbers,
// hundredths, thousandths, negative tenths, exponent forms at both ends,
// any float from 1e-6 to 1e9, halves; and volumes, mostly whole decibels.
std::vector<float> configFloats(size_t count) {
  std::vector<float> values;
  values.reserve(count);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  };
  while (values.size() < count) {
    uint32_t r = next();
    float f;
    switch (next() % 9) {
      case 0: f = static_cast<float>(r % 101); break;
      case 1: f = static_cast<float>(r % 100001) / 100.0f; break;
      case 2: f = static_cast<float>(r % 1000 + 1) / 1000.0f; break;
      case 3: f = -static_cast<float>(r % 5000 + 1) / 10.0f; break;
      case 4: f = static_cast<float>(r % 99 + 1) * 1e-5f; break;
      case 5: f = static_cast<float>(r % 5000 + 1) * 1000.0f; break;
      case 6: {
        uint32_t bits = r & 0x7FFFFFFFu;
        std::memcpy(&f, &bits, sizeof f);
        if (!(f > 1e-6f && f < 1e9f)) continue;
        break;
      }
      case 7: f = static_cast<float>(std::pow(10.0, static_cast<int>(r % 61) / 20.0 - 2.0)); break;
      default: f = 0.5f * static_cast<float>(r % 9); break;
    }
    values.push_back(f);
  }
  return values;
}

void BM_FloatText(benchmark::State& state) {
  static const std::vector<float> values = configFloats(1000000);
  bool decibels = state.range(0) != 0;
  DiscardSink sink;
  for (auto _ : state) {
    TextWriter out(&sink);
    for (float value : values) {
      if (decibels) {
        writeDecibelText(out, value);
      } else {
        writeFloatText(out, value);
      }
      out.put(',');
    }
    out.flush();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
  state.counters["text_MB_per_pass"] =
      static_cast<double>(sink.bytes) / static_cast<double>(state.iterations()) / (1 << 20);
}
BENCHMARK(BM_FloatText)->ArgName("decibels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvex::bench

BENCHMARK_MAIN();
