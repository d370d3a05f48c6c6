// The float text of config values. It is our own formatter, not the C
// library's "%g": the text the tool has always written rounds twice (to 17
// significant digits, then to 6, each time up when the next digit is 5 or
// more), writes three-digit exponents, and spells infinities and NaNs the way
// the Microsoft C runtime did ("1.#INF", "-1.#IND", ...). Config files in
// circulation carry exactly these texts.
#include "decoder/float_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/compiler.h"

namespace kolvex {

namespace {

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

// 10^0 to 10^19, every power of ten a uint64_t holds.
constexpr uint64_t kTens[20] = {1ull,
                                10ull,
                                100ull,
                                1000ull,
                                10000ull,
                                100000ull,
                                1000000ull,
                                10000000ull,
                                100000000ull,
                                1000000000ull,
                                10000000000ull,
                                100000000000ull,
                                1000000000000ull,
                                10000000000000ull,
                                100000000000000ull,
                                1000000000000000ull,
                                10000000000000000ull,
                                100000000000000000ull,
                                1000000000000000000ull,
                                10000000000000000000ull};

// Where a value of the form n + rest / unit (0 <= rest < unit) starts to
// round up to n + 1. Rounding to 17 significant digits and then to 6, with
// n the six leading digits, gives n + 1 exactly when rest / unit >=
// 0.5 - 0.5e-11 (the 11 digits after n, rounded at the 12th, come to
// 50000000000 or more; a carry out of them gives n + 1 too), so the first
// `rest` that does is ceil(unit / 2 - unit / (2 * 10^11)): for
// an even unit that is unit / 2 minus the whole part of unit / (2 * 10^11),
// and for the unit 1 (no fraction at all) it is 1, which no rest reaches.
constexpr uint64_t roundsUpFrom(uint64_t unit) { return (unit + 1) / 2 - unit / 200000000000ull; }

// The same for the units 2^0 to 2^63.
constexpr auto kUpFromBinary = [] {
  struct Table {
    uint64_t at[64];
  } table{};
  for (int s = 0; s < 64; ++s) table.at[s] = roundsUpFrom(1ull << s);
  return table;
}();

// The six leading digits n (100000 <= n < 1000000) after both roundings, and
// the decimal exponent of the first.
struct SixDigits {
  uint32_t n;
  int exponent;
};

// floor(log10(2^binary)): 78913 / 2^18 is log10(2) to within 1e-7, exact
// enough for |binary| < 1000. A float of that binary exponent has this
// decimal exponent or one more.
constexpr int decadeOfOctave(int binary) { return (binary * 78913) >> 18; }

// For the binary exponents -23 to 63: the smallest 24-bit significand M
// with M * 2^(binary - 23) >= 10^(decadeOfOctave(binary) + 1), the first
// float of the octave in the next decade; 2^24 when the octave holds no
// power of ten.
constexpr auto kNextDecadeFrom = [] {
  struct Table {
    uint64_t at[87];
  } table{};
  for (int binary = -23; binary <= 63; ++binary) {
    int power = decadeOfOctave(binary) + 1;
    uint64_t from;
    if (power < 0) {
      // M >= 2^(23 - binary) / 10^-power
      uint64_t ten = kTens[-power];
      from = ((1ull << (23 - binary)) + ten - 1) / ten;
    } else if (binary < 23) {
      from = kTens[power] << (23 - binary);
    } else {
      uint64_t unit = 1ull << (binary - 23);
      from = (kTens[power] + unit - 1) / unit;
    }
    table.at[binary + 23] = from < (1ull << 24) ? from : 1ull << 24;
  }
  return table;
}();

// Decides the six digits exactly in 64-bit integers for the floats whose
// binary exponent `binary` (floor(log2)) lies in [-23, 63], which is every
// value from about 1.2e-7 to 1.8e19; false for the others. `significand` is
// the 24-bit integer with magnitude = significand * 2^(binary - 23).
bool integerSixDigits(uint64_t significand, int binary, SixDigits* six) {
  if (binary < -23 || binary > 63) return false;
  int exponent = decadeOfOctave(binary) + (significand >= kNextDecadeFrom.at[binary + 23] ? 1 : 0);
  uint64_t n;
  bool up;
  if (binary <= 18) {
    // Below 2^19: scaled = significand * 10^(5 - exponent) / 2^shift, where
    // the product stays below 2^24 * 10^12 < 2^64 and the shift is at least 5.
    int shift = 23 - binary;
    uint64_t scaled = significand * kTens[5 - exponent];
    n = scaled >> shift;
    up = (scaled & ((1ull << shift) - 1)) >= kUpFromBinary.at[shift];
  } else {
    // From 2^19 on: magnitude = whole / 2^fractionBits with whole an integer
    // below 2^64 and at most 4 fraction bits, divided by 10^(exponent - 5).
    int fractionBits = binary < 23 ? 23 - binary : 0;
    uint64_t whole = binary < 23 ? significand : significand << (binary - 23);
    uint64_t unit = kTens[exponent - 5] << fractionBits;
    n = whole / unit;
    up = whole % unit >= roundsUpFrom(unit);
  }
  n += up ? 1 : 0;
  if (n == 1000000) {
    n = 100000;
    ++exponent;
  }
  six->n = static_cast<uint32_t>(n);
  six->exponent = exponent;
  return true;
}

// The digit pairs 00 to 99 as digit values, the first in the low byte.
constexpr auto kDigitPairs = [] {
  struct Table {
    uint16_t at[100];
  } table{};
  for (int i = 0; i < 100; ++i) table.at[i] = static_cast<uint16_t>(i / 10 | (i % 10) << 8);
  return table;
}();

// Stores the 8 bytes of `word`, the lowest first.
void storeWord(char* to, uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < 8; ++i) to[i] = static_cast<char>(word >> (8 * i));
  } else {
    std::memcpy(to, &word, sizeof word);
  }
}

