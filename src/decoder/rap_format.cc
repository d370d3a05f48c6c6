#include "decoder/rap_format.h"

#include <bit>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/words.h"

namespace kolvex {

int32_t readLongCompressedInt(Reader& in, int first) {
  int b = first;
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

std::string_view readLongString(Reader& in, size_t clean) {
  std::span<const uint8_t> data = in.data();
  uint64_t start = in.tell();
  if (start >= data.size()) return {};
  const uint8_t* begin = data.data() + start;
  size_t length = data.size() - start;
  // The field ends at its first 0x00 or 0xFF byte, or at the end of input.
  // Eight bytes at a time while neither byte is among them: a 0xFF byte of
  // the word is a 0x00 byte of its complement. The lowest marked byte of the
  // first word with a mark is the field's end (marks above it may be false).
  const uint8_t* end = begin + (clean < length ? clean : length);
  const uint8_t* limit = begin + length;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the input has them.
  const __m128i zeros = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  while (limit - end >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
    __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, zeros), _mm_cmpeq_epi8(block, ones));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (mask != 0) {
      end += std::countr_zero(mask);
      in.seek(start + (end - begin) + 1);
      return std::string_view(reinterpret_cast<const char*>(begin), end - begin);
    }
    end += 16;
  }
#endif
  while (limit - end >= 8) {
    uint64_t v = words::load64(end);
    uint64_t marks = words::zeroBytes(v) | words::zeroBytes(~v);
    if (marks != 0) {
      end += words::firstMarked(marks);
      break;
    }
    end += 8;
  }
  if (limit - end < 8) {
    while (end < limit && *end != 0x00 && *end != 0xFF) ++end;
  }
  in.seek(start + (end - begin) + (end < limit ? 1 : 0));
  return std::string_view(reinterpret_cast<const char*>(begin), end - begin);
}

void skipEntryData(Reader& in, const EntryHead& head) {
  if (head.type == kArrayEntry || head.type == kArrayAppendEntry) {
    skipArrayBody(in);
    return;
  }
  if (head.type != kValueEntry) return;
  std::string_view text;
  switch (head.valueType) {
    case kValueString:
    case kValueText:
      readString(in, &text);
      break;
    case kValueFloat:
    case kValueInt:
      in.readU32();
      break;
    case kValueInt64:
      in.readI64();
      break;
    default:
      break;
  }
}

void skipArrayBody(Reader& in) {
  std::vector<int32_t> remaining{readCompressedInt(in)};
  while (!remaining.empty()) {
    if (remaining.back() <= 0 || in.atEnd()) {
      remaining.pop_back();
      continue;
    }
    --remaining.back();
    std::string_view text;
    switch (in.readCode()) {
      case kElementString:
      case kElementText:
        readString(in, &text);
        break;
      case kElementFloat:
      case kElementInt:
        in.readU32();
        break;
      case kElementInt64:
        in.readI64();
        break;
      case kElementArray:
        remaining.push_back(readCompressedInt(in));
        break;
      default:
        break;
    }
  }
}
}  // namespace kolvex
