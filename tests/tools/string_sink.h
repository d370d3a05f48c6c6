// A byte sink that keeps everything written to it in a string, for tests
// that look at a writer's output.
#ifndef KOLVEX_TESTS_TOOLS_STRING_SINK_H_
#define KOLVEX_TESTS_TOOLS_STRING_SINK_H_

#include <cstddef>
#include <string>

#include "decoder/text_writer.h"

namespace kolvex::test {

class StringSink : public ByteSink {
 public:
  bool write(const char* data, size_t size) override {
    text_.append(data, size);
    return true;
  }
  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_STRING_SINK_H_
