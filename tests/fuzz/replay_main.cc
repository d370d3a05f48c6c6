// Replays inputs through the decode fuzzer's entry without libFuzzer, so
// that every build runs the seed corpus and every past finding under the
// tests (and under the sanitizers in the asan build).
//
//   kolvex_fuzz_replay DIR_OR_FILE...
//
// Directories are read one level deep, in name order; names starting with
// "." or "README" are skipped. Fails when no input was found, so that a
// wrong path does not pass silently.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Named first, so that a crash shows which input caused it.
  std::printf("%s\n", path.string().c_str());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg = argv[i];
    std::error_code error;
    if (!std::filesystem::is_directory(arg, error)) {
      if (replayFile(arg)) ++replayed; else ok = false;
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(arg, error)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(".", 0) == 0 || name.rfind("README", 0) == 0) continue;
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      if (replayFile(file)) ++replayed; else ok = false;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return ok && replayed > 0 ? 0 : 1;
}
