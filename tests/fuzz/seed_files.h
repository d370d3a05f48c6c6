// The seed files of a fuzzer's corpus: one byte of option flags, then the
// input itself, as the fuzzers read them.
#ifndef KOLVEX_TESTS_FUZZ_SEED_FILES_H_
#define KOLVEX_TESTS_FUZZ_SEED_FILES_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kolvex::test {

struct Seed {
  std::string name;
  uint8_t options;
  std::vector<uint8_t> file;
};

/// The main of a seed generator: writes each seed to OUTPUT_DIR (the one
/// argument) as NAME plus `extension`. Returns the exit code.
inline int writeSeedFiles(int argc, char** argv, const std::vector<Seed>& seeds,
                          const char* extension) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const Seed& seed : seeds) {
    std::ofstream out(dir / (seed.name + extension), std::ios::binary);
    out.put(static_cast<char>(seed.options));
    out.write(reinterpret_cast<const char*>(seed.file.data()),
              static_cast<std::streamsize>(seed.file.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_FUZZ_SEED_FILES_H_
