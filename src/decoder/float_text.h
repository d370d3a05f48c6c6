// The text of float values as config text shows them.
#ifndef KOLVEX_DECODER_FLOAT_TEXT_H_
#define KOLVEX_DECODER_FLOAT_TEXT_H_

#include <cstddef>

#include "decoder/text_writer.h"

namespace kolvex {

/// The most bytes formatFloat writes.
inline constexpr size_t kMaxFloatText = 32;
/// Formats a float as writeFloatText writes it into `out`, which has room
/// for kMaxFloatText bytes; returns the text's size.
size_t formatFloat(float value, char* out);

/// Writes a float as the config text shows it: six significant digits after
/// rounding to 17 and then to 6 (ties away from zero), three-digit exponents,
/// "1.#INF", "-1.#INF", "1.#QNAN", "-1.#QNAN", "-1.#IND", and ".0" after an
/// integral value within the int32 range. Inline: every float value and
/// element comes through here, and the formatting is a call of its own.
inline void writeFloatText(TextWriter& out, float value) {
  out.writeFormatted(kMaxFloatText, [value](char* to) { return formatFloat(value, to); });
}

/// Writes the element at an array's sound index: "db%d" when 20*log10(value)
/// lies within 0.01 of its truncation, else the float text.
void writeDecibelText(TextWriter& out, float value);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_FLOAT_TEXT_H_
