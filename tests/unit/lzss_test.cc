// LZSS expansion: hand-made streams that pin the format down, the test
// compressor's output read back whole and in pieces, and damaged or lying
// data that must be refused without reading or writing out of bounds.
#include "archive/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/lzss_compressor.h"

namespace kolvex {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes withSum(Bytes stream, std::string_view output) {
  uint32_t sum = lzssSum(bytesOf(output));
  for (int i = 0; i < 4; ++i) stream.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  return stream;
}

TEST(Lzss, HandMadeStreams) {
  struct Case {
    const char* what;
    Bytes stream;  // without the sum
    std::string output;
  };
  std::string longer = "0123456789abcdef" + std::string(256 - 16, 'x') + "0123";
  Bytes farBack = {0xFF, '0', '1', '2', '3', '4', '5', '6', '7',
                   0xFF, '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  // 240 'x': a literal, then runs of 18 at offset 1 (13 of them give 234),
  // then a run of 5.
  farBack.push_back(0x01);
  farBack.push_back('x');
  for (int i = 0; i < 7; ++i) farBack.insert(farBack.end(), {0x01, 0x0F});
  farBack.push_back(0x00);
  for (int i = 0; i < 6; ++i) farBack.insert(farBack.end(), {0x01, 0x0F});
  farBack.insert(farBack.end(), {0x01, 0x02});
  // "0123" from 256 bytes back: offset 0x100 (high nibble 1), length 4.
  farBack.insert(farBack.end(), {0x00, 0x11});
  const Case cases[] = {
      {"literals only", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}, "abcdefghi"},
      {"an overlapping run", {0x01, 'a', 0x01, 0x02}, "aaaaaa"},
      {"blanks before the start", {0x00, 0x05, 0x00}, "   "},
      {"half blanks, half output", {0x03, 'a', 'b', 0x04, 0x01}, "ab  ab"},
      {"an offset above 255", farBack, longer},
      {"nothing at all", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes output;
    EXPECT_TRUE(expandLzss(withSum(c.stream, c.output), c.output.size(), &output));
    EXPECT_EQ(std::string(output.begin(), output.end()), c.output);
  }
}

TEST(Lzss, CompressedDataExpandWholeAndInPieces) {
  std::mt19937 random(23);
  Bytes noise(5000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  std::string text;
  for (int i = 0; i < 400; ++i) text += "class Item" + std::to_string(i % 37) + " { scope = 2; };\n";
  Bytes farRepeat = noise;
  farRepeat.insert(farRepeat.end(), noise.end() - 4000, noise.end());  // 4,000 bytes back
  const Bytes inputs[] = {bytesOf(""), bytesOf("a"), bytesOf("    leading blanks"),
                          bytesOf(text), noise, farRepeat, Bytes(70000, 0xAB)};
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    Bytes compressed = test::compressLzss(input);
    Bytes output;
    ASSERT_TRUE(expandLzss(compressed, input.size(), &output));
    EXPECT_EQ(output, input);

    // Fed in pieces of random sizes, one byte included.
    Bytes pieced;
    LzssExpander expander(input.size(), [&pieced](std::span<const uint8_t> piece) {
      pieced.insert(pieced.end(), piece.begin(), piece.end());
      return true;
    });
    for (size_t at = 0; at < compressed.size();) {
      size_t size = std::min<size_t>(compressed.size() - at, random() % 3 == 0 ? 1 : random() % 700);
      ASSERT_TRUE(expander.feed({compressed.data() + at, size}));
      at += size;
    }
    EXPECT_TRUE(expander.finish());
    EXPECT_EQ(pieced, input);
  }
  EXPECT_LT(test::compressLzss(bytesOf(text)).size(), text.size() / 4);
}

TEST(Lzss, DamagedDataAreRefusedAndStayBounded) {
  Bytes good = test::compressLzss(bytesOf("hello hello hello hello"));
  Bytes wrongSum = good;
  wrongSum.back() ^= 1;
  Bytes offsetZero = withSum({0x01, 'a', 0x00, 0x00}, "aaaa");
  struct Case {
    const char* what;
    Bytes data;
    uint64_t originalSize;
    size_t maxOutput;  // at most this many bytes come out
  };
  const Case cases[] = {
      {"the sum does not match", wrongSum, 23, 23},
      {"no sum", Bytes(good.begin(), good.end() - 4), 23, 23},
      {"a sum cut short", Bytes(good.begin(), good.end() - 1), 23, 23},
      // The sum's bytes are then read as more items: a few bytes more.
      {"the data end before the original size", good, 24, 24},
      {"a header claiming 4 GB", good, 0xFFFFFFFF, 23 + 4 * 18},
      {"the original size below what the data make", good, 10, 10},
      {"offset 0", offsetZero, 4, 1},
      {"no data, one byte expected", {}, 1, 0},
      {"no data, nothing expected", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes output;
    EXPECT_FALSE(expandLzss(c.data, c.originalSize, &output));
    EXPECT_LE(output.size(), c.maxOutput);
  }
}

TEST(Lzss, ASinkThatRefusesStopsTheExpansion) {
  Bytes big(200000, 'z');
  Bytes compressed = test::compressLzss(big);
  int calls = 0;
  LzssExpander expander(big.size(), [&calls](std::span<const uint8_t>) {
    ++calls;
    return false;
  });
  EXPECT_FALSE(expander.feed(compressed));
  EXPECT_FALSE(expander.finish());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kolvex
