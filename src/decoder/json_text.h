// The pieces of JSON text the JSON output is made of: strings (names and
// string data), floats and integers.
#ifndef KOLVEX_DECODER_JSON_TEXT_H_
#define KOLVEX_DECODER_JSON_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvex {

/// Room enough for any text formatJsonFloat or formatJsonInt gives.
inline constexpr size_t kJsonNumberRoom = 32;

/// Appends `bytes` to `out` as a JSON string, quotes included. The bytes are
/// of unknown encoding: each well-formed UTF-8 sequence is kept, each other
/// byte is read as Windows-1252, so the string is valid UTF-8 whatever the
/// input. `"`, `\` and the control characters U+0000 to U+001F are escaped
/// (the short forms where JSON has one, else \u00XX); nothing else is.
void appendJsonString(std::string_view bytes, std::string* out);

/// The length of the run at the start of `bytes` that appendJsonString
/// puts between the quotes as it is: ASCII up to the first control
/// character below 0x20, `"`, `\` or byte of 0x80 and above.
size_t plainJsonLength(std::string_view bytes);

/// Writes the escape of `c` (a control character below 0x20, `"` or `\`)
/// to `buffer` (6 bytes): \" \\ \b \f \n \r \t or \u00XX. Returns
/// its length.
size_t formatJsonEscape(char c, char* buffer);

/// True when appendJsonString puts `bytes` between the quotes as they are:
/// ASCII without the control characters below 0x20, `"` and `\` (most
/// names and strings).
bool isPlainJsonText(std::string_view bytes);

/// Writes `value` to `buffer` (kJsonNumberRoom bytes) as a JSON number: the
/// shortest decimal that reads back as the same 32-bit float, always with a
/// "." or an exponent ("1.0", "0.1", "-0.0", "3.4028235e+38", "1e-05");
/// "null" when it is not finite. Returns the length (no terminator).
size_t formatJsonFloat(float value, char* buffer);

/// Writes `value` to `buffer` (kJsonNumberRoom bytes) in decimal. Returns
/// the length (no terminator).
size_t formatJsonInt(int64_t value, char* buffer);

/// formatJsonFloat and formatJsonInt appended to `out`.
void appendJsonFloat(float value, std::string* out);
void appendJsonInt(int64_t value, std::string* out);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_JSON_TEXT_H_
