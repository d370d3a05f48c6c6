// The fast float formatter against a slow reference that follows the
// rounding rules digit by digit, over a spread of the whole float range and
// dense runs where rounding is hardest: around powers of ten, exact ties in
// the seventh digit, and the int32 limits of the ".0" mark.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/float_reference.h"
#include "tools/float_strings.h"

namespace kolvex {
namespace {

float fromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t toBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Counts mismatches and reports the first few.
class Comparison {
 public:
  void check(float value) {
    std::string fast = test::floatText(value);
    std::string reference = test::referenceFloatText(value);
    if (fast == reference) return;
    if (++mismatches_ <= 10) {
      ADD_FAILURE() << "bits " << std::hex << toBits(value) << ": " << fast << " instead of "
                    << reference;
    }
  }
  // `count` floats on either side of `center`, both signs.
  void around(float center, uint32_t count) {
    uint32_t bits = toBits(std::fabs(center));
    for (uint32_t d = 0; d < count; ++d) {
      for (uint32_t b : {bits + d, bits - d}) {
        check(fromBits(b));
        check(fromBits(b | 0x80000000u));
      }
    }
  }
  int mismatches() const { return mismatches_; }

 private:
  int mismatches_ = 0;
};

TEST(FloatTextExactTest, SpreadOverEveryBitPattern) {
  Comparison c;
  for (uint64_t bits = 0; bits < (1ull << 32); bits += 16411) c.check(fromBits(uint32_t(bits)));
  EXPECT_EQ(c.mismatches(), 0);
}

TEST(FloatTextExactTest, AroundPowersOfTenAndRoundingEdges) {
  Comparison c;
  for (int e = -45; e <= 38; ++e) {
    c.around(static_cast<float>(std::pow(10.0, e)), 150);
    // x.999995 and x.999985 style boundaries of the sixth digit.
    c.around(static_cast<float>(9.999995 * std::pow(10.0, e)), 150);
    c.around(static_cast<float>(1.000005 * std::pow(10.0, e)), 150);
  }
  for (float edge : {2147483648.0f, 2147483520.0f, 99999.953125f, 999999.5f, 0.0001f, 0.00001f}) {
    c.around(edge, 2000);
  }
  EXPECT_EQ(c.mismatches(), 0);
}

TEST(FloatTextExactTest, AcrossTheHandOversBetweenDigitMethods) {
  // The digits are worked out in integers from 2^-23 to below 2^64, by
  // multiplying below 2^19 and dividing from there on, and in doubles
  // outside; at 2^23 the last fraction bit goes. Dense runs across each of
  // these octave edges, where an off-by-one in a range shows.
  Comparison c;
  for (int binary : {-24, -23, -22, 18, 19, 20, 22, 23, 24, 62, 63, 64}) {
    c.around(std::ldexp(1.0f, binary), 3000);
  }
  EXPECT_EQ(c.mismatches(), 0);
}

TEST(FloatTextExactTest, ExactTiesInTheSeventhDigit) {
  // n + 0.5 for six-digit n, and the same ties scaled by powers of two and
  // of ten where the float holds them exactly (1234565, 12345.65 is not).
  Comparison c;
  for (uint32_t n = 100000; n < 1000000; n += 53) {
    double tie = n + 0.5;
    for (double scale : {1.0, 10.0, 100.0, 0.5, 0.25, 0.125, 1024.0, 1.0 / 1024}) {
      float f = static_cast<float>(tie * scale);
      if (static_cast<double>(f) == tie * scale) c.check(f);
    }
  }
  EXPECT_EQ(c.mismatches(), 0);
}

}  // namespace
}  // namespace kolvex
