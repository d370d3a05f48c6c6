#include "dictionaries/cp1252.h"

#include <cstdint>

namespace kolvex {

namespace {

// Code points of bytes 0x80-0x9F in Windows-1252. The five bytes the code
// page leaves undefined map to the C1 control of the same number, as the
// Windows tables do, so that they survive a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Latin Extended-A, U+0100 to U+017F, as the Windows conversion writes it
// in Windows-1252: the letters the code page has (Œ, Š, Ÿ, Ž, ...) as
// themselves, the others as their base letter (Đ as Ð, the stroked letters
// without the stroke), "?" for the few without one (Ĳ, ĸ, Ŀ, ŉ, Ŋ, ſ).
// This is the range of the Central European letters a comment is likely to
// hold; outside it only the blanks below get a stand-in.
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDd\xD0"
    "dEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKk?LlLlLl??LlNnNnNn???"
    "OoOoOo\x8C\x9CRrRrRrSsSsSs\x8A\x9ATtTtTtUuUuUuUuUuUuWwYy\x9FZzZz\x8E\x9E?";
static_assert(sizeof kLatinExtendedA == 0x80 + 1);

void appendCp1252(char32_t codePoint, std::string* out) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    out->push_back(static_cast<char>(codePoint));
    return;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == codePoint) {
      out->push_back(static_cast<char>(0x80 + i));
      return;
    }
  }
  if (codePoint >= 0x100 && codePoint < 0x180) {
    out->push_back(kLatinExtendedA[codePoint - 0x100]);
    return;
  }
  // The typographic spaces and hyphens become the plain ones. The real call
  // trims before it converts and so keeps such a space at either end of a
  // name or value; converting first, this reader trims it there.
  if ((codePoint >= 0x2000 && codePoint <= 0x2006) || codePoint == 0x3000) {
    out->push_back(' ');
    return;
  }
  if (codePoint == 0x2010 || codePoint == 0x2011) {
    out->push_back('-');
    return;
  }
  // The A functions hand out the system's default character for what the
  // code page cannot show; one per UTF-16 unit, as the conversion counts.
  out->push_back('?');
  if (codePoint > 0xFFFF) out->push_back('?');
}

// UTF-8 decoded as the Windows conversion does it: a lead byte says how
// many continuation bytes follow; they are taken one by one while each is a
// continuation byte and the value so far can still be valid (not overlong,
// not a surrogate, not past U+10FFFF). A sequence that fails becomes one
// replacement character ("?" in Windows-1252) for the bytes taken so far, and
// decoding goes on with the next byte. A lead byte without room for its
// sequence before the end takes the rest of the text into one replacement.
std::string utf8ToCp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char lead = static_cast<unsigned char>(in[i++]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      continue;
    }
    size_t trailing = lead >= 0xC2 && lead <= 0xDF   ? 1
                      : lead >= 0xE0 && lead <= 0xEF ? 2
                      : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                     : 0;
    if (trailing == 0) {
      appendCp1252(U'\uFFFD', &out);
      continue;
    }
    if (trailing > in.size() - i) {
      // A sequence cut off by the end of the text takes what is left.
      appendCp1252(U'\uFFFD', &out);
      break;
    }
    char32_t value = lead & (0x7F >> (trailing + 1));
    // Takes one continuation byte into `value`; false when the next byte is
    // none.
    auto take = [&] {
      if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return false;
      value = (value << 6) | (static_cast<unsigned char>(in[i++]) & 0x3F);
      return true;
    };
    bool valid = true;
    // The value so far, checked after each byte: at least U+10000 and below
    // U+110000 after two bytes of four ...
    if (trailing == 3) valid = take() && value >= 0x10 && value < 0x110;
    // ... at least U+0800 and no surrogate after two bytes of three ...
    if (valid && trailing >= 2) {
      valid = take() && value >= 0x20 && !(value >= 0x360 && value < 0x380);
    }
    // ... and at least U+0080 when complete.
    if (valid) valid = take() && value >= 0x80;
    appendCp1252(valid ? value : U'\uFFFD', &out);
  }
  return out;
}

std::string utf16ToCp1252(std::string_view in, bool bigEndian) {
  std::string out;
  out.reserve(in.size() / 2);
  auto unitAt = [&](size_t i) -> char16_t {
    unsigned char a = static_cast<unsigned char>(in[i]);
    unsigned char b = static_cast<unsigned char>(in[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  // A trailing odd byte is no character and is dropped.
  for (size_t i = 0; i + 1 < in.size(); i += 2) appendCp1252(unitAt(i), &out);
  return out;
}

}  // namespace

bool startsWithByteOrderMark(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
         bytes.starts_with("\xFE\xFF");
}

std::string toCp1252(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8ToCp1252(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return utf16ToCp1252(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return utf16ToCp1252(bytes.substr(2), true);
  return std::string(bytes);
}

namespace {

void appendUtf8CodePoint(char32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    // Windows-1252 reaches no further than U+2122.
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

char32_t cp1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

}  // namespace

size_t utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  size_t length;
  // The second byte's range rules out overlong forms (E0, F0), surrogates
  // (ED) and code points past U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t length = utf8SequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

void appendUtf8FromCp1252(std::string_view bytes, std::string* out) {
  for (char c : bytes) appendUtf8CodePoint(cp1252CodePoint(static_cast<unsigned char>(c)), out);
}

void appendUtf8FromMixed(std::string_view bytes, std::string* out) {
  size_t plain = 0;  // start of the run of bytes taken as they are
  size_t i = 0;
  while (i < bytes.size()) {
    size_t length = utf8SequenceLength(bytes.substr(i));
    if (length != 0) {
      i += length;
      continue;
    }
    out->append(bytes.substr(plain, i - plain));
    appendUtf8CodePoint(cp1252CodePoint(static_cast<unsigned char>(bytes[i])), out);
    plain = ++i;
  }
  out->append(bytes.substr(plain));
}

}  // namespace kolvex
