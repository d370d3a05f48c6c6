// The text of string data: bare or quoted.
#ifndef KOLVEX_DECODER_STRING_TEXT_H_
#define KOLVEX_DECODER_STRING_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "decoder/text_writer.h"

namespace kolvex {

/// The names the output's preamble may #define: a string datum equal to one
/// of them is written in quotes, since bare it would read back as the
/// defined value. Most texts are answered by the filter of lengths and
/// first bytes without a lookup.
class DefinedNames {
 public:
  DefinedNames() = default;
  explicit DefinedNames(const std::vector<std::string_view>& names);
  bool holds(std::string_view text) const {
    if (text.empty()) return false;
    size_t length = text.size() < 63 ? text.size() : 63;
    unsigned char first = static_cast<unsigned char>(text[0]);
    if ((lengths_ >> length & 1) == 0 || (firsts_[first >> 6] >> (first & 63) & 1) == 0) {
      return false;
    }
    return names_.contains(text);
  }

 private:
  uint64_t lengths_ = 0;     // bit n: a name of n bytes (63: 63 or more)
  uint64_t firsts_[4] = {};  // bit b: a name starting with byte b
  std::unordered_set<std::string_view> names_;
};

/// Writes a string datum bare when it reads as a constant name, a number, an
/// expression over numbers or the word this, and is none of `defined`; else
/// in double quotes. Inner quote characters are doubled either way.
void writeStringValue(TextWriter& out, std::string_view text,
                      const DefinedNames* defined = nullptr);

/// Turns a to z into A to Z; every other byte stays.
void upperCase(std::string* text);

/// Overwrites every occurrence of `find` in `buffer` with `replacement`
/// (as long as `find`), from left to right.
void replaceAll(std::string* buffer, std::string_view find, std::string_view replacement);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_STRING_TEXT_H_
