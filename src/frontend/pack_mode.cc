#include "frontend/pack_mode.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "archive/pbo_properties.h"
#include "archive/pbo_writer.h"
#include "frontend/file_names.h"
#include "platform/directories.h"
#include "platform/file_access.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// Files are copied into the PBO in pieces of this size.
constexpr size_t kPieceSize = 1 << 20;

// The property files are small texts; anything larger is not one of ours.
constexpr uint64_t kMaxPropertyFile = 1 << 20;

// One file to pack.
struct PackFile {
  std::string name;  // in the PBO, "\" between folders
  std::string path;  // on disk
  uint64_t size = 0;
  int64_t time = 0;
};

// A time stamp of the PBO's 32 bits: seconds since 1970, held in range.
uint32_t timeStamp(int64_t seconds) {
  if (seconds < 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(seconds, std::numeric_limits<uint32_t>::max()));
}

// Whether the item `name` of the folder `relative` (the root: "") goes
// into the PBO: not the property files at the root, not our temporaries,
// not the PBO being written when it lies inside the folder.
bool packed(const std::string& relative, const std::string& name, const std::string& path,
            const std::optional<std::string>& output) {
  if (relative.empty() && (equalsIgnoringCase(name, kPrefixFileName) ||
                           equalsIgnoringCase(name, kPropertiesFileName))) {
    return false;
  }
  return !isOwnTemporary(name) && !(output && platform::sameFile(path, *output));
}

// Lists the files below `root` into `files`, sorted by their names in the
// PBO. Links and other things are told and left out; false, after a line,
// when a folder cannot be read or a file is too large for a PBO entry.
bool collectFiles(const std::string& root, const std::string& outputName, Console& console,
                  std::vector<PackFile>* files) {
  bool ok = true;
  // The PBO of an earlier run, should it lie inside the folder.
  std::optional<std::string> output;
  uint64_t size = 0;
  int64_t time = 0;
  if (platform::fileInfo(outputName, &size, &time)) output = outputName;
  // An explicit stack: a tree may be deeper than the call stack is tall.
  std::vector<std::string> pending{""};
  std::vector<platform::FolderItem> items;
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();
    std::string folder = joinPath(root, relative);
    if (!platform::listFolder(folder, &items)) {
      console.write("Cannot read " + escapeControls(folder) + "\n");
      ok = false;
      continue;
    }
    for (const platform::FolderItem& item : items) {
      std::string shown = joinPath(relative, item.name);
      std::string path = joinPath(root, shown);
      if (item.kind == platform::PathKind::kFolder) {
        pending.push_back(shown);
        continue;
      }
      if (item.kind == platform::PathKind::kLink) {
        console.write(escapeControls(shown) + ": a link, left out\n");
        continue;
      }
      if (item.kind != platform::PathKind::kFile) {
        console.write(escapeControls(shown) + ": not a regular file, left out\n");
        continue;
      }
      if (!packed(relative, item.name, path, output)) continue;
      PackFile file;
      file.name = shown;
      std::replace(file.name.begin(), file.name.end(), platform::kPathSeparator, '\\');
      file.path = path;
      if (!platform::fileInfo(path, &file.size, &file.time)) {
        console.write("Cannot read " + escapeControls(shown) + "\n");
        ok = false;
      } else if (file.size > std::numeric_limits<uint32_t>::max()) {
        console.write(escapeControls(shown) + ": 4 GB or more, more than a PBO entry holds\n");
        ok = false;
      } else {
        files->push_back(std::move(file));
      }
    }
  }
  std::sort(files->begin(), files->end(),
            [](const PackFile& a, const PackFile& b) { return a.name < b.name; });
  return ok;
}

// The text of the property file `name` at the root of `root`, if any.
std::optional<std::string> readPropertyFile(const std::string& root, std::string_view name) {
  std::unique_ptr<platform::FileReader> reader = platform::openFileReader(joinPath(root, name));
  if (!reader || reader->size() > kMaxPropertyFile) return std::nullopt;
  std::string text(static_cast<size_t>(reader->size()), '\0');
  if (!text.empty() && !reader->readAt(0, text.data(), text.size())) return std::nullopt;
  return text;
}

