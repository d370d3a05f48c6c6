// Profile files are read as Windows-1252 text, as the Windows profile
// functions read them: a file that starts with a byte-order mark (UTF-8,
// UTF-16 little- or big-endian) is converted first.
#ifndef KOLVEX_DICTIONARIES_CP1252_H_
#define KOLVEX_DICTIONARIES_CP1252_H_

#include <string>
#include <string_view>

namespace kolvex {

/// The file's bytes as Windows-1252: converted when a byte-order mark makes
/// them Unicode, else unchanged.
std::string toCp1252(std::string_view bytes);

/// True when `bytes` start with one of the byte-order marks that toCp1252
/// converts from.
bool startsWithByteOrderMark(std::string_view bytes);

}  // namespace kolvex

#endif  // KOLVEX_DICTIONARIES_CP1252_H_
