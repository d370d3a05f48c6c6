#include "frontend/unpack_mode.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "archive/lzss.h"
#include "archive/pbo_checksum_job.h"
#include "archive/pbo_properties.h"
#include "platform/directories.h"
#include "platform/file_access.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// The name of the file every packer reads the prefix from.
constexpr std::string_view kPrefixFile = kPrefixFileName;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 0x20) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 0x20) : b[i];
    if (x != y) return false;
  }
  return true;
}

// An entry's name as the console shows it: inside `shownFolder`, with the
// platform's separator between its components, like the files written.
std::string shownEntry(const std::string& shownFolder, std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\' || c == '/') c = platform::kPathSeparator;
  }
  return joinPath(shownFolder, path);
}

std::string methodLine(const PboEntry& entry, const std::string& shown) {
  char method[64];
  std::snprintf(method, sizeof method, "packing method 0x%08X", entry.packingMethod);
  const char* kind = entry.packingMethod == kPboCompressed ? "compressed" : "encrypted";
  return shown + ": " + kind + " (" + method + "), skipped\n";
}

// Writes `size` bytes at `data` as a new file at `path`, shown as `shown`;
// with `timeStamp`, its modification time is set to it once written.
void writeNewFile(const void* data, size_t size, const std::string& path, const std::string& shown,
                  DecodeHost& host, RunTally& tally,
                  std::optional<uint32_t> timeStamp = std::nullopt) {
  std::unique_ptr<platform::OutputFile> file = createNewFile(path, shown, host);
  if (!file) {
    ++tally.notWritten;
    return;
  }
  host.console(shown + "\n");
  platform::CommitResult result = platform::CommitResult::kFailed;
  if (file->write(data, size)) result = commitNewFile(*file, shown, host);
  if (result == platform::CommitResult::kFailed) host.console("Cannot write " + shown + "\n");
  if (result == platform::CommitResult::kCommitted) {
    // The entry's time stamp, so that packing the folder again gives it
    // back; a file system that refuses the time still has the file.
    if (timeStamp) platform::setModificationTime(path, *timeStamp);
    ++tally.written;
  } else {
    ++tally.notWritten;
  }
}

// Writes the prefix of the header extension to $PBOPREFIX$, so that the
// folder packs again under the same prefix; unless the archive carries a
// file of that name itself, which then is the one that counts.
void writePrefix(const PboArchive& archive, const std::string& folder,
                 const std::string& shownFolder, DecodeHost& host, RunTally& tally) {
  std::string_view prefix = archive.property("prefix");
  if (prefix.empty()) return;
  for (const PboEntry& entry : archive.entries) {
    if (equalsIgnoringCase(entry.name, kPrefixFile)) return;
  }
  writeNewFile(prefix.data(), prefix.size(), joinPath(folder, kPrefixFile),
               joinPath(shownFolder, kPrefixFile), host, tally);
}

// Writes every header property, in order, to $PBOPROPERTIES$ beside
// $PBOPREFIX$, so that packing the folder gives the PBO its properties
// back; unless the archive carries a file of that name itself.
void writeProperties(const PboArchive& archive, const std::string& folder,
                     const std::string& shownFolder, DecodeHost& host, RunTally& tally) {
  if (archive.properties.empty()) return;
  for (const PboEntry& entry : archive.entries) {
    if (equalsIgnoringCase(entry.name, kPropertiesFileName)) return;
  }
  PboPropertyList properties;
  for (const auto& [key, value] : archive.properties) {
    if (!fitsPropertyLine(key, value)) {
      host.console(joinPath(shownFolder, kPropertiesFileName) + ": property " + std::string(key) +
                   " does not fit on a line, left out\n");
    }
    properties.emplace_back(key, value);
  }
  std::string text = formatProperties(properties);
  writeNewFile(text.data(), text.size(), joinPath(folder, kPropertiesFileName),
               joinPath(shownFolder, kPropertiesFileName), host, tally);
}

// Writes one entry's bytes as they are.
void writeStored(std::span<const uint8_t> data, uint32_t timeStamp, const std::string& path,
                 const std::string& shown, DecodeHost& host, RunTally& tally) {
  writeNewFile(data.data(), data.size(), path, shown, host, tally, timeStamp);
}

}  // namespace

void decodeInto(std::span<const uint8_t> data, std::string_view fileName, std::string output,
                const std::string& folder, const std::string& shownFolder, DecodeOptions options,
                DecodeHost& host, RunTally& tally) {
  OutputNaming naming;
  naming.output = std::move(output);
  naming.shown = joinPath(shownFolder, naming.output);
  if (refuseExisting(joinPath(folder, naming.output), naming.shown, host)) {
    ++tally.notWritten;
    return;
  }
  PlacedHost placed(host, tally);
  placed.place(data, folder, shownFolder);
  if (decodeFile(std::string(fileName), options, placed, DecodeLimits(), nullptr, &naming)) {
    ++tally.decoded;
  } else if (placed.refusals() == 0) {
    ++tally.notWritten;  // a refusal was counted where it happened
  }
}

bool hasRapSignature(std::span<const uint8_t> data) {
  static const uint8_t kSignature[4] = {0x00, 'r', 'a', 'P'};
  return data.size() >= 4 && std::memcmp(data.data(), kSignature, 4) == 0;
}

