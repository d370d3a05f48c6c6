// The tests' own PBO reader, written apart from the tool's, strict about
// the layout a packed PBO must have so that other tools read it: the
// header extension first, entries with their five numbers, the end
// marker, the data exactly as long as the headers say, then a 0 byte and
// 20 bytes of SHA-1, and nothing after them.
#ifndef KOLVEX_TESTS_TOOLS_PBO_READER_H_
#define KOLVEX_TESTS_TOOLS_PBO_READER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kolvex::test {

struct ReadPboEntry {
  std::string name;
  uint32_t packingMethod = 0;
  uint32_t originalSize = 0;
  uint32_t reserved = 0;
  uint32_t timeStamp = 0;
  std::vector<uint8_t> data;
};

struct ReadPbo {
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<ReadPboEntry> entries;
  /// How many bytes come before the trailer (what its SHA-1 covers).
  size_t trailerOffset = 0;
  /// The trailer's 20 bytes, as lower-case hex (sha1sum's form).
  std::string digestHex;
};

/// Reads `bytes` as a PBO in the strict layout above. False, with the
/// reason in `error`, at the first thing that breaks it.
bool readStrictPbo(const std::vector<uint8_t>& bytes, ReadPbo* pbo, std::string* error);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_PBO_READER_H_
