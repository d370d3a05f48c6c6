#include "tools/float_reference.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kolvex::test {

namespace {

// Rounds the digit string to `keep` digits, up when the next is 5 or more;
// returns true when the carry ran out of the first digit ("999" -> "1000",
// kept as "100" with one more in the exponent).
bool roundHalfUp(std::string* digits, size_t keep) {
  if (digits->size() <= keep) return false;
  bool up = (*digits)[keep] >= '5';
  digits->resize(keep);
  if (!up) return false;
  for (size_t i = keep; i-- > 0;) {
    if ((*digits)[i] < '9') {
      ++(*digits)[i];
      return false;
    }
    (*digits)[i] = '0';
  }
  (*digits)[0] = '1';
  return true;
}

}  // namespace

std::string referenceFloatText(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = (bits >> 31) != 0;
  if (std::isnan(value))
    return !negative ? "1.#QNAN" : bits == 0xFFC00000u ? "-1.#IND" : "-1.#QNAN";
  if (std::isinf(value)) return negative ? "-1.#INF" : "1.#INF";
  if (value == 0.0f) return "0.0";

  // printf's "%.*e" is exact in glibc: 115 digits after the point hold the
  // whole expansion of any float.
  char exact[200];
  std::snprintf(exact, sizeof exact, "%.115e", std::fabs(static_cast<double>(value)));
  std::string digits;
  const char* p = exact;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  int exponent = std::atoi(p + 1);
  if (roundHalfUp(&digits, 17)) ++exponent;
  if (roundHalfUp(&digits, 6)) ++exponent;

  std::string text = negative ? "-" : "";
  std::string body;
  if (exponent < -4 || exponent >= 6) {
    body = digits.substr(0, 1) + "." + digits.substr(1);
  } else if (exponent >= 0) {
    body = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
  } else {
    body = "0." + std::string(-exponent - 1, '0') + digits;
  }
  while (body.back() == '0') body.pop_back();
  if (body.back() == '.') body.pop_back();
  text += body;
  if (exponent < -4 || exponent >= 6) {
    char e[16];
    std::snprintf(e, sizeof e, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text += e;
  }
  double wide = value;
  if (std::floor(wide) == wide && wide >= -2147483648.0 && wide <= 2147483647.0) text += ".0";
  return text;
}

}  // namespace kolvex::test
