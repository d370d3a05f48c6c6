// The read primitives: compressed integers, string fields and the reader's
// stream semantics at the end of input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/rap_format.h"

namespace kolvex {
namespace {

using Bytes = std::vector<uint8_t>;

struct CompressedCase {
  Bytes bytes;
  int32_t value;
  uint64_t consumed;
};

const CompressedCase kCompressedCases[] = {
    {{0x05}, 5, 1},
    {{0xC8, 0x01}, 200, 2},
    {{0x80, 0x00}, 0, 2},
    {{0xFF, 0x7F}, 16383, 2},
    {{0x80, 0x80, 0x01}, 16384, 3},
    {{0x80, 0x80, 0x02}, 16640, 3},  // plain base 128 would give 32768
    {{0xFF, 0xFF, 0x7F}, 65023, 3},
    {{0x80, 0x80, 0x80, 0x01}, 48896, 4},
    {{0x05, 0x77}, 5, 1},                // stops after a byte below 0x80
    {{0x85}, 133, 1},                    // the end of input ends it
    {{}, 0, 0},                          // nothing there
};

TEST(RapFormatTest, CompressedInts) {
  for (const CompressedCase& c : kCompressedCases) {
    Reader in(c.bytes);
    EXPECT_EQ(readCompressedInt(in), c.value) << testing::PrintToString(c.bytes);
    EXPECT_EQ(in.tell(), c.consumed) << testing::PrintToString(c.bytes);
  }
}

TEST(RapFormatTest, CompressedIntWrapsModulo32Bits) {
  // Many continuation bytes of 0xFF each add 254 * k * 128: the sum wraps
  // instead of overflowing.
  Bytes bytes(70000, 0xFF);
  bytes.push_back(0x01);
  Reader in(bytes);
  uint32_t expected = 0xFF;
  for (uint32_t k = 1; k < 70000; ++k) expected += 254u * k * 128u;
  EXPECT_EQ(static_cast<uint32_t>(readCompressedInt(in)), expected);
  EXPECT_EQ(in.tell(), bytes.size());
}

struct StringCase {
  const char* what;
  Bytes bytes;
  std::string text;
  uint64_t consumed;
};

Bytes withTail(std::string text, Bytes tail) {
  Bytes bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

TEST(RapFormatTest, StringFields) {
  const StringCase cases[] = {
      {"empty", {0x00, 'x'}, "", 1},
      {"ended by 0x00", withTail("abc", {0x00, 'x'}), "abc", 4},
      {"ended by 0xFF", withTail("ab", {0xFF, 'c', 0x00}), "ab", 3},
      {"ended by the end of input", withTail("abc", {}), "abc", 3},
      {"2047 bytes", withTail(std::string(2047, 'a'), {0x00, 'x'}), std::string(2047, 'a'), 2048},
      {"longer than any buffer: read whole", withTail(std::string(5000, 'b'), {0x00, 'x'}),
       std::string(5000, 'b'), 5001},
      {"high bytes kept", withTail("\xE9\xFE", {0x00}), "\xE9\xFE", 3},
  };
  for (const StringCase& c : cases) {
    Reader in(c.bytes);
    std::string_view text;
    readString(in, &text);
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(in.tell(), c.consumed) << c.what;
  }
}

// The field's end is looked for many bytes at a time, by the reader of
// names and by the one of string data: every length up to past several
// such steps, ended by either byte or by the end of input, with bytes after
// the end that would end it too, starting at every offset, with the input
// going on far past the field or not.
TEST(RapFormatTest, StringFieldsOfEveryLengthEndAtTheFirstEndByte) {
  std::string_view (*const readers[])(Reader&) = {readString, readStringDatum};
  for (auto read : readers) {
    for (size_t lead = 0; lead < 4; ++lead) {
      for (size_t length = 0; length <= 72; ++length) {
        for (int ending : {0x00, 0xFF, -1}) {
          for (size_t padding : {0, 40}) {
            std::string text;
            for (size_t i = 0; i < length; ++i) {
              text.push_back(static_cast<char>(0x01 + (i * 37) % 0xFD));
            }
            Bytes bytes(lead, 'L');
            bytes.insert(bytes.end(), text.begin(), text.end());
            if (ending >= 0) {
              bytes.push_back(static_cast<uint8_t>(ending));
              bytes.insert(bytes.end(), {0x00, 'z', 0xFF});
              bytes.insert(bytes.end(), padding, 'p');
            }
            Reader in(bytes);
            in.seek(lead);
            std::string_view got = read(in);
            ASSERT_EQ(got, text) << lead << " " << length << " " << ending << " " << padding;
            ASSERT_EQ(in.tell(), lead + length + (ending >= 0 ? 1 : 0)) << lead << " " << length;
          }
        }
      }
    }
  }
}

TEST(RapFormatTest, StringAfterTheEndIsEmpty) {
  Bytes bytes = {'a'};
  Reader in(bytes);
  in.seek(10);
  std::string_view text = "unchanged";
  readString(in, &text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(in.tell(), 10u);
}

TEST(RapFormatTest, EndOfInputSemantics) {
  Bytes bytes = {0x01, 0x02, 0x03};
  Reader in(bytes);
  EXPECT_EQ(in.readU32(), 0x030201u);  // the missing byte reads as 0
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.readByte(), kEndOfInput);
  EXPECT_EQ(in.readCode(), 0xFF);
  EXPECT_EQ(in.readU32(), 0u);
  in.seek(1);
  EXPECT_EQ(in.readByte(), 0x02);
  in.seek(1u << 31);  // far beyond the end: the end of input
  EXPECT_EQ(in.readCode(), 0xFF);
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(RapFormatTest, LittleEndianNumbers) {
  Bytes bytes = {0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF,
                 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  Reader in(bytes);
  EXPECT_EQ(in.readF32(), 1.0f);
  EXPECT_EQ(in.readI32(), -2);
  EXPECT_EQ(in.readI64(), static_cast<int64_t>(0x8000000000000001ull));
}

}  // namespace
}  // namespace kolvex
