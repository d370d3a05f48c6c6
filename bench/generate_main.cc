// Writes the benchmark inputs to files, for timing the whole tool:
//   kolvex_bench_generate config SIZE_MB PATH      a realistic config
//   kolvex_bench_generate values COUNT PATH        COUNT value entries
//   kolvex_bench_generate types SECTIONS PATH      a rapTypes.txt
//   kolvex_bench_generate comments FILLER PATH     a rapComments.txt
//   kolvex_bench_generate addon SIZE_MB DIR        DIR/addon.pbo: a config.bin
//       of SIZE_MB, 20 small Rap materials and 2 * SIZE_MB stored data files
//       of 1 MB; its Rap entries also as single files in DIR/rap/
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rap_generator.h"

namespace {

bool writeFile(const char* path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void putText(std::vector<uint8_t>* out, std::string_view text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

void putU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A PBO of stored entries behind a header extension with a prefix; the Rap
// entries are also written one by one into DIR/rap.
bool writeAddon(uint64_t megabytes, const std::string& dir) {
  struct Entry {
    std::string name;
    std::vector<uint8_t> data;
    bool rap;
  };
  std::vector<Entry> entries;
  entries.push_back({"config.bin", kolvex::bench::generateConfig(megabytes << 20), true});
  for (int i = 0; i < 20; ++i) {
    entries.push_back({"data\\materials\\m" + std::to_string(i) + ".rvmat",
                       kolvex::bench::generateConfig(16 << 10, 100 + i), true});
  }
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint64_t i = 0; i < 2 * megabytes; ++i) {
    std::vector<uint8_t> data(1 << 20);
    for (uint8_t& byte : data) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      byte = static_cast<uint8_t>(state >> 56);
    }
    entries.push_back({"data\\textures\\t" + std::to_string(i) + ".paa", std::move(data), false});
  }
  std::vector<uint8_t> pbo;
  putText(&pbo, "");
  putU32(&pbo, 0x56657273);
  for (int i = 0; i < 4; ++i) putU32(&pbo, 0);
  putText(&pbo, "prefix");
  putText(&pbo, "x\\bench");
  putText(&pbo, "");
  for (const Entry& entry : entries) {
    putText(&pbo, entry.name);
    putU32(&pbo, 0);
    putU32(&pbo, 0);
    putU32(&pbo, 0);
    putU32(&pbo, 0);
    putU32(&pbo, static_cast<uint32_t>(entry.data.size()));
  }
  putText(&pbo, "");
  for (int i = 0; i < 5; ++i) putU32(&pbo, 0);
  for (const Entry& entry : entries) pbo.insert(pbo.end(), entry.data.begin(), entry.data.end());
  pbo.push_back(0);
  pbo.resize(pbo.size() + 20, 0);
  std::error_code error;
  std::filesystem::create_directories(dir + "/rap", error);
  if (!writeFile((dir + "/addon.pbo").c_str(), pbo.data(), pbo.size())) return false;
  for (const Entry& entry : entries) {
    if (!entry.rap) continue;
    std::string name = entry.name.substr(entry.name.rfind('\\') + 1);
    if (!writeFile((dir + "/rap/" + name).c_str(), entry.data.data(), entry.data.size()))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s config|values|types|comments|addon NUMBER PATH\n", argv[0]);
    return 2;
  }
  std::string_view kind = argv[1];
  long long number = std::atoll(argv[2]);
  bool ok = false;
  if (kind == "config") {
    std::vector<uint8_t> bytes = kolvex::bench::generateConfig(static_cast<uint64_t>(number) << 20);
    ok = writeFile(argv[3], bytes.data(), bytes.size());
  } else if (kind == "values") {
    std::vector<uint8_t> bytes = kolvex::bench::generateValueEntries(static_cast<int32_t>(number));
    ok = writeFile(argv[3], bytes.data(), bytes.size());
  } else if (kind == "types") {
    std::string text = kolvex::bench::typeDictionaryText(static_cast<int>(number));
    ok = writeFile(argv[3], text.data(), text.size());
  } else if (kind == "comments") {
    std::string text = kolvex::bench::commentDictionaryText(static_cast<int>(number));
    ok = writeFile(argv[3], text.data(), text.size());
  } else if (kind == "addon") {
    ok = writeAddon(static_cast<uint64_t>(number), argv[3]);
  } else {
    std::fprintf(stderr, "unknown kind %s\n", argv[1]);
    return 2;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
