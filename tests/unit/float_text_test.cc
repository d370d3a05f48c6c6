// The float text and the decibel form, value by value.
#include "decoder/float_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tools/float_strings.h"
#include "tools/string_sink.h"

namespace kolvex {
namespace {

// Copies the bit pattern unchanged, which lets the tables name one exact float, including NaNs
// that differ only in sign or payload and have no literal.
float fromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

struct FloatCase {
  const char* what;
  float value;
  const char* text;
};

// Text has six significant digits and a three-digit exponent. The ".0" mark depends on the value,
// not on the text: it follows integral values within int32, even after an exponent, so 1000000
// gives 1e+006.0. 99999.953125 prints as 100000 without a mark because it is not integral. Ties
// round away from zero: 1234565 becomes 1.23457e+006.0, where rounding to even would give 1.23456.
const FloatCase kFloatCases[] = {
    {"one", 1.0f, "1.0"},
    {"minus two", -2.0f, "-2.0"},
    {"a half", 0.5f, "0.5"},
    {"nearest 0.1", fromBits(0x3DCCCCCD), "0.1"},
    {"zero", 0.0f, "0.0"},
    {"negative zero", -0.0f, "0.0"},
    {"100000", 100000.0f, "100000.0"},
    {"123456", 123456.0f, "123456.0"},
    {"a million: exponent and mark", 1000000.0f, "1e+006.0"},
    {"1234565 rounds its tie up", 1234565.0f, "1.23457e+006.0"},
    {"1234567", 1234567.0f, "1.23457e+006.0"},
    {"2^24", 16777216.0f, "1.67772e+007.0"},
    {"largest float below 2^31", fromBits(0x4EFFFFFF), "2.14748e+009.0"},
    {"2^31 is outside int32: no mark", 2147483648.0f, "2.14748e+009"},
    {"-2^31 is inside", -2147483648.0f, "-2.14748e+009.0"},
    {"3e9", 3000000000.0f, "3e+009"},
    {"nearest 0.00001", fromBits(0x3727C5AC), "1e-005"},
    {"99999.953125 rounds to 100000, not integral", fromBits(0x47C34FFA), "100000"},
    {"largest float", std::numeric_limits<float>::max(), "3.40282e+038"},
    {"smallest positive float", fromBits(0x00000001), "1.4013e-045"},
    {"positive infinity", std::numeric_limits<float>::infinity(), "1.#INF"},
    {"negative infinity", -std::numeric_limits<float>::infinity(), "-1.#INF"},
    {"NaN, sign clear", fromBits(0x7FC00000), "1.#QNAN"},
    {"the indefinite NaN", fromBits(0xFFC00000), "-1.#IND"},
    {"another NaN with the sign set", fromBits(0xFFC00001), "-1.#QNAN"},
    {"a signalling NaN with the sign set", fromBits(0xFF800001), "-1.#QNAN"},
    {"a signalling NaN, sign clear", fromBits(0x7F800001), "1.#QNAN"},
    {"fixed form down to 1e-4", 0.0001f, "0.0001"},
    {"a fraction with six digits", 3.14159265f, "3.14159"},
    {"negative fraction", -0.25f, "-0.25"},
    {"integral in fixed form with a fraction hidden", 123456.5f, "123457"},
};

class FloatTextTest : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatTextTest, WritesTheToolsText) {
  EXPECT_EQ(test::floatText(GetParam().value), GetParam().text) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, FloatTextTest, testing::ValuesIn(kFloatCases));

struct DecibelCase {
  const char* what;
  float value;
  const char* text;
};

// The level is 20 * log10(value), so 10 gives db20, while 0.5 is about -6.02 and keeps its plain
// float text. Closeness is one-sided at the negative levels here: the float nearest 0.01 lies
// slightly below it and gives db-40, but the one nearest 0.1 lies slightly above it and stays 0.1.
const DecibelCase kDecibelCases[] = {
    {"1 is 0 dB", 1.0f, "db0"},
    {"10 is 20 dB", 10.0f, "db20"},
    {"100 is 40 dB", 100.0f, "db40"},
    {"nearest 0.01, just beyond -40", fromBits(0x3C23D70A), "db-40"},
    {"nearest 0.316227766, just beyond -10", fromBits(0x3EA1E89B), "db-10"},
    {"nearest 0.1, just short of -20", fromBits(0x3DCCCCCD), "0.1"},
    {"a half", 0.5f, "0.5"},
    {"two", 2.0f, "2.0"},
    {"zero has no level", 0.0f, "0.0"},
    {"negative has no level", -1.0f, "-1.0"},
    {"infinity", std::numeric_limits<float>::infinity(), "1.#INF"},
    {"NaN", fromBits(0x7FC00000), "1.#QNAN"},
};

class DecibelTextTest : public testing::TestWithParam<DecibelCase> {};

TEST_P(DecibelTextTest, WritesDecibelsOnlyNearALevel) {
  EXPECT_EQ(test::decibelText(GetParam().value), GetParam().text) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, DecibelTextTest, testing::ValuesIn(kDecibelCases));

// The parameterized suite runs under the name Table/FloatTextTest, so this plain test can share
// the fixture's name without clashing.
TEST(FloatTextTest, WriterAndStringFormsAgree) {
  test::StringSink sink;
  {
    // The inner block ends the writer's life before the sink is read, so text the writer still
    // holds until then cannot be missed by the comparison.
    TextWriter out(&sink);
    writeFloatText(out, 1.5f);
    out.put(' ');
    writeDecibelText(out, 10.0f);
  }
  EXPECT_EQ(sink.text(), "1.5 db20");
}

}  // namespace
}  // namespace kolvex
