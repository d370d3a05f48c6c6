#include "decoder/rap_format.h"

namespace kolvex {

int32_t readCompressedInt(Reader& in) {
  int b = in.readByte();
  if (b == kEndOfInput) return 0;  // nothing there: no items
  uint32_t value = static_cast<uint32_t>(b);
  // Each continuation byte counts whole, bit 7 included, less one, with the
  // weight k * 128. Unsigned arithmetic gives the modulo-2^32 wrap.
  for (uint32_t k = 1; b >= 0x80; ++k) {
    b = in.readByte();
    if (b == kEndOfInput) break;
    value += (static_cast<uint32_t>(b) - 1u) * k * 128u;
  }
  return static_cast<int32_t>(value);
}

bool readString(Reader& in, std::string_view* text) {
  std::span<const uint8_t> data = in.data();
  uint64_t start = in.tell();
  if (start >= data.size()) {
    *text = {};
    return !in.error();
  }
  const uint8_t* begin = data.data() + start;
  size_t length = data.size() - start;
  // The field ends at its first 0x00 or 0xFF byte, or at the end of input.
  const uint8_t* end = begin;
  const uint8_t* limit = begin + length;
  while (end < limit && *end != 0x00 && *end != 0xFF) ++end;
  *text = std::string_view(reinterpret_cast<const char*>(begin), end - begin);
  in.seek(start + (end - begin) + (end < limit ? 1 : 0));
  return !in.error();
}

}  // namespace kolvex
