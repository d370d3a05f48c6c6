// Profile files are read as Windows-1252 text, as the Windows profile
// functions read them: a file that starts with a byte-order mark (UTF-8,
// UTF-16 little- or big-endian) is converted first.
#ifndef KOLVEX_DICTIONARIES_CP1252_H_
#define KOLVEX_DICTIONARIES_CP1252_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvex {

/// The file's bytes as Windows-1252: converted when a byte-order mark makes
/// them Unicode, else unchanged.
std::string toCp1252(std::string_view bytes);

/// True when `bytes` start with one of the byte-order marks that toCp1252
/// converts from.
bool startsWithByteOrderMark(std::string_view bytes);

/// The length of the well-formed UTF-8 sequence at the start of `bytes`
/// (1 to 4), or 0 when it does not start with one: no overlong forms, no
/// surrogates, nothing above U+10FFFF, no cut sequence.
size_t utf8SequenceLength(std::string_view bytes);

/// True when all of `bytes` is well-formed UTF-8 (the empty text is).
bool isValidUtf8(std::string_view bytes);

/// Appends `bytes` read as Windows-1252 to `out` in UTF-8. The five bytes
/// the code page leaves undefined stand for the code points of the same
/// number.
void appendUtf8FromCp1252(std::string_view bytes, std::string* out);

/// Appends `bytes` to `out` in UTF-8: each well-formed UTF-8 sequence as it
/// is, each other byte read as Windows-1252. Text of unknown encoding (most
/// Rap files hold Windows-1252, newer ones UTF-8) comes out valid either
/// way.
void appendUtf8FromMixed(std::string_view bytes, std::string* out);

}  // namespace kolvex

#endif  // KOLVEX_DICTIONARIES_CP1252_H_
