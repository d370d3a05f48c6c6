// The float text of config values. It is our own formatter, not the C
// library's "%g": the text the tool has always written rounds twice (to 17
// significant digits, then to 6, each time up when the next digit is 5 or
// more), writes three-digit exponents, and spells infinities and NaNs the way
// the Microsoft C runtime did ("1.#INF", "-1.#IND", ...). Config files in
// circulation carry exactly these texts.
#include <charconv>
#include <cmath>
#include <cstring>

#include "decoder/body_writer.h"

namespace kolvex {

namespace {

constexpr size_t kMaxFloatText = 32;

// Rounds the decimal digits in `digits` (a string of '0'-'9') to `keep`
// digits, up when the next digit is 5 or more. A carry out of the first digit
// makes the string "1000..." and raises `exponent`.
void roundDigits(std::string* digits, size_t keep, int* exponent) {
  if (digits->size() <= keep) return;
  bool up = (*digits)[keep] >= '5';
  digits->resize(keep);
  if (!up) return;
  for (size_t i = keep; i-- > 0;) {
    if ((*digits)[i] != '9') {
      ++(*digits)[i];
      return;
    }
    (*digits)[i] = '0';
  }
  digits->insert(digits->begin(), '1');
  digits->pop_back();
  ++*exponent;
}

size_t formatFloat(float value, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = (bits >> 31) != 0;
  auto literal = [&](const char* text) {
    size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
  };
  if (std::isnan(value)) {
    if (!negative) return literal("1.#QNAN");
    return literal(bits == 0xFFC00000u ? "-1.#IND" : "-1.#QNAN");
  }
  if (std::isinf(value)) return literal(negative ? "-1.#INF" : "1.#INF");
  if (value == 0.0f) return literal("0.0");

  // The exact decimal expansion of the widened value: a float's has at most
  // 112 significant digits, so 120 digits after the point lose nothing.
  double magnitude = std::fabs(static_cast<double>(value));
  char exact[160];
  auto result = std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::scientific,
                              120);
  std::string digits;
  digits.reserve(128);
  const char* p = exact;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  // The exponent after the 'e': from_chars takes a '-' but no '+'.
  int exponent = 0;
  const char* e = p + 1;
  if (e < result.ptr && *e == '+') ++e;
  std::from_chars(e, result.ptr, exponent);

  roundDigits(&digits, 17, &exponent);
  roundDigits(&digits, 6, &exponent);
  digits.resize(6, '0');

  size_t n = 0;
  if (negative) out[n++] = '-';
  auto appendFraction = [&](std::string_view fraction) {
    size_t last = fraction.find_last_not_of('0');
    if (last == std::string_view::npos) return;
    out[n++] = '.';
    for (size_t i = 0; i <= last; ++i) out[n++] = fraction[i];
  };
  if (exponent < -4 || exponent >= 6) {
    out[n++] = digits[0];
    appendFraction(std::string_view(digits).substr(1));
    out[n++] = 'e';
    out[n++] = exponent < 0 ? '-' : '+';
    int e = exponent < 0 ? -exponent : exponent;
    out[n++] = static_cast<char>('0' + e / 100);
    out[n++] = static_cast<char>('0' + e / 10 % 10);
    out[n++] = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    size_t whole = static_cast<size_t>(exponent) + 1;
    for (size_t i = 0; i < whole; ++i) out[n++] = digits[i];
    appendFraction(std::string_view(digits).substr(whole));
  } else {
    out[n++] = '0';
    std::string fraction(static_cast<size_t>(-exponent - 1), '0');
    fraction += digits;
    appendFraction(fraction);
  }
  // The integral mark goes by the value, not the text: also after an
  // exponent, and only within the int32 range.
  double wide = static_cast<double>(value);
  if (wide == std::trunc(wide) && wide >= -2147483648.0 && wide <= 2147483647.0) {
    out[n++] = '.';
    out[n++] = '0';
  }
  return n;
}

}  // namespace

void writeFloatText(TextWriter& out, float value) {
  char text[kMaxFloatText];
  out.write(std::string_view(text, formatFloat(value, text)));
}

std::string floatText(float value) {
  char text[kMaxFloatText];
  return std::string(text, formatFloat(value, text));
}

namespace {

// The decibel level of `value` when it is written as one ("db%d"), else
// false. The level is truncated, not rounded: a level just short of an
// integer stays a plain float.
bool decibelLevel(float value, int32_t* level) {
  if (!(value > 0.0f) || std::isinf(value)) return false;
  double d = 20.0 * std::log10(static_cast<double>(value));
  if (!std::isfinite(d)) return false;
  int32_t b = static_cast<int32_t>(d);
  if (!(b - 0.01 < d && d < b + 0.01)) return false;
  *level = b;
  return true;
}

}  // namespace

void writeDecibelText(TextWriter& out, float value) {
  int32_t level;
  if (decibelLevel(value, &level)) {
    out.write("db");
    out.writeInt(level);
  } else {
    writeFloatText(out, value);
  }
}

std::string decibelText(float value) {
  int32_t level;
  if (decibelLevel(value, &level)) return "db" + std::to_string(level);
  return floatText(value);
}

}  // namespace kolvex