// Copies the file into the PBO: exactly the size its header says, and
// nothing more there; false (told) when it cannot be read or has changed.
// A failed write of the PBO clears `written` and stops the copy too.
bool copyFile(const PackFile& file, PboWriter& writer, std::vector<uint8_t>& buffer,
              Console& console, bool* written) {
  std::unique_ptr<platform::FileReader> reader = platform::openFileReader(file.path);
  std::string shown = file.name;
  std::replace(shown.begin(), shown.end(), '\\', platform::kPathSeparator);
  if (!reader) {
    console.write("Cannot read " + escapeControls(shown) + "\n");
    return false;
  }
  uint64_t left = file.size;
  for (;;) {
    size_t got = 0;
    size_t want =
        static_cast<size_t>(std::min<uint64_t>(buffer.size(), std::max<uint64_t>(left, 1)));
    if (!reader->read(buffer.data(), want, &got)) {
      console.write("Cannot read " + escapeControls(shown) + "\n");
      return false;
    }
    if (got == 0 && left == 0) return true;
    if (got == 0 || got > left) {
      console.write(escapeControls(shown) + ": changed while being packed\n");
      return false;
    }
    if (!writer.writeData(buffer.data(), got)) {
      *written = false;
      return true;
    }
    left -= got;
  }
}

}  // namespace

std::string packOutputName(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
    folder.remove_suffix(1);
  size_t slash = folder.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  return std::string(name) + ".pbo";
}

bool isOwnTemporary(std::string_view name) {
  constexpr std::string_view kMark = ".kolvex-";
  constexpr size_t kLetters = 6;
  if (name.size() < 1 + kMark.size() + kLetters || name[0] != '.') return false;
  if (name.substr(name.size() - kLetters - kMark.size(), kMark.size()) != kMark) return false;
  return std::all_of(name.end() - kLetters, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

int runPackMode(const std::string& folder, Console& console) {
  if (!platform::isFolder(folder)) {
    console.write(escapeControls(folder) + " is not a folder: -pack packs a folder\n");
    return 1;
  }
  std::string output = packOutputName(folder);
  if (output.empty() || !platform::isPlainFileName(output)) {
    console.write("Cannot pack " + escapeControls(folder) + ": name the folder by its own name\n");
    return 1;
  }
  std::vector<PackFile> files;
  if (!collectFiles(folder, output, console, &files)) {
    console.write(escapeControls(output) + " not written\n");
    return 1;
  }
  if (files.empty()) {
    console.write(escapeControls(folder) + " holds no file to pack, " + escapeControls(output) +
                  " not written\n");
    return 1;
  }
  PboPropertyList properties = readPropertyFiles(readPropertyFile(folder, kPropertiesFileName),
                                                 readPropertyFile(folder, kPrefixFileName));
  std::unique_ptr<platform::OutputFile> out = platform::createOutputFile(output);
  if (!out) {
    console.write("Cannot create " + escapeControls(output) + "\n");
    return 1;
  }
  PboWriter writer([&out](const void* data, size_t size) { return out->write(data, size); });
  std::vector<PboWriterEntry> headers;
  headers.reserve(files.size());
  for (const PackFile& file : files) {
    headers.push_back({file.name, timeStamp(file.time), static_cast<uint32_t>(file.size)});
  }
  bool written = writer.writeHeaders(properties, headers);
  bool read = true;
  std::vector<uint8_t> buffer(kPieceSize);
  for (size_t i = 0; written && read && i < files.size(); ++i) {
    read = copyFile(files[i], writer, buffer, console, &written);
  }
  // Only a whole PBO takes the name: otherwise the temporary goes and an
  // earlier NAME.pbo stays as it was.
  if (!read) {
    console.write(escapeControls(output) + " not written\n");
    return 1;
  }
  if (!written || !writer.finish() || out->commit() != platform::CommitResult::kCommitted) {
    console.write("Cannot write " + escapeControls(output) + "\n");
    return 1;
  }
  char line[64];
  std::snprintf(line, sizeof line, ": %zu %s packed\n", files.size(),
                files.size() == 1 ? "file" : "files");
  console.write(escapeControls(output) + line);
  return 0;
}

}  // namespace kolvex
