#include "frontend/unpack_mode.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "archive/lzss.h"
#include "archive/pbo_checksum_job.h"
#include "archive/pbo_properties.h"
#include "frontend/file_names.h"
#include "frontend/folder_chain.h"
#include "frontend/input_kind.h"
#include "frontend/placements.h"
#include "platform/directories.h"
#include "platform/file_access.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// The name of the file every packer reads the prefix from.
constexpr std::string_view kPrefixFile = kPrefixFileName;

// An entry's name as the console shows it: inside `shownFolder`, with the
// platform's separator between its components, like the files written.
std::string shownEntry(const std::string& shownFolder, std::string_view name) {
  std::string path = escapeControls(name);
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

// Writes `size` bytes at `data` as the new file `name` in `folder`, shown
// as `shown`; with `timeStamp`, the file takes it as its modification time.
Outcome writeNewFile(const void* data, size_t size, platform::Folder& folder,
                     const std::string& name, const std::string& shown, Console& console,
                     std::optional<uint32_t> timeStamp = std::nullopt) {
  Outcome outcome;
  std::unique_ptr<platform::OutputFile> file = createNewFile(folder, name, shown, console);
  if (!file) {
    ++outcome.notWritten;
    return outcome;
  }
  console.write(shown + "\n");
  platform::CommitResult result = platform::CommitResult::kFailed;
  if (file->write(data, size)) {
    // The entry's time stamp, so that packing the folder again gives it
    // back; set through the open file, before it takes its name. A file
    // system that refuses the time still gets the file.
    if (timeStamp) file->setModificationTime(*timeStamp);
    result = commitNewFile(*file, shown, console);
  }
  if (result == platform::CommitResult::kFailed) console.write("Cannot write " + shown + "\n");
  if (result == platform::CommitResult::kCommitted) {
    ++outcome.written;
  } else {
    ++outcome.notWritten;
  }
  return outcome;
}

// Writes the prefix of the header extension to $PBOPREFIX$, so that the
// folder packs again under the same prefix; unless the archive carries a
// file of that name itself, which then is the one that counts.
Outcome writePrefix(const PboArchive& archive, platform::Folder& folder,
                    const std::string& shownFolder, Console& console) {
  std::string_view prefix = archive.property("prefix");
  if (prefix.empty()) return {};
  for (const PboEntry& entry : archive.entries) {
    if (equalsIgnoringCase(entry.name, kPrefixFile)) return {};
  }
  return writeNewFile(prefix.data(), prefix.size(), folder, std::string(kPrefixFile),
                      joinPath(shownFolder, kPrefixFile), console);
}

// Writes every header property, in order, to $PBOPROPERTIES$ beside
// $PBOPREFIX$, so that packing the folder gives the PBO its properties
// back; unless the archive carries a file of that name itself.
Outcome writeProperties(const PboArchive& archive, platform::Folder& folder,
                        const std::string& shownFolder, Console& console) {
  if (archive.properties.empty()) return {};
  for (const PboEntry& entry : archive.entries) {
    if (equalsIgnoringCase(entry.name, kPropertiesFileName)) return {};
  }
  std::string shown = joinPath(shownFolder, kPropertiesFileName);
  PboPropertyList properties;
  for (const auto& [key, value] : archive.properties) {
    if (!fitsPropertyLine(key, value)) {
      console.write(shown + ": property " + escapeControls(key) +
                    " does not fit on a line, left out\n");
    }
    properties.emplace_back(key, value);
  }
  std::string text = formatProperties(properties);
  return writeNewFile(text.data(), text.size(), folder, std::string(kPropertiesFileName), shown,
                      console);
}

// Writes one entry: decoded when it is an ArmA Rap file, else as it is.
// Its folders are made one component at a time, each in the one above it:
// a component that exists as a link (or a file) is refused, so nothing is
// written through a link out of the folder, even one made meanwhile.
Outcome unpackEntry(const PboEntry& entry, FolderChain& folders, const std::string& shownFolder,
                    DecodeOptions options, const DecodeWorld& world) {
  Outcome outcome;
  Console& console = world.console;
  // Names in Windows-1252 become UTF-8 file names where names are UTF-8.
  const std::string name =
      platform::kUtf8FileNames ? utf8EntryName(entry.name) : std::string(entry.name);
  std::vector<std::string_view> components;
  if (entry.packingMethod != kPboStored && entry.packingMethod != kPboCompressed) {
    console.write(methodLine(entry, shownEntry(shownFolder, name)));
    ++outcome.notWritten;
    return outcome;
  }
  if (!splitEntryName(name, &components)) {
    console.write("Cannot create " + shownEntry(shownFolder, name) + "\n");
    ++outcome.notWritten;
    return outcome;
  }
  if (!entry.inFile) {
    console.write(shownEntry(shownFolder, name) +
                  ": data beyond the end of the file, not written\n");
    ++outcome.notWritten;
    return outcome;
  }
  std::span<const uint8_t> data = entry.data;
  std::vector<uint8_t> expanded;
  if (entry.packingMethod == kPboCompressed) {
    if (!expandLzss(entry.data, entry.originalSize, &expanded)) {
      console.write(shownEntry(shownFolder, name) + ": compressed data damaged, not written\n");
      ++outcome.notWritten;
      return outcome;
    }
    data = expanded;
  }
  std::string_view fileName = components.back();
  components.pop_back();
  platform::Folder* folder = folders.reach(components);
  if (folder == nullptr) {
    // Named by the entry: "a/b" where "a" is a file tells of "a/b".
    console.write("Cannot create " + shownEntry(shownFolder, name) + "\n");
    ++outcome.notWritten;
    return outcome;
  }
  std::string shown = shownFolder;
  for (std::string_view component : components) shown = joinPath(shown, escapeControls(component));
  if (rapForm(data) == RapForm::kArma) {
    return decodeInto(data, fileName, entryOutputName(fileName, options), *folder, shown, options,
                      world);
  }
  return writeNewFile(data.data(), data.size(), *folder, std::string(fileName),
                      joinPath(shown, escapeControls(fileName)), console, entry.timeStamp);
}

}  // namespace

