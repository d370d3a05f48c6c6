#include "frontend/unpack_mode.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "archive/pbo_checksum_job.h"
#include "archive/pbo_properties.h"
#include "decoder/rap_format.h"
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

std::string methodLine(const PboStreamEntry& entry, const std::string& shown) {
  char method[64];
  std::snprintf(method, sizeof method, "packing method 0x%08X", entry.packingMethod);
  const char* kind = entry.packingMethod == kPboCompressed ? "compressed" : "encrypted";
  return shown + ": " + kind + " (" + method + "), skipped\n";
}

// How filling a new file ended.
enum class Fill {
  kDone,
  kWriteFailed,
  kDropped,  // its bytes could not all be had; the filler told why
};

// Makes the new file `name` in `folder`, shown as `shown`, and has `fill`
// write its bytes; with `timeStamp`, the file takes it as its modification
// time. Only a file filled whole takes its name.
Outcome writeNewFile(platform::Folder& folder, const std::string& name, const std::string& shown,
                     Console& console, const std::function<Fill(platform::OutputFile&)>& fill,
                     std::optional<uint32_t> timeStamp = std::nullopt) {
  Outcome outcome;
  std::unique_ptr<platform::OutputFile> file = createNewFile(folder, name, shown, console);
  if (!file) {
    ++outcome.notWritten;
    return outcome;
  }
  console.write(shown + "\n");
  Fill filled = fill(*file);
  platform::CommitResult result = platform::CommitResult::kFailed;
  if (filled == Fill::kDone) {
    // The entry's time stamp, so that packing the folder again gives it
    // back; set through the open file, before it takes its name. A file
    // system that refuses the time still gets the file.
    if (timeStamp) file->setModificationTime(*timeStamp);
    result = commitNewFile(*file, shown, console);
  }
  if (filled != Fill::kDropped && result == platform::CommitResult::kFailed) {
    console.write("Cannot write " + shown + "\n");
  }
  if (result == platform::CommitResult::kCommitted) {
    ++outcome.written;
  } else {
    ++outcome.notWritten;
  }
  return outcome;
}

// Writes the `size` bytes at `data` as the new file `name` in `folder`.
Outcome writeBytes(const void* data, size_t size, platform::Folder& folder, const std::string& name,
                   const std::string& shown, Console& console) {
  return writeNewFile(folder, name, shown, console, [data, size](platform::OutputFile& file) {
    return file.write(data, size) ? Fill::kDone : Fill::kWriteFailed;
  });
}

// True when the PBO holds an entry named `name` (in any case).
bool holdsEntry(const PboHeaders& headers, std::string_view name) {
  return std::any_of(
      headers.entries.begin(), headers.entries.end(),
      [name](const PboStreamEntry& entry) { return equalsIgnoringCase(entry.name, name); });
}

// Writes the prefix of the header extension to $PBOPREFIX$, so that the
// folder packs again under the same prefix; unless the archive carries a
// file of that name itself, which then is the one that counts.
Outcome writePrefix(const PboHeaders& headers, platform::Folder& folder,
                    const std::string& shownFolder, Console& console) {
  // The first property of that name, as every reader takes it.
  auto prefix = std::find_if(headers.properties.begin(), headers.properties.end(),
                             [](const auto& property) { return property.first == "prefix"; });
  if (prefix == headers.properties.end() || prefix->second.empty()) return {};
  if (holdsEntry(headers, kPrefixFile)) return {};
  return writeBytes(prefix->second.data(), prefix->second.size(), folder, std::string(kPrefixFile),
                    joinPath(shownFolder, kPrefixFile), console);
}

// Writes every header property, in order, to $PBOPROPERTIES$ beside
// $PBOPREFIX$, so that packing the folder gives the PBO its properties
// back; unless the archive carries a file of that name itself.
Outcome writeProperties(const PboHeaders& headers, platform::Folder& folder,
                        const std::string& shownFolder, Console& console) {
  if (headers.properties.empty() || holdsEntry(headers, kPropertiesFileName)) return {};
  std::string shown = joinPath(shownFolder, kPropertiesFileName);
  for (const auto& [key, value] : headers.properties) {
    if (!fitsPropertyLine(key, value)) {
      console.write(shown + ": property " + escapeControls(key) +
                    " does not fit on a line, left out\n");
    }
  }
  std::string text = formatProperties(headers.properties);
  return writeBytes(text.data(), text.size(), folder, std::string(kPropertiesFileName), shown,
                    console);
}

// What an entry holds, learned before anything is made for it.
struct EntryStart {
  /// Its first kRapHeaderSize bytes (fewer when it is shorter), or all of
  /// it when it is an ArmA Rap file.
  std::vector<uint8_t> bytes;
  bool rap = false;
};

