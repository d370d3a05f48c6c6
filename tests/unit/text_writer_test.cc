// The buffered writer: numbers written whole wherever they fall in its
// buffer, also across the point where it hands the buffer to its sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "decoder/text_writer.h"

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
      StringSink sink;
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

TEST(TextWriterTest, IntegersCountAsWritten) {
  StringSink sink;
  TextWriter out(&sink);
  out.writeInt(std::numeric_limits<int64_t>::min());
  out.writeInt(-5);
  EXPECT_EQ(out.bytesWritten(), 22u);
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(sink.text(), "-9223372036854775808-5");
}

}  // namespace
}  // namespace kolvex
