// JSON text of names, strings and numbers.
#include "decoder/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "dictionaries/cp1252.h"

namespace kolvex {
namespace {

struct StringCase {
  const char* name;
  std::string bytes;
  std::string json;
};

class JsonStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, EscapesWhatJsonRequiresAndConvertsToUtf8) {
  const StringCase& c = GetParam();
  std::string out = "x";
  appendJsonString(c.bytes, &out);
  EXPECT_EQ(out, "x" + c.json);
  EXPECT_TRUE(isValidUtf8(out));
  // The shortcut for text that needs nothing done never takes text that
  // does.
  if (isPlainJsonText(c.bytes)) {
    EXPECT_EQ(c.json, "\"" + c.bytes + "\"");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonStringTest,
    testing::Values(
        StringCase{"Empty", "", "\"\""}, StringCase{"Plain", "CfgVehicles", "\"CfgVehicles\""},
        // '/', '\x7F' and a blank need no escape in JSON.
        StringCase{"Unescaped", "a/b \x7F~", "\"a/b \x7F~\""},
        StringCase{"QuoteAndBackslash", "say \"hi\" \\path", "\"say \\\"hi\\\" \\\\path\""},
        StringCase{"ShortEscapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        StringCase{"OtherControls", std::string("\x00\x01\x1B\x1F", 4),
                   "\"\\u0000\\u0001\\u001b\\u001f\""},
        // UTF-8 é and € stay as they are.
        StringCase{"Utf8Kept", "\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""},
        // Windows-1252 é, € and the undefined 0x81 (U+0081); E9 80 81 in a
        // row would be a well-formed sequence.
        StringCase{"Cp1252Converted", "\xE9-\x80\x81", "\"\xC3\xA9-\xE2\x82\xAC\xC2\x81\""},
        // A UTF-8 sequence cut by a quote: its two bytes are Windows-1252
        // (â and ‚), the quote escaped.
        StringCase{"CutSequenceThenQuote", "\xE2\x82\"", "\"\xC3\xA2\xE2\x80\x9A\\\"\""},
        // Every kind in a row: ASCII, Windows-1252, UTF-8, escape.
        StringCase{"Mixed", "a\xE9\xC3\xA9\n\xFF", "\"a\xC3\xA9\xC3\xA9\\n\xC3\xBF\""}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

struct FloatCase {
  const char* name;
  float value;
  const char* json;
};

class JsonFloatTest : public testing::TestWithParam<FloatCase> {};

TEST_P(JsonFloatTest, ShortestTextWithPointOrExponent) {
  const FloatCase& c = GetParam();
  std::string out;
  appendJsonFloat(c.value, &out);
  EXPECT_EQ(out, c.json);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsonFloatTest,
    testing::Values(FloatCase{"One", 1.0f, "1.0"}, FloatCase{"Tenth", 0.1f, "0.1"},
                    FloatCase{"Zero", 0.0f, "0.0"}, FloatCase{"NegativeZero", -0.0f, "-0.0"},
                    FloatCase{"Negative", -2.5f, "-2.5"},
                    FloatCase{"Largest", std::numeric_limits<float>::max(), "3.4028235e+38"},
                    FloatCase{"SmallestSubnormal", std::numeric_limits<float>::denorm_min(),
                              "1e-45"},
                    FloatCase{"PowerOfTen", 1e10f, "1e+10"}, FloatCase{"Small", 1.5e-5f, "1.5e-05"},
                    FloatCase{"TwoToThe24", 16777216.0f, "16777216.0"},
                    FloatCase{"Infinity", std::numeric_limits<float>::infinity(), "null"},
                    FloatCase{"NegativeInfinity", -std::numeric_limits<float>::infinity(), "null"},
                    FloatCase{"NaN", std::numeric_limits<float>::quiet_NaN(), "null"}),
    [](const testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

// Every finite float, sampled across all exponents and signs: the text is a
// JSON number that reads back as the same bits, and no digit of it could go.
TEST(JsonFloat, ReadsBackAsTheSameFloat) {
  for (uint64_t step = 0; step < (1ull << 32); step += 65521) {
    uint32_t bits = static_cast<uint32_t>(step);
    float value;
    std::memcpy(&value, &bits, 4);
    if (!std::isfinite(value)) continue;
    char text[kJsonNumberRoom + 1];
    size_t size = formatJsonFloat(value, text);
    text[size] = '\0';
    ASSERT_TRUE(std::strpbrk(text, ".e") != nullptr) << text;
    float back = std::strtof(text, nullptr);
    uint32_t backBits;
    std::memcpy(&backBits, &back, 4);
    ASSERT_EQ(backBits, bits) << text;
    // A shorter text with 9 significant digits is never needed.
    ASSERT_LE(size, 16u) << text;
  }
}

TEST(JsonString, PlainTextIsAsciiWithoutControlsQuoteOrBackslash) {
  EXPECT_TRUE(isPlainJsonText(""));
  EXPECT_TRUE(isPlainJsonText("CfgVehicles a/b ~\x7F"));
  for (const char* text : {"a\"", "a\\", "a\n", "\x1F", "\xC3\xA9", "\x80"}) {
    EXPECT_FALSE(isPlainJsonText(text)) << text;
  }
}

// Each byte that needs work, at every place of a longer text: the runs
// that are copied as they are stop exactly there.
TEST(JsonString, RunsStopAtEverySpecialByte) {
  for (char special : {'"', '\\', '\n', '\x01', '\x1F', '\x80', '\xE9', '\xFF'}) {
    for (size_t at = 0; at < 24; ++at) {
      std::string text(24, 'a');
      text[at] = special;
      EXPECT_EQ(plainJsonLength(text), at) << static_cast<int>(special) << " at " << at;
      std::string expected = "\"";
      expected.append(at, 'a');
      char escape[6];
      if (static_cast<unsigned char>(special) < 0x80) {
        expected.append(escape, formatJsonEscape(special, escape));
      } else {
        appendUtf8FromMixed(std::string_view(&special, 1), &expected);
      }
      expected.append(23 - at, 'a');
      std::string out;
      appendJsonString(text, &out);
      EXPECT_EQ(out, expected + "\"");
    }
  }
  EXPECT_EQ(plainJsonLength(std::string(40, ' ') + "\x20\x7F~!"), 44u);
}

TEST(JsonInt, DecimalOverTheWholeRange) {
  struct {
    int64_t value;
    const char* json;
  } cases[] = {{0, "0"},
               {-1, "-1"},
               {2147483647, "2147483647"},
               {-2147483648ll, "-2147483648"},
               {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
               {std::numeric_limits<int64_t>::max(), "9223372036854775807"}};
  for (const auto& c : cases) {
    std::string out;
    appendJsonInt(c.value, &out);
    EXPECT_EQ(out, c.json);
  }
}

}  // namespace
}  // namespace kolvex
