// The header properties of a PBO (prefix, product, version, ...) as files
// of an unpacked folder, so that the folder packs again into a PBO with the
// same properties:
//
//   $PBOPREFIX$      the prefix alone, as every packer reads it
//   $PBOPROPERTIES$  every property in the PBO's order, prefix included,
//                    one "key=value" line each (LF line ends)
//
// Reading them back: the lines of $PBOPROPERTIES$ (split at the first
// "=", a CR before the LF dropped, empty lines and lines holding a 0 byte
// skipped), then the text of
// $PBOPREFIX$ (up to its first line end, blanks around it dropped) as the
// prefix: it replaces the prefix line's value (unless the two differ only by
// blanks around them), or comes first when there is none and it is not
// empty, so that the file a modder edits by habit is the one that counts.
// A key or value that cannot stand on a line (a key with "=", a line end)
// is left out of $PBOPROPERTIES$.
#ifndef KOLVEX_ARCHIVE_PBO_PROPERTIES_H_
#define KOLVEX_ARCHIVE_PBO_PROPERTIES_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex {

inline constexpr std::string_view kPrefixFileName = "$PBOPREFIX$";
inline constexpr std::string_view kPropertiesFileName = "$PBOPROPERTIES$";

using PboPropertyList = std::vector<std::pair<std::string, std::string>>;

/// True when the property can stand as a line of $PBOPROPERTIES$: a
/// non-empty key without "=", and neither key nor value holding CR or LF.
bool fitsPropertyLine(std::string_view key, std::string_view value);

/// The text of $PBOPROPERTIES$ for `properties`, those that fit a line.
std::string formatProperties(const PboPropertyList& properties);

/// The properties that the two files give; either may be missing.
PboPropertyList readPropertyFiles(const std::optional<std::string>& propertiesText,
                                  const std::optional<std::string>& prefixText);

}  // namespace kolvex

#endif  // KOLVEX_ARCHIVE_PBO_PROPERTIES_H_
