// A folder packed into a PBO (kolvex FOLDER -pack): NAME.pbo in the current
// directory, NAME the folder's own name, one stored entry per file of the
// folder and its subfolders, the header properties read back from the
// property files an unpack leaves ($PBOPREFIX$, $PBOPROPERTIES$).
#ifndef KOLVEX_FRONTEND_PACK_MODE_H_
#define KOLVEX_FRONTEND_PACK_MODE_H_

#include <string>
#include <string_view>

#include "decoder/decode_world.h"

namespace kolvex {

/// The PBO a folder packs into: its last component and ".pbo"; "" when the
/// path does not name the folder by a name of its own ("", ".", "..").
std::string packOutputName(std::string_view folder);

/// True when `name` is a temporary of this tool's outputs:
/// ".NAME.kolvex-" and six letters or digits.
bool isOwnTemporary(std::string_view name);

/// Packs the folder `folder`. Returns the exit code: 0 when the PBO was
/// written, 1 otherwise (each reason told on `console`).
int runPackMode(const std::string& folder, Console& console);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_PACK_MODE_H_
