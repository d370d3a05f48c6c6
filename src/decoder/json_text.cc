#include "decoder/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dictionaries/cp1252.h"

namespace kolvex {

namespace {

// What a byte of a string needs in JSON text. Every byte of 0x80 and above
// is one of a UTF-8 sequence or a Windows-1252 character, taken whole by
// appendUtf8FromMixed; no ASCII byte is part of either, so the runs between
// the ASCII bytes can be handed over as they are.
enum ByteClass : uint8_t {
  kPlain,    // printable ASCII, copied
  kEscaped,  // a control character, '"' or '\': an escape
  kHigh,     // 0x80 and above: converted
};

struct ByteClasses {
  ByteClass of[256];
  constexpr ByteClasses() : of() {
    for (int b = 0; b < 256; ++b) {
      of[b] = b < 0x20 || b == '"' || b == '\\' ? kEscaped : b < 0x80 ? kPlain : kHigh;
    }
  }
};

constexpr ByteClasses kClasses;

ByteClass classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

}  // namespace

size_t plainJsonLength(std::string_view bytes) {
  // Eight bytes at a time: a byte below 0x20, of 0x80 and above, '"' or '\\'
  // sets the top bit of its lane (the usual zero-byte tests, exact in the
  // lowest lane that matches, which is the one wanted).
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    uint64_t quote = w ^ (kOnes * '"');
    uint64_t backslash = w ^ (kOnes * '\\');
    uint64_t found = ((w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~w & kHigh;
    found |= w & kHigh;
    if (found != 0) {
      // Little-endian: the lowest set bit is the first byte that matched.
      return i + static_cast<size_t>(__builtin_ctzll(found) / 8);
    }
  }
  while (i < bytes.size() && classOf(bytes[i]) == kPlain) ++i;
  return i;
}

size_t formatJsonEscape(char c, char* buffer) {
  buffer[0] = '\\';
  char shortForm = 0;
  switch (c) {
    case '"':
      shortForm = '"';
      break;
    case '\\':
      shortForm = '\\';
      break;
    case '\b':
      shortForm = 'b';
      break;
    case '\f':
      shortForm = 'f';
      break;
    case '\n':
      shortForm = 'n';
      break;
    case '\r':
      shortForm = 'r';
      break;
    case '\t':
      shortForm = 't';
      break;
    default: {
      static const char kHex[] = "0123456789abcdef";
      auto b = static_cast<unsigned char>(c);
      const char escape[5] = {'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      std::memcpy(buffer + 1, escape, sizeof escape);
      return 6;
    }
  }
  buffer[1] = shortForm;
  return 2;
}

void appendJsonString(std::string_view bytes, std::string* out) {
  out->push_back('"');
  while (!bytes.empty()) {
    size_t plain = plainJsonLength(bytes);
    out->append(bytes.substr(0, plain));
    bytes.remove_prefix(plain);
    if (bytes.empty()) break;
    if (classOf(bytes[0]) == kEscaped) {
      char escape[6];
      out->append(escape, formatJsonEscape(bytes[0], escape));
      bytes.remove_prefix(1);
      continue;
    }
    size_t high = 1;
    while (high < bytes.size() && classOf(bytes[high]) == kHigh) ++high;
    appendUtf8FromMixed(bytes.substr(0, high), out);
    bytes.remove_prefix(high);
  }
  out->push_back('"');
}

bool isPlainJsonText(std::string_view bytes) { return plainJsonLength(bytes) == bytes.size(); }

size_t formatJsonFloat(float value, char* buffer) {
  if (!std::isfinite(value)) {
    std::memcpy(buffer, "null", 4);
    return 4;
  }
  // The shortest form that reads back as the same float, in plain or in
  // scientific notation, whichever is shorter ("1e+10", "0.001").
  std::to_chars_result result = std::to_chars(buffer, buffer + kJsonNumberRoom, value);
  size_t size = static_cast<size_t>(result.ptr - buffer);
  // An integral value comes without a point; JSON readers would take it for
  // an integer.
  bool marked = false;
  for (size_t i = 0; i < size; ++i) marked |= buffer[i] == '.' || buffer[i] == 'e';
  if (!marked) {
    buffer[size++] = '.';
    buffer[size++] = '0';
  }
  return size;
}

size_t formatJsonInt(int64_t value, char* buffer) {
  std::to_chars_result result = std::to_chars(buffer, buffer + kJsonNumberRoom, value);
  return static_cast<size_t>(result.ptr - buffer);
}

void appendJsonFloat(float value, std::string* out) {
  char buffer[kJsonNumberRoom];
  out->append(buffer, formatJsonFloat(value, buffer));
}

void appendJsonInt(int64_t value, std::string* out) {
  char buffer[kJsonNumberRoom];
  out->append(buffer, formatJsonInt(value, buffer));
}

}  // namespace kolvex
