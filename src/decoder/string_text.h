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
/// defined value. Most texts are answered by a filter of lengths and first
/// and last bytes without a lookup.
class DefinedNames {
 public:
  DefinedNames() = default;
  explicit DefinedNames(const std::vector<std::string_view>& names);
  bool holds(std::string_view text) const {
    if (text.empty()) return false;
    if ((filter_[filterRow(text)] >> filterBit(text) & 1) == 0) return false;
    return names_.contains(text);
  }

 private:
  // The filter: one row per length (the last for 63 bytes or more), one
  // bit per mix of the first and the last byte.
  static size_t filterRow(std::string_view text) { return text.size() < 63 ? text.size() : 63; }
  static unsigned filterBit(std::string_view text) {
    unsigned first = static_cast<unsigned char>(text.front());
    unsigned last = static_cast<unsigned char>(text.back());
    return (first + last * 5) & 63;
  }
  uint64_t filter_[64] = {};  // row n, bit b: a name of that length and mix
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
