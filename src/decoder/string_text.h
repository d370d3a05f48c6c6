// The text of string data: bare or quoted.
#ifndef KOLVEX_DECODER_STRING_TEXT_H_
#define KOLVEX_DECODER_STRING_TEXT_H_

#include <string>
#include <string_view>

#include "decoder/text_writer.h"

namespace kolvex {

/// Writes a string datum bare when it reads as a constant name, a number, an
/// expression over numbers or the word this, else in double quotes; inner
/// quote characters are doubled either way.
void writeStringValue(TextWriter& out, std::string_view text);

/// Turns a to z into A to Z; every other byte stays.
void upperCase(std::string* text);

/// Overwrites every occurrence of `find` in `buffer` with `replacement`
/// (as long as `find`), from left to right.
void replaceAll(std::string* buffer, std::string_view find, std::string_view replacement);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_STRING_TEXT_H_
