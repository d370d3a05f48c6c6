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

void appendEscape(char c, std::string* out) {
  switch (c) {
    case '"':
      out->append("\\\"");
      return;
    case '\\':
      out->append("\\\\");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    default: {
      static const char kHex[] = "0123456789abcdef";
      unsigned char b = static_cast<unsigned char>(c);
      const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out->append(escape, sizeof escape);
    }
  }
}

}  // namespace

void appendJsonString(std::string_view bytes, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    ByteClass kind = classOf(bytes[i]);
    if (kind == kEscaped) {
      appendEscape(bytes[i], out);
      ++i;
      continue;
    }
    while (i < bytes.size() && classOf(bytes[i]) == kind) ++i;
    if (kind == kPlain) {
      out->append(bytes.substr(start, i - start));
    } else {
      appendUtf8FromMixed(bytes.substr(start, i - start), out);
    }
  }
  out->push_back('"');
}

bool isPlainJsonText(std::string_view bytes) {
  for (char c : bytes) {
    if (classOf(c) != kPlain) return false;
  }
  return true;
}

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
  if (std::memchr(buffer, '.', size) == nullptr && std::memchr(buffer, 'e', size) == nullptr) {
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
