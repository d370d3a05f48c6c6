// Bytes read as 64-bit words, whatever the machine's byte order, and the
// bit tricks that find a byte within a word. The scanners of the input
// (strings, line ends) and the name hashes work eight bytes at a time
// through these.
#ifndef KOLVEX_PLATFORM_WORDS_H_
#define KOLVEX_PLATFORM_WORDS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kolvex::words {

/// 0x01 and 0x80 in every byte.
inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

/// The 8 bytes at `p` with the first in the lowest bits (a single load
/// where the machine is little-endian).
inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((v >> (8 * i)) & 0xFF) << (56 - 8 * i);
    v = swapped;
  }
  return v;
}
inline uint64_t load64(const uint8_t* p) { return load64(reinterpret_cast<const char*>(p)); }

/// The 4 bytes at `p` with the first in the lowest bits.
inline uint32_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
  return v;
}

/// The first min(size, 8) bytes at `p` as one word, first byte lowest, the
/// rest zero. Short tails are put together from fixed-size loads, which the
/// compiler keeps in registers (a copy of variable length goes through
/// memory and stalls).
inline uint64_t loadPartial(const char* p, size_t size) {
  if (size >= 8) return load64(p);
  if (size >= 4) {
    // Two overlapping four-byte loads; the overlap holds the same bytes.
    return load32(p) | (uint64_t{load32(p + size - 4)} << ((size - 4) * 8));
  }
  uint64_t word = 0;
  for (size_t i = 0; i < size; ++i) word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return word;
}

/// 0x80 in the bytes of `v` that are 0x00. The lowest marked byte is the
/// first zero byte; marks above it may be false (a borrow), never below.
inline uint64_t zeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

/// The position of the lowest marked byte of `marks` (not 0).
inline size_t firstMarked(uint64_t marks) {
  return static_cast<size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace kolvex::words

#endif  // KOLVEX_PLATFORM_WORDS_H_
