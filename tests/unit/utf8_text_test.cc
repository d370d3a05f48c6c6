// Text of unknown encoding turned into UTF-8: well-formed UTF-8 kept,
// every other byte read as Windows-1252.
#include <gtest/gtest.h>

#include <string>

#include "dictionaries/cp1252.h"

namespace kolvex {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  // appendUtf8FromMixed's result.
  std::string mixed;
};

class Utf8TextTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8TextTest, KeepsWellFormedSequencesAndReadsTheRestAsCp1252) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  std::string out = "<";
  appendUtf8FromMixed(c.bytes, &out);
  EXPECT_EQ(out, "<" + c.mixed);
  EXPECT_TRUE(isValidUtf8(out));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8TextTest,
    testing::Values(
        Utf8Case{"Ascii", "plain", true, "plain"},
        Utf8Case{"Empty", "", true, ""},
        // é in UTF-8, € (E2 82 AC), U+10000 and U+10FFFF: the edges that are allowed.
        Utf8Case{"WellFormed", "\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
                 "\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // Windows-1252 é, € (0x80) and the undefined 0x81 (U+0081); E9 80 81
        // alone would be a well-formed sequence.
        Utf8Case{"Cp1252", "\xE9x\x80\x81", false, "\xC3\xA9x\xE2\x82\xAC\xC2\x81"},
        // Overlong "/" (C0 AF, E0 80 AF): each byte on its own.
        Utf8Case{"Overlong", "\xC0\xAF\xE0\x80\xAF", false,
                 "\xC3\x80\xC2\xAF\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        // A surrogate (ED A0 80) and a code point past U+10FFFF (F4 90 80 80).
        Utf8Case{"SurrogateAndTooHigh", "\xED\xA0\x80\xF4\x90\x80\x80", false,
                 "\xC3\xAD\xC2\xA0\xE2\x82\xAC\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        // A sequence cut by the end, then one cut by a plain byte.
        Utf8Case{"Cut", "a\xE2\x82", false, "a\xC3\xA2\xE2\x80\x9A"},
        Utf8Case{"CutByAscii", "\xC3x\xC3\xA9", false, "\xC3\x83x\xC3\xA9"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf8TextTest, Cp1252ReadsEveryByteAsItsCodePoint) {
  std::string out;
  appendUtf8FromCp1252("G\xF6\xDF" "e\x9F\x8D\xC3\xA9", &out);
  // Ö ß Ÿ U+008D, and the two bytes of a UTF-8 é as two Windows-1252 letters.
  EXPECT_EQ(out, "G\xC3\xB6\xC3\x9F" "e\xC5\xB8\xC2\x8D\xC3\x83\xC2\xA9");
}

}  // namespace
}  // namespace kolvex
