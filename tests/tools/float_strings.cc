#include "tools/float_strings.h"

#include "decoder/float_text.h"
#include "tools/string_sink.h"

namespace kolvex::test {

std::string floatText(float value) {
  // The bytes writeFloatText hands the writer, without a writer per value
  // (the exhaustive check formats every float).
  char text[kMaxFloatText];
  return std::string(text, formatFloat(value, text));
}

std::string decibelText(float value) {
  StringSink sink;
  TextWriter out(&sink);
  writeDecibelText(out, value);
  out.flush();
  return sink.text();
}

}  // namespace kolvex::test
