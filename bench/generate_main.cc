// Writes the benchmark inputs to files, for timing the whole tool:
//   kolvex_bench_generate config SIZE_MB PATH      a realistic config
//   kolvex_bench_generate values COUNT PATH        COUNT value entries
//   kolvex_bench_generate types SECTIONS PATH      a rapTypes.txt
//   kolvex_bench_generate comments FILLER PATH     a rapComments.txt
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s config|values|types|comments NUMBER PATH\n", argv[0]);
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
