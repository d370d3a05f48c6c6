// The buffered writer: numbers, integers and floats, written whole wherever
// they fall in its buffer, also across the point where it hands the buffer
// to its sink; and a worker's blocks, which keep their text while later ones
// are made.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "decoder/float_text.h"
#include "decoder/text_writer.h"
#include "tools/string_sink.h"

namespace kolvex {
namespace {

constexpr size_t kWriterBuffer = 64 * 1024;

TEST(TextWriterTest, IntegersAreWrittenWholeAtEveryPlaceNearTheBufferEnd) {
  const int64_t values[] = {0,
                            7,
                            -1,
                            1000000,
                            std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max()};
  for (int64_t value : values) {
    // From well before the end of the buffer to past it: the number fits,
    // just fits, or has to go after a drain.
    for (size_t before = kWriterBuffer - 40; before <= kWriterBuffer + 2; ++before) {
      test::StringSink sink;
      {
        TextWriter out(&sink);
        out.write(std::string(before, 'x'));
        out.writeInt(value);
        out.put(';');
      }
      std::string expected = std::string(before, 'x') + std::to_string(value) + ";";
      ASSERT_EQ(sink.text(), expected) << value << " after " << before << " bytes";
    }
  }
}

TEST(TextWriterTest, FloatsAreWrittenWholeAtEveryPlaceNearTheBufferEnd) {
  // Formatted straight into the buffer where it holds all the formatter may
  // use, through a copy where it does not.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.5f, "1.5"},
      {-2147483648.0f, "-2.14748e+009.0"},  // the longest text
      {std::numeric_limits<float>::quiet_NaN(), "1.#QNAN"},
  };
  for (const auto& c : cases) {
    for (size_t before = kWriterBuffer - 40; before <= kWriterBuffer + 2; ++before) {
      test::StringSink sink;
      {
        TextWriter out(&sink);
        out.write(std::string(before, 'x'));
        writeFloatText(out, c.value);
        out.put(';');
      }
      std::string expected = std::string(before, 'x') + c.text + ";";
      ASSERT_EQ(sink.text(), expected) << c.text << " after " << before << " bytes";
    }
  }
}

TEST(TextWriterTest, IntegersCountAsWritten) {
  test::StringSink sink;
  TextWriter out(&sink);
  out.writeInt(std::numeric_limits<int64_t>::min());
  out.writeInt(-5);
  EXPECT_EQ(out.bytesWritten(), 22u);
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(sink.text(), "-9223372036854775808-5");
}

// Texts of every size, as a worker's bodies come: small ones share
// buffers, a long one takes a buffer of its own (given away when mostly
// full, copied out otherwise), and one outgrows the room left in a shared
// buffer while it is made. Every block taken must still hold its own text
// when all have been made, whatever its neighbours wrote after it.
TEST(BlockTextTest, BlocksKeepTheirTextWhileLaterOnesAreMade) {
  const size_t sizes[] = {0,     1,         100,       5000,   30000,  32767, 32768,
                          32769, 100000,    70000,     65537,  3,      200000, 16,
                          40000, 512 << 10, 600 << 10, 12000,  0,      9000};
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf);
    BlockText sink(crlf);
    TextWriter out(&sink);
    std::vector<std::string> texts;
    std::vector<TextBlock> blocks;
    for (int round = 0; round < 30; ++round) {
      for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string text;
        size_t size = sizes[(i + static_cast<size_t>(round)) % std::size(sizes)];
        for (size_t k = 0; text.size() < size; ++k) {
          text.push_back(static_cast<char>('a' + (k * 7 + i + static_cast<size_t>(round)) % 26));
        }
        // Half of them in small writes, as a body's entries come.
        if (i % 2 == 0) {
          out.writeContent(text);
        } else {
          for (size_t at = 0; at < text.size(); at += 37) {
            out.write(std::string_view(text).substr(at, 37));
          }
        }
        ASSERT_TRUE(out.flush());
        EXPECT_EQ(sink.size(), text.size());
        blocks.push_back(sink.take());
        texts.push_back(std::move(text));
        out.restart();
      }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_EQ(blocks[i].size, texts[i].size()) << i;
      EXPECT_EQ(blocks[i].crlf, crlf);
      if (blocks[i].size > 0) {
        ASSERT_TRUE(std::string_view(blocks[i].bytes, blocks[i].size) == texts[i]) << i;
        // What is kept alive holds the text.
        EXPECT_TRUE(blocks[i].owner != nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace kolvex