Outcome decodeInto(std::span<const uint8_t> data, std::string_view fileName, std::string output,
                   platform::Folder& folder, const std::string& shownFolder, DecodeOptions options,
                   const DecodeWorld& world) {
  Outcome outcome;
  if (refuseExisting(folder, output, joinPath(shownFolder, escapeControls(output)),
                     world.console)) {
    ++outcome.notWritten;
    return outcome;
  }
  // Every output the decode asks for counts itself in the placement; the
  // main output is uncounted only when the decode stopped before it. A
  // damaged body is still decoded into its output, counted as written; the
  // outcome keeps that it is not the whole input, for the exit code.
  RunPlacement placement(folder, shownFolder, std::move(output), world.console, outcome);
  DecodeReport report;
  bool whole = decodeArmaRap(data, fileName, placement, options, world, DecodeLimits(), &report);
  if (!placement.mainAsked()) ++outcome.notWritten;
  if (!whole && report.outputWritten) ++outcome.damaged;
  return outcome;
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

Outcome unpackArchive(const PboArchive& archive, platform::Folder& parent, const std::string& name,
                      const std::string& shownFolder, DecodeOptions options,
                      const DecodeWorld& world) {
  RunTally tally;
  std::unique_ptr<platform::Folder> folder = parent.makeFolder(name);
  if (!folder) {
    world.console.write("Cannot create " +
                        (shownFolder.empty() ? escapeControls(name) : shownFolder) + "\n");
    tally.notWritten += static_cast<unsigned>(archive.entries.size());
    return tally;
  }
  tally += writePrefix(archive, *folder, shownFolder, world.console);
  tally += writeProperties(archive, *folder, shownFolder, world.console);
  FolderChain folders(*folder, true);
  for (const PboEntry& entry : archive.entries) {
    tally += unpackEntry(entry, folders, shownFolder, options, world);
  }
  return tally;
}

Outcome tellChecksum(PboChecksum checksum, const std::string& shownPbo, Console& console) {
  Outcome outcome;
  if (checksum != PboChecksum::kMismatch) return outcome;
  console.write(shownPbo + ": checksum does not match its contents\n");
  ++outcome.badChecksums;
  return outcome;
}

int runUnpackMode(const std::string& path, const PboArchive& archive, DecodeOptions options,
                  const DecodeWorld& world) {
  RunTally tally;
  PboChecksumJob checksum(archive);
  std::string folder = unpackFolderName(path);
  // Named first, so that every line after it reads as inside it.
  world.console.write("Unpacking into " + escapeControls(folder) + "\n");
  std::unique_ptr<platform::Folder> current = platform::openFolder(".");
  if (folder.empty() || !platform::isPlainFileName(folder) || !current) {
    world.console.write("Cannot create " + escapeControls(folder) + "\n");
    tally.notWritten += static_cast<unsigned>(archive.entries.size());
  } else {
    tally = unpackArchive(archive, *current, folder, "", options, world);
  }
  tally += tellChecksum(checksum.result(), escapeControls(path), world.console);
  return endRun(tally, world.console);
}

}  // namespace kolvex