bool isArmaRap(std::span<const uint8_t> data) {
  static const uint8_t kArma[12] = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0};
  return data.size() >= 16 && std::memcmp(data.data(), kArma, sizeof kArma) == 0;
}

bool hasPboExtension(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.size() >= 4 && equalsIgnoringCase(name.substr(name.size() - 4), ".pbo");
}

bool readAsPbo(std::string_view path, std::span<const uint8_t> data, PboArchive* archive) {
  if (hasRapSignature(data)) return false;
  if (!hasPboExtension(path) && !startsWithPboExtension(data)) return false;
  return readPbo(data, archive);
}

bool splitEntryName(std::string_view name, std::vector<std::string_view>* components) {
  components->clear();
  size_t start = 0;
  for (;;) {
    size_t end = name.find_first_of("/\\", start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty component also stands for a name that starts with a
    // separator (absolute) or ends with one (a folder, not a file).
    if (part.empty() || part.find(':') != std::string_view::npos ||
        !platform::isPlainFileName(part)) {
      return false;
    }
    components->push_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string unpackFolderName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // As for the main output's name, the first character is never taken for
  // the start of an extension.
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

void unpackArchive(const PboArchive& archive, const std::string& folder,
                   const std::string& shownFolder, DecodeOptions options, DecodeHost& host,
                   RunTally& tally) {
  if (!platform::makeFolder(folder)) {
    host.console("Cannot create " + (shownFolder.empty() ? folder : shownFolder) + "\n");
    tally.notWritten += static_cast<unsigned>(archive.entries.size());
    return;
  }
  writePrefix(archive, folder, shownFolder, host, tally);
  writeProperties(archive, folder, shownFolder, host, tally);
  // Folders made or found sound in this run, so that each is made once.
  std::set<std::string> madeFolders;
  std::vector<std::string_view> components;
  for (const PboEntry& entry : archive.entries) {
    // Names in Windows-1252 become UTF-8 file names where names are UTF-8.
    const std::string name =
        platform::kUtf8FileNames ? utf8EntryName(entry.name) : std::string(entry.name);
    if (entry.packingMethod != kPboStored && entry.packingMethod != kPboCompressed) {
      host.console(methodLine(entry, shownEntry(shownFolder, name)));
      ++tally.notWritten;
      continue;
    }
    if (!splitEntryName(name, &components)) {
      host.console("Cannot create " + shownEntry(shownFolder, name) + "\n");
      ++tally.notWritten;
      continue;
    }
    if (!entry.inFile) {
      host.console(shownEntry(shownFolder, name) + ": data beyond the end of the file, not written\n");
      ++tally.notWritten;
      continue;
    }
    std::span<const uint8_t> data = entry.data;
    std::vector<uint8_t> expanded;
    if (entry.packingMethod == kPboCompressed) {
      if (!expandLzss(entry.data, entry.originalSize, &expanded)) {
        host.console(shownEntry(shownFolder, name) + ": compressed data damaged, not written\n");
        ++tally.notWritten;
        continue;
      }
      data = expanded;
    }
    // The folders one component at a time: a component that exists as a
    // link (or a file) is refused, so nothing is written through a link
    // out of the folder.
    std::string path = folder;
    std::string shown = shownFolder;
    bool placed = true;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
      path = joinPath(path, components[i]);
      shown = joinPath(shown, components[i]);
      if (madeFolders.count(path) != 0) continue;
      if (!platform::makeFolder(path)) {
        host.console("Cannot create " + shown + "\n");
        placed = false;
        break;
      }
      madeFolders.insert(path);
    }
    if (!placed) {
      ++tally.notWritten;
      continue;
    }
    std::string_view fileName = components.back();
    if (isArmaRap(data)) {
      // An entry named config.bin gives config.cpp; every other keeps its
      // name (mission.sqm, *.rvmat, *.bisurf: the game and the packers
      // read the text under that name).
      std::string output =
          equalsIgnoringCase(fileName, "config.bin") ? "config.cpp" : std::string(fileName);
      decodeInto(data, fileName, std::move(output), path, shown, options, host, tally);
    } else {
      writeStored(data, entry.timeStamp, joinPath(path, fileName), joinPath(shown, fileName), host,
                  tally);
    }
  }
}

void tellChecksum(PboChecksum checksum, const std::string& shownPbo, DecodeHost& host,
                  RunTally& tally) {
  if (checksum != PboChecksum::kMismatch) return;
  host.console(shownPbo + ": checksum does not match its contents\n");
  ++tally.faults;
}

std::string tallyLine(const RunTally& tally) {
  char line[160];
  std::snprintf(line, sizeof line, "%u %s written (%u decoded), %u not written\n", tally.written,
                tally.written == 1 ? "file" : "files", tally.decoded, tally.notWritten);
  return line;
}

int runUnpackMode(const std::string& path, const PboArchive& archive, DecodeOptions options,
                  DecodeHost& host) {
  RunTally tally;
  PboChecksumJob checksum(archive);
  std::string folder = unpackFolderName(path);
  if (folder.empty() || !platform::isPlainFileName(folder)) {
    host.console("Cannot create " + folder + "\n");
    tally.notWritten += static_cast<unsigned>(archive.entries.size());
  } else {
    unpackArchive(archive, folder, "", options, host, tally);
  }
  tellChecksum(checksum.result(), path, host, tally);
  host.console(tallyLine(tally));
  return tally.notWritten == 0 && tally.faults == 0 ? 0 : 1;
}

}  // namespace kolvex
