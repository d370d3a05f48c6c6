// What a front end tells a decode to do, and the banner every output and
// console starts with: a small header for the files that need no more of
// the decoder.
#ifndef KOLVEX_DECODER_DECODE_OPTIONS_H_
#define KOLVEX_DECODER_DECODE_OPTIONS_H_

#include <string_view>

#include "kolvex/version.h"

namespace kolvex {

/// The banner: console title, first console line, and a line of every output.
inline constexpr std::string_view kBanner = "Kolvex v" KOLVEX_VERSION " by Ostrand";

/// Option bits a front end passes to a decode.
using DecodeOptions = unsigned;
/// Every class of the root body goes into a file of its own.
inline constexpr DecodeOptions kSeparateRootClasses = 1;
/// The comment dictionary is not consulted.
inline constexpr DecodeOptions kNoAutoComments = 2;
/// JSON of the file's data instead of config text (".json" outputs).
inline constexpr DecodeOptions kJsonOutput = 4;

}  // namespace kolvex

#endif  // KOLVEX_DECODER_DECODE_OPTIONS_H_
