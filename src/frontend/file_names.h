// The names of inputs and outputs: what a decode calls its output, how the
// preamble shows its input, the folder a PBO unpacks into.
#ifndef KOLVEX_FRONTEND_FILE_NAMES_H_
#define KOLVEX_FRONTEND_FILE_NAMES_H_

#include <string>
#include <string_view>

#include "decoder/decode_options.h"

namespace kolvex {

/// Where the extension of `text` starts: at its last "." after the first
/// character (the first is never taken for one, so ".bin" has none), or at
/// its end.
size_t extensionStart(std::string_view text);

/// `path` from its last "/" or "\" on.
std::string_view lastComponent(std::string_view path);

/// The main output's extension: ".json" with kJsonOutput, else ".cpp".
std::string_view outputExtension(DecodeOptions options);

/// The main output's name for an input path: the extension (the last "."
/// after the path's first character) replaced by `extension`, directories
/// dropped.
std::string outputName(std::string_view path, std::string_view extension = ".cpp");

/// The main output's name for the Rap entry `fileName` of a PBO: an entry
/// named config.bin (in any case) gives config.cpp; every other keeps its
/// name (mission.sqm, *.rvmat, *.bisurf: the game and the packers read the
/// text under that name). JSON goes beside: config.json, mission.sqm.json.
std::string entryOutputName(std::string_view fileName, DecodeOptions options);

/// The input's name as the preamble shows it: `path` from its last
/// directory separator on, or from the separator that ends outputName's
/// directory part when the file's name has no "." (see outputName).
std::string_view inputDisplayName(std::string_view path);

/// The folder a PBO at `path` unpacks into: its file name without the last
/// extension (a "." in its first place starts no extension).
std::string unpackFolderName(std::string_view path);

/// True when the last component of `path` ends in ".pbo", in any case.
bool hasPboExtension(std::string_view path);

/// True when `a` and `b` are the same but for the case of A to Z.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// `text` as the tool's own console lines show a name: every byte below
/// 0x20 and 0x7F as \x and two upper-case hex digits (\x1B), so that
/// a name from a file can neither move the cursor nor fake a line.
std::string escapeControls(std::string_view text);

/// `folder`, the platform's separator and `name`; `name` alone when
/// `folder` is empty.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_FILE_NAMES_H_
