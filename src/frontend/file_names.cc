/*
 * Derives output, folder and display names from paths by text alone, without touching the disk.
 * Paths are cut in two ways: outputName and inputDisplayName share nameStart, which seeks the
 * extension in the whole path, while unpackFolderName and hasPboExtension take the last component
 * first. Views cut from a path point into the caller's text, which must outlive them.
 */
#include "frontend/file_names.h"

#include "dictionaries/profile_index.h"
#include "platform/platform.h"

namespace kolvex {

size_t extensionStart(std::string_view text) {
  size_t dot = text.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? text.size() : dot;
}

std::string_view lastComponent(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

// Where the output's and the preamble's names start in `path`: after the
// last separator before the extension. The extension is looked for in the
// whole path, so "data.old\config" has ".old\config" for one.
size_t nameStart(std::string_view path) {
  // Separators after the last dot are cut off here: "a\data.old\config" leaves the stem "a\data",
  // so outputName gives "data.cpp".
  std::string_view stem = path.substr(0, extensionStart(path));
  size_t slash = stem.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string_view outputExtension(DecodeOptions options) {
  return (options & kJsonOutput) != 0 ? ".json" : ".cpp";
}

std::string outputName(std::string_view path, std::string_view extension) {
  size_t start = nameStart(path);
  // The length cannot wrap: the separator was sought before the extension, so start is at most the
  // extension's place.
  std::string name(path.substr(start, extensionStart(path) - start));
  name.append(extension);
  return name;
}

std::string entryOutputName(std::string_view fileName, DecodeOptions options) {
  bool json = (options & kJsonOutput) != 0;
  if (equalsIgnoringCase(fileName, "config.bin")) return json ? "config.json" : "config.cpp";
  return std::string(fileName) + (json ? ".json" : "");
}

std::string_view inputDisplayName(std::string_view path) { return path.substr(nameStart(path)); }

std::string unpackFolderName(std::string_view path) {
  std::string_view name = lastComponent(path);
  return std::string(name.substr(0, extensionStart(name)));
}

bool hasPboExtension(std::string_view path) {
  std::string_view name = lastComponent(path);
  return name.size() >= 4 && equalsIgnoringCase(name.substr(name.size() - 4), ".pbo");
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return profile_index::foldedEqual(a, b);
}

std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20, so UTF-8
    // names would be escaped.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A separator after an empty folder would turn a relative name into one from the root.
  if (!path.empty()) path += platform::kPathSeparator;
  path.append(name);
  return path;
}

}  // namespace kolvex