// The text after the sign: the form of "%g" with six significant digits
// (fixed from 10^-4 to below 10^6, else one digit, the others after the
// point and a three-digit exponent), trailing zeros and a bare point left
// out. Writes up to 16 bytes at `out`, some of them past the text.
size_t writeSixDigits(SixDigits six, char* out) {
  uint32_t high = six.n / 10000;
  uint32_t low = six.n % 10000;
  // The six digit values, the first in the lowest byte.
  uint64_t digits = uint64_t{kDigitPairs.at[high]} | uint64_t{kDigitPairs.at[low / 100]} << 16 |
                    uint64_t{kDigitPairs.at[low % 100]} << 32;
  // The digits up to the last that is not 0 (the first never is).
  size_t kept = 8 - static_cast<size_t>(std::countl_zero(digits)) / 8;
  uint64_t text = digits | 0x303030303030ull;
  int exponent = six.exponent;
  if (exponent >= 0 && exponent < 6) {
    // ddd.ddd: the point after the whole digits, only when a digit follows.
    unsigned whole = static_cast<unsigned>(exponent) + 1;
    uint64_t wholeMask = (1ull << (8 * whole)) - 1;
    storeWord(out, (text & wholeMask) | uint64_t{'.'} << (8 * whole) | (text & ~wholeMask) << 8);
    return kept > whole ? kept + 1 : whole;
  }
  if (exponent < 0 && exponent >= -4) {
    // 0.000ddd: -exponent - 1 zeros after the point.
    storeWord(out, 0x3030303030302E30ull);  // "0.000000"
    size_t at = static_cast<size_t>(1 - exponent);
    storeWord(out + at, text);
    return at + kept;
  }
  // d.ddde+ddd
  storeWord(out, (text & 0xFF) | uint64_t{'.'} << 8 | (text & ~uint64_t{0xFF}) << 8);
  size_t n = kept > 1 ? kept + 1 : 1;
  unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  out[n] = 'e';
  out[n + 1] = exponent < 0 ? '-' : '+';
  out[n + 2] = static_cast<char>('0' + e / 100);
  out[n + 3] = static_cast<char>('0' + e / 10 % 10);
  out[n + 4] = static_cast<char>('0' + e % 10);
  return n + 5;
}

// The six digits of subnormals and of the far ends of the range, from the
// double's digits, or the exact expansion where those cannot decide. Kept
// out of line: its buffers would otherwise weigh on every float's call.
KOLVEX_NOINLINE SixDigits farSixDigits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  int field = static_cast<int>((bits >> 23) & 0xFF);
  double magnitude = std::fabs(static_cast<double>(value));
  char digits[6];
  SixDigits six;
  if (field == 0 || !fastSixDigits(magnitude, field - 127, digits, &six.exponent)) {
    exactSixDigits(magnitude, digits, &six.exponent);
  }
  six.n = 0;
  for (char d : digits) six.n = six.n * 10 + static_cast<uint32_t>(d - '0');
  return six;
}

}  // namespace

size_t formatFloat(float value, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = (bits >> 31) != 0;
  uint32_t field = (bits >> 23) & 0xFF;
  auto literal = [&](const char* text) {
    size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
  };
  if (field == 0xFF) {
    if ((bits & 0x7FFFFF) == 0) return literal(negative ? "-1.#INF" : "1.#INF");
    if (!negative) return literal("1.#QNAN");
    return literal(bits == 0xFFC00000u ? "-1.#IND" : "-1.#QNAN");
  }
  if ((bits & 0x7FFFFFFF) == 0) return literal("0.0");

  int binary = static_cast<int>(field) - 127;
  uint64_t significand = (bits & 0x7FFFFF) | 0x800000;
  SixDigits six;
  if (field == 0 || !integerSixDigits(significand, binary, &six)) six = farSixDigits(value);

  size_t n = negative ? 1 : 0;
  out[0] = '-';
  n += writeSixDigits(six, out + n);
  // The integral mark goes by the value, not the text: also after an
  // exponent, and only within the int32 range (-2^31 is, 2^31 is not).
  // From 2^23 on every float is whole; below 1 none is.
  bool integral = binary >= 23 || (binary >= 0 && ((significand << binary) & 0x7FFFFF) == 0);
  if (integral && (binary < 31 || bits == 0xCF000000u)) {
    out[n] = '.';
    out[n + 1] = '0';
    n += 2;
  }
  return n;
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

}  // namespace kolvex