// Reads `entry` far enough to tell an ArmA Rap file, and such a file whole:
// its decode needs it whole (the decoder bounds what it does with it); any
// other entry is copied in pieces later. A compressed entry is expanded
// here once, which proves its data sound before its file is made. False,
// after its line, when that cannot be done.
bool readEntryStart(platform::FileReader& file, const PboStreamEntry& entry,
                    const std::string& shown, Console& console, EntryStart* start) {
  bool outOfMemory = false;
  PboEntryRead read = PboEntryRead::kRead;
  try {
    if (entry.packingMethod == kPboCompressed) {
      read = readEntryBytes(file, entry, [start, &entry](std::span<const uint8_t> piece) {
        size_t keep = start->rap ? piece.size()
                                 : std::min(piece.size(), kRapHeaderSize - start->bytes.size());
        start->bytes.insert(start->bytes.end(), piece.begin(), piece.begin() + keep);
        if (!start->rap && start->bytes.size() == kRapHeaderSize) {
          start->rap = rapForm(start->bytes) == RapForm::kArma;
          if (start->rap) {
            start->bytes.reserve(entry.originalSize);
            start->bytes.insert(start->bytes.end(), piece.begin() + keep, piece.end());
          }
        }
        return true;
      });
    } else {
      start->bytes.resize(std::min<size_t>(entry.dataSize, kRapHeaderSize));
      start->rap = file.readAt(entry.dataOffset, start->bytes.data(), start->bytes.size()) &&
                   rapForm(start->bytes) == RapForm::kArma;
      if (start->rap) {
        start->bytes.resize(entry.dataSize);
        if (!file.readAt(entry.dataOffset, start->bytes.data(), start->bytes.size())) {
          read = PboEntryRead::kReadError;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (outOfMemory) {
    console.write(shown + ": Out of memory, decode stopped\n");
  } else if (read == PboEntryRead::kDamaged) {
    console.write(shown + ": compressed data damaged, not written\n");
  } else if (read != PboEntryRead::kRead) {
    console.write("Cannot read " + shown + "\n");
  }
  return !outOfMemory && read == PboEntryRead::kRead;
}

// Copies the bytes of `entry` into `out` in pieces, expanded when they are
// compressed.
Fill copyEntry(platform::FileReader& file, const PboStreamEntry& entry, platform::OutputFile& out,
               const std::string& shown, Console& console) {
  bool writeFailed = false;
  PboEntryRead read =
      readEntryBytes(file, entry, [&out, &writeFailed](std::span<const uint8_t> piece) {
        writeFailed = !out.write(piece.data(), piece.size());
        return !writeFailed;
      });
  if (read == PboEntryRead::kRead) return Fill::kDone;
  if (writeFailed) return Fill::kWriteFailed;
  // The file changed since its entry was first read.
  console.write(read == PboEntryRead::kDamaged ? shown + ": compressed data damaged, not written\n"
                                               : "Cannot read " + shown + "\n");
  return Fill::kDropped;
}

// Writes one entry: decoded when it is an ArmA Rap file, else as it is.
// Its folders are made one component at a time, each in the one above it:
// a component that exists as a link (or a file) is refused, so nothing is
// written through a link out of the folder, even one made meanwhile.
Outcome unpackEntry(const PboStreamEntry& entry, platform::FileReader& file, FolderChain& folders,
                    const std::string& shownFolder, DecodeOptions options,
                    const DecodeWorld& world) {
  Outcome outcome;
  Console& console = world.console;
  // Names in Windows-1252 become UTF-8 file names where names are UTF-8.
  const std::string name = platform::kUtf8FileNames ? utf8EntryName(entry.name) : entry.name;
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
  EntryStart start;
  if (!readEntryStart(file, entry, shownEntry(shownFolder, name), console, &start)) {
    ++outcome.notWritten;
    return outcome;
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
  if (start.rap) {
    return decodeInto(start.bytes, fileName, entryOutputName(fileName, options), *folder, shown,
                      options, world);
  }
  std::string shownFile = joinPath(shown, escapeControls(fileName));
  return writeNewFile(
      *folder, std::string(fileName), shownFile, console,
      [&](platform::OutputFile& out) { return copyEntry(file, entry, out, shownFile, console); },
      entry.timeStamp);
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

Outcome unpackArchive(const PboHeaders& headers, platform::FileReader& file,
                      platform::Folder& parent, const std::string& name,
                      const std::string& shownFolder, DecodeOptions options,
                      const DecodeWorld& world) {
  RunTally tally;
  std::unique_ptr<platform::Folder> folder = parent.makeFolder(name);
  if (!folder) {
    world.console.write("Cannot create " +
                        (shownFolder.empty() ? escapeControls(name) : shownFolder) + "\n");
    tally.notWritten += static_cast<unsigned>(headers.entries.size());
    return tally;
  }
  tally += writePrefix(headers, *folder, shownFolder, world.console);
  tally += writeProperties(headers, *folder, shownFolder, world.console);
  FolderChain folders(*folder, true);
  for (const PboStreamEntry& entry : headers.entries) {
    tally += unpackEntry(entry, file, folders, shownFolder, options, world);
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

int runUnpackMode(const std::string& path, const PboHeaders& headers, platform::FileReader& file,
                  DecodeOptions options, const DecodeWorld& world) {
  RunTally tally;
  // The checksum reads the file on a thread of its own beside the unpack.
  PboChecksumJob checksum(file, headers);
  std::string folder = unpackFolderName(path);
  // Named first, so that every line after it reads as inside it.
  world.console.write("Unpacking into " + escapeControls(folder) + "\n");
  std::unique_ptr<platform::Folder> current = platform::openFolder(".");
  if (folder.empty() || !platform::isPlainFileName(folder) || !current) {
    world.console.write("Cannot create " + escapeControls(folder) + "\n");
    tally.notWritten += static_cast<unsigned>(headers.entries.size());
  } else {
    tally = unpackArchive(headers, file, *current, folder, "", options, world);
  }
  tally += tellChecksum(checksum.result(), escapeControls(path), world.console);
  return endRun(tally, world.console);
}

}  // namespace kolvex
