// A PBO listed instead of unpacked: its header properties, one line per
// entry and whether its closing checksum matches, as text or as one JSON
// document. Nothing is written to disk.
#ifndef KOLVEX_FRONTEND_LIST_MODE_H_
#define KOLVEX_FRONTEND_LIST_MODE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/pbo_format.h"
#include "platform/platform.h"

namespace kolvex {

/// The listing of `archive` (read whole by readPbo) as text: the
/// properties, a heading and one line per entry, the checksum line (as
/// checkPboChecksum tells it: "ok", "mismatch" or "none").
std::string pboListingText(const PboArchive& archive);

/// The listing as one JSON document: {"properties": [[key, value], ...],
/// "entries": [{"name", "method", "size", "originalSize", "timestamp",
/// "offset"}, ...], "checksum": "ok" | "mismatch" | "none"}, ended by a
/// line end.
std::string pboListingJson(const PboArchive& archive);

/// Where a listing goes: the listing itself, and the messages (with JSON,
/// standard error, so that standard output holds the document alone).
struct ListOutput {
  std::function<void(std::string_view)> listing;
  std::function<void(std::string_view)> messages;
};

/// Gives the input whole: null when it cannot be opened or read; throws
/// std::bad_alloc when it does not fit in memory.
using InputOpener = std::function<std::unique_ptr<platform::InputFile>()>;

/// Lists the PBO at `path` (read with `open`), as JSON when `json`. A PBO
/// is what a run would unpack (see inputKind). Returns the exit code: 0
/// when it was listed; 1 when it cannot be read, is not a PBO (one line
/// saying that only PBOs are listed) or its header list is cut short.
int runListMode(const std::string& path, bool json, const InputOpener& open,
                const ListOutput& output);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_LIST_MODE_H_
