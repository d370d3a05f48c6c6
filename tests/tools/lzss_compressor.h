// An LZSS compressor for tests and fuzzer seeds, written from the format
// (see src/archive/lzss.h): greedy longest matches in the 4,096-byte
// window, the blanks before the start included, then the 4-byte sum.
// Slow (it searches the whole window at each byte); meant for small data.
#ifndef KOLVEX_TESTS_TOOLS_LZSS_COMPRESSOR_H_
#define KOLVEX_TESTS_TOOLS_LZSS_COMPRESSOR_H_

#include <cstdint>
#include <vector>

namespace kolvex::test {

/// The compressed form of `data`, the sum of its bytes after it.
std::vector<uint8_t> compressLzss(const std::vector<uint8_t>& data);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_LZSS_COMPRESSOR_H_
