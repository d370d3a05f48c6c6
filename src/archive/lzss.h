// The LZSS compression of PBO entries (packing method "Cprs").
//
// The data are groups of a flag byte and up to eight items. Bit 0 of the
// flag byte tells the first item, bit 1 the second, and so on: a set bit is
// a literal byte, copied to the output; a clear bit is a 2-byte pointer
// into the last 4,096 bytes of output:
//
//   byte 0   the low 8 bits of the offset
//   byte 1   the high 4 bits of the offset, then the run length less 3
//            (high nibble: offset bits 8-11; low nibble: length - 3)
//
// The run starts `offset` bytes back from the current output position and
// is copied byte by byte, so a run may overlap the bytes it writes (offset
// 1, length 18 repeats the last byte 18 times). Positions before the start
// of the output read as blanks (0x20). The output has the original size
// the entry's header gives; right after the item that completes it come 4
// bytes (little-endian) holding the sum of all output bytes, modulo 2^32.
//
// The expander is bounded whatever the bytes say: it never writes past the
// original size (a run that would is cut there), never reads past the
// data, and keeps only its 4,096-byte window, so an entry is expanded in
// pieces as it is read.
#ifndef KOLVEX_ARCHIVE_LZSS_H_
#define KOLVEX_ARCHIVE_LZSS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kolvex {

/// The window a pointer reaches back into.
inline constexpr size_t kLzssWindow = 4096;

/// Expands one entry's compressed data, fed in pieces of any size.
class LzssExpander {
 public:
  /// Receives the expanded bytes in order; returns false to stop.
  using Sink = std::function<bool(std::span<const uint8_t>)>;

  LzssExpander(uint64_t originalSize, Sink sink);

  /// Takes the next piece of the data. False when the sink refused its
  /// bytes; the expansion is then over.
  bool feed(std::span<const uint8_t> piece);

  /// After the last piece: hands the sink what is left and returns true
  /// when the data expanded to exactly the original size and the sum after
  /// them matched. Bytes after the sum are not looked at.
  bool finish();

  /// Output bytes produced so far.
  uint64_t produced() const { return produced_; }

 private:
  enum class Step { kFlags, kItem, kPointerHigh, kSum, kDone, kStopped };

  void put(uint8_t byte);
  bool flush();
  void copyRun(uint32_t offset, uint32_t length);

  uint64_t originalSize_;
  Sink sink_;
  Step step_;
  uint8_t flags_ = 0;
  int itemsLeft_ = 0;
  uint8_t pointerLow_ = 0;
  bool damaged_ = false;
  uint64_t produced_ = 0;
  uint32_t sum_ = 0;
  uint32_t storedSum_ = 0;
  int sumBytes_ = 0;
  std::array<uint8_t, kLzssWindow> window_;
  std::vector<uint8_t> pending_;
};

/// Expands the whole compressed `data` of an entry of `originalSize`
/// bytes into `output`. False when the data are damaged (see finish()).
bool expandLzss(std::span<const uint8_t> data, uint64_t originalSize, std::vector<uint8_t>* output);

/// The 4-byte sum that follows LZSS data: the output's bytes added up.
uint32_t lzssSum(std::span<const uint8_t> output);

}  // namespace kolvex

#endif  // KOLVEX_ARCHIVE_LZSS_H_
