#include "decoder/line_ends.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/words.h"

namespace kolvex {

namespace {

constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;

}  // namespace

char* convertLineEnds(const char* p, size_t size, char* out, bool* lastWasCr) {
  const char* end = p + size;
  bool cr = *lastWasCr;
#if defined(__SSE2__)
  // Sixteen bytes at a time, all the LFs of a block handled in one pass.
  // Pieces are moved in whole 16-byte loads and stores: while 32 bytes are
  // left, a load from anywhere in the block stays within the input, and a
  // store past the text's end stays within the room the caller gives.
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  while (end - p >= 32) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeeds)));
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      out += 16;
      p += 16;
      cr = p[-1] == '\r';
      continue;
    }
    const char* from = p;
    do {
      const char* lineFeed = p + std::countr_zero(mask);
      mask &= mask - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
      out += lineFeed - from;
      bool crBefore = lineFeed > p ? lineFeed[-1] == '\r' : cr;
      if (!crBefore) *out++ = '\r';
      *out++ = '\n';
      from = lineFeed + 1;
    } while (mask != 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    out += p + 16 - from;
    p += 16;
    cr = p[-1] == '\r';
  }
#endif
  while (end - p >= 8) {
    // The word is copied whole; when it holds an LF, only the bytes before
    // the first one count, and the LF is written after its CR.
    uint64_t v = words::load64(p);
    std::memcpy(out, p, 8);
    uint64_t x = v ^ kLineFeeds;  // a 0x00 byte where v has an LF
    uint64_t lineFeeds = words::zeroBytes(x);
    if (lineFeeds == 0) {
      out += 8;
      p += 8;
      cr = p[-1] == '\r';
      continue;
    }
    // The lowest marked byte is the first LF; marks above it may be false,
    // so the rest of the word is looked at again.
    size_t at = words::firstMarked(lineFeeds);
    bool crBefore = at > 0 ? p[at - 1] == '\r' : cr;
    out += at;
    if (!crBefore) *out++ = '\r';
    *out++ = '\n';
    p += at + 1;
    cr = false;
  }
  for (; p < end; ++p) {
    if (*p == '\n' && !cr) *out++ = '\r';
    *out++ = *p;
    cr = *p == '\r';
  }
  *lastWasCr = cr;
  return out;
}

}  // namespace kolvex
