// The main output's line ends: CR LF, as the tool has always written them.
#ifndef KOLVEX_DECODER_LINE_ENDS_H_
#define KOLVEX_DECODER_LINE_ENDS_H_

#include <cstddef>

namespace kolvex {

/// Converts `size` bytes at `in` into `out`, every LF that does not follow a
/// CR becoming CR LF; `lastWasCr` tells whether the byte before `in` was a
/// CR and is updated for the next call. Returns the end of what was written.
/// Requires: room for 2 * size + 16 bytes at `out`.
char* convertLineEnds(const char* in, size_t size, char* out, bool* lastWasCr);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_LINE_ENDS_H_
