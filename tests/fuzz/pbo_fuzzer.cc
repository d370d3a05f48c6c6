// libFuzzer target: reads arbitrary bytes as a PBO, entirely in memory,
// expands every LZSS-compressed entry and decodes every ArmA Rap entry,
// stored or expanded, through decodeFile, as the unpacking does (the files
// themselves are not written).
//
// Input layout: the first byte holds the decode options (bit 0 separate
// root classes, bit 1 no automatic comments); the remaining bytes are the
// PBO.
//
// Besides the sanitizers, the reader must keep these promises, whose breach
// aborts as a finding:
//   - no more records than the file has room for (21 bytes a header);
//   - every name and every data span lies inside the input, and the data
//     follow one another from the end of the header list on;
//   - an entry is marked as cut exactly when its data do not fit;
//   - an entry name that is accepted has only plain components;
//   - an expansion never makes more than the original size, nor more than
//     the data can describe (18 bytes for every 2 bytes of data).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "decoder/decode_driver.h"
#include "tools/memory_host.h"
#include "archive/lzss.h"
#include "archive/pbo_format.h"
#include "frontend/input_kind.h"
#include "frontend/unpack_mode.h"

namespace {

void require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "pbo_fuzzer: broken promise: %s\n", promise);
  std::abort();
}

bool inside(const void* p, size_t size, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return size == 0 || (b >= begin && b + size <= end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kolvex::DecodeOptions options =
      data[0] & (kolvex::kSeparateRootClasses | kolvex::kNoAutoComments);
  std::vector<uint8_t> file(data + 1, data + size);
  const uint8_t* begin = file.data();
  const uint8_t* end = begin + file.size();

  kolvex::PboArchive archive;
  bool ok = kolvex::readPbo(file, &archive);
  require(archive.entries.size() * 21 <= file.size(), "at most one record per 21 bytes");
  require(archive.properties.size() * 2 <= file.size(), "at most one property per 2 bytes");
  for (const auto& [key, value] : archive.properties) {
    require(inside(key.data(), key.size(), begin, end) &&
                inside(value.data(), value.size(), begin, end),
            "properties lie inside the input");
  }
  if (!ok) return 0;
  require(archive.dataStart <= file.size(), "the data start inside the input");
  uint64_t offset = archive.dataStart;
  std::vector<std::string_view> components;
  for (const kolvex::PboEntry& entry : archive.entries) {
    require(inside(entry.name.data(), entry.name.size(), begin, end), "names lie inside the input");
    require(entry.dataOffset == offset, "data follow one another");
    offset += entry.dataSize;
    require(entry.inFile == (offset <= file.size()), "cut exactly when the data do not fit");
    if (entry.inFile) {
      require(entry.data.size() == entry.dataSize &&
                  inside(entry.data.data(), entry.data.size(), begin, end),
              "data lie inside the input");
    } else {
      require(entry.data.empty(), "a cut entry has no data");
    }
    if (kolvex::splitEntryName(entry.name, &components)) {
      for (std::string_view part : components) {
        require(!part.empty() && part != "." && part != ".." &&
                    part.find_first_of("/\\:") == std::string_view::npos,
                "accepted names have plain components");
      }
    }
    if (!entry.inFile) continue;
    std::vector<uint8_t> bytes;
    if (entry.packingMethod == kolvex::kPboCompressed) {
      bool expanded = kolvex::expandLzss(entry.data, entry.originalSize, &bytes);
      require(bytes.size() <= entry.originalSize, "no expansion past the original size");
      require(bytes.size() <= 9 * static_cast<uint64_t>(entry.data.size()) + 18,
              "an expansion bounded by its data");
      if (!expanded) continue;
    } else if (entry.packingMethod == kolvex::kPboStored) {
      bytes.assign(entry.data.begin(), entry.data.end());
    } else {
      continue;
    }
    if (kolvex::rapForm(bytes) == kolvex::RapForm::kArma) {
      kolvex::MemoryHost host;
      host.inputs["entry.bin"] = std::move(bytes);
      kolvex::DecodeLimits limits;
      limits.outputFloor = 1u << 20;
      limits.workerThreads = 0;
      kolvex::OutputNaming naming{"entry.sqm", "dir/entry.sqm"};
      // A damaged body fails the decode, but its output is still written.
      kolvex::DecodeReport report;
      kolvex::decodeFile("entry.bin", options, host, limits, &report, &naming);
      require(report.outputWritten, "an ArmA entry decodes into its output");
    }
  }
  return 0;
}
