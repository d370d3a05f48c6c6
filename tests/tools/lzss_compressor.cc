#include "tools/lzss_compressor.h"

#include <cstddef>

namespace kolvex::test {

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kMinRun = 3;
constexpr size_t kMaxRun = 18;

// The byte at `position` of the output, blanks before its start.
uint8_t at(const std::vector<uint8_t>& data, long long position) {
  return position < 0 ? 0x20 : data[static_cast<size_t>(position)];
}

}  // namespace

std::vector<uint8_t> compressLzss(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t flagsAt = 0;
  int items = 8;
  uint32_t sum = 0;
  for (uint8_t byte : data) sum += byte;
  size_t pos = 0;
  while (pos < data.size()) {
    if (items == 8) {
      flagsAt = out.size();
      out.push_back(0);
      items = 0;
    }
    // The longest run, copied byte by byte as the expander does: it may
    // overlap the bytes it makes.
    size_t bestLength = 0;
    size_t bestOffset = 0;
    for (size_t offset = 1; offset < kWindow; ++offset) {
      size_t length = 0;
      while (length < kMaxRun && pos + length < data.size() &&
             at(data, static_cast<long long>(pos + length) - static_cast<long long>(offset)) ==
                 data[pos + length]) {
        ++length;
      }
      if (length > bestLength) {
        bestLength = length;
        bestOffset = offset;
      }
    }
    if (bestLength >= kMinRun) {
      out.push_back(static_cast<uint8_t>(bestOffset & 0xFF));
      out.push_back(static_cast<uint8_t>((bestOffset >> 4 & 0xF0) | (bestLength - kMinRun)));
      pos += bestLength;
    } else {
      out[flagsAt] |= static_cast<uint8_t>(1u << items);
      out.push_back(data[pos]);
      ++pos;
    }
    ++items;
  }
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  return out;
}

}  // namespace kolvex::test
