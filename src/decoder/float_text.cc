// The float text of config values. It is our own formatter, not the C
// library's "%g": the text the tool has always written rounds twice (to 17
// significant digits, then to 6, each time up when the next digit is 5 or
// more), writes three-digit exponents, and spells infinities and NaNs the way
// the Microsoft C runtime did ("1.#INF", "-1.#IND", ...). Config files in
// circulation carry exactly these texts.
#include "decoder/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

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

// The six significant digits and the decimal exponent of `magnitude` (a
// positive finite float widened to a double), from its exact decimal
// expansion: 120 digits after the point lose nothing, since a float's has at
// most 112 significant digits. Slow, but exact for every value.
void exactSixDigits(double magnitude, char digits[6], int* exponent) {
  char exact[160];
  auto result =
      std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::scientific, 120);
  std::string all;
  all.reserve(128);
  const char* p = exact;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') all.push_back(*p);
  }
  // The exponent after the 'e': from_chars takes a '-' but no '+'.
  int e = 0;
  const char* at = p + 1;
  if (at < result.ptr && *at == '+') ++at;
  std::from_chars(at, result.ptr, e);

  roundDigits(&all, 17, &e);
  roundDigits(&all, 6, &e);
  all.resize(6, '0');
  std::memcpy(digits, all.data(), 6);
  *exponent = e;
}

// 10^-50 to 10^50, each written as a literal and so the double nearest to
// it: one multiplication brings any float's first digit to the 10^5 place.
constexpr double kPowersOfTen[101] = {
    1e-50, 1e-49, 1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38,
    1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25,
    1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12,
    1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,
    1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
    1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,
    1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50};

// The same digits as exactSixDigits, in double arithmetic, for all but the
// values that lie too close to a rounding boundary; false for those.
// `binaryExponent` is floor(log2(magnitude)).
//
// Scaled so that its first digit stands in the 10^5 place, the value is
// x = n + f (100000 <= n < 1000000, 0 <= f < 1). Rounding to 17 digits (the
// 11th decimal of x, up from a 5 in the 12th) and then to 6 gives n + 1
// exactly when f >= 0.5 - 0.5e-11, and n otherwise, a carry to 1000000
// raising the exponent. The scaled value below is off by at most two
// roundings (the power of ten's and the product's), under 2.3e-10 for
// x < 10^6: so the result is certain whenever f is further than kMargin
// from that threshold. Near an integer the error cannot change it either:
// just above n gives n, just below n gives n - 1 + 1; and a value whose
// first digit the estimate misplaces by one (x near 10^5 or 10^6) lands on
// the same digits and exponent.
bool fastSixDigits(double magnitude, int binaryExponent, char digits[6], int* exponent) {
  constexpr double kRoundUpFrom = 0.5 - 0.5e-11;
  constexpr double kMargin = 1e-8;
  // floor(log10(magnitude)) is this estimate or one more: 78913 / 2^18 is
  // log10(2) to within 1e-7, which is exact enough for |binaryExponent| < 1000.
  int e10 = (binaryExponent * 78913) >> 18;
  if (5 - e10 < -50 || 5 - e10 > 50) return false;
  double scaled = magnitude * kPowersOfTen[50 + 5 - e10];
  if (scaled >= 1e6) {
    ++e10;
    if (5 - e10 < -50) return false;
    scaled = magnitude * kPowersOfTen[50 + 5 - e10];
  }
  if (!(scaled >= 1e5 && scaled < 1e6)) return false;
  double whole = static_cast<double>(static_cast<uint32_t>(scaled));
  double fraction = scaled - whole;
  if (std::fabs(fraction - kRoundUpFrom) < kMargin) return false;
  uint32_t n = static_cast<uint32_t>(whole);
  if (fraction >= kRoundUpFrom) ++n;
  if (n == 1000000) {
    n = 100000;
    ++e10;
  }
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  *exponent = e10;
  return true;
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

  // Whole numbers of up to six digits are common and need no rounding:
  // their digits, and the integral mark.
  double wide = static_cast<double>(value);
  if (std::fabs(wide) < 1e6 && wide == std::trunc(wide)) {
    auto [end, ec] = std::to_chars(out, out + kMaxFloatText, static_cast<int32_t>(wide));
    (void)ec;
    end[0] = '.';
    end[1] = '0';
    return static_cast<size_t>(end - out) + 2;
  }

  double magnitude = std::fabs(static_cast<double>(value));
  char digits[6];
  int exponent = 0;
  // The float's own exponent field; subnormals (field 0) take the slow way.
  int field = static_cast<int>((bits >> 23) & 0xFF);
  if (field == 0 || !fastSixDigits(magnitude, field - 127, digits, &exponent)) {
    exactSixDigits(magnitude, digits, &exponent);
  }

  size_t n = 0;
  if (negative) out[n++] = '-';
  // The digits from `from` on, after a decimal point, without trailing zeros.
  auto appendFraction = [&](int from) {
    int last = 5;
    while (last >= from && digits[last] == '0') --last;
    if (last < from) return;
    out[n++] = '.';
    for (int i = from; i <= last; ++i) out[n++] = digits[i];
  };
  if (exponent < -4 || exponent >= 6) {
    out[n++] = digits[0];
    appendFraction(1);
    out[n++] = 'e';
    out[n++] = exponent < 0 ? '-' : '+';
    int e = exponent < 0 ? -exponent : exponent;
    out[n++] = static_cast<char>('0' + e / 100);
    out[n++] = static_cast<char>('0' + e / 10 % 10);
    out[n++] = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) out[n++] = digits[i];
    appendFraction(whole);
  } else {
    out[n++] = '0';
    // 0.000ddd: -exponent - 1 zeros, then the digits without trailing zeros.
    int last = 5;
    while (digits[last] == '0') --last;
    out[n++] = '.';
    for (int i = 0; i < -exponent - 1; ++i) out[n++] = '0';
    for (int i = 0; i <= last; ++i) out[n++] = digits[i];
  }
  // The integral mark goes by the value, not the text: also after an
  // exponent, and only within the int32 range.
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
