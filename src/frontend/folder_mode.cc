#include "frontend/folder_mode.h"

#include <new>
#include <vector>

#include "archive/pbo_checksum_job.h"
#include "archive/pbo_format.h"
#include "frontend/placed_host.h"
#include "frontend/unpack_mode.h"
#include "platform/directories.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// Enough of a file to tell a Rap file or a PBO with the header extension.
constexpr size_t kSniffBytes = 16;

std::unique_ptr<platform::InputFile> loadWhole(const std::string& path, DecodeHost& host) {
  try {
    return host.loadInput(path);
  } catch (const std::bad_alloc&) {
    return nullptr;  // more than the process can hold
  }
}

// Handles one file of the walk, `relative` to `root`.
void handleFile(const std::string& root, const std::string& relative, DecodeOptions options,
                DecodeHost& host, RunTally& tally) {
  std::string path = joinPath(root, relative);
  std::vector<uint8_t> start;
  if (!platform::readFileStart(path, kSniffBytes, &start)) return;  // not a regular file
  if (!hasRapSignature(start) && !hasPboExtension(relative) && !startsWithPboExtension(start)) {
    return;  // neither a Rap file nor a PBO: left alone
  }
  std::unique_ptr<platform::InputFile> input = loadWhole(path, host);
  if (!input) {
    host.console("Cannot read " + relative + "\n");
    ++tally.notWritten;
    return;
  }
  std::span<const uint8_t> data = input->bytes();
  size_t slash = relative.rfind(platform::kPathSeparator);
  std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  std::string realFolder = folder.empty() ? root : joinPath(root, folder);
  if (isArmaRap(data)) {
    decodeInto(data, name, outputName(name), realFolder, folder, options, host, tally);
    return;
  }
  if (hasRapSignature(data)) {
    // The OFP form and the unknown ones: the decoder tells which, under the
    // file's name.
    host.console(relative + "\n");
    PlacedHost placed(host, tally);
    placed.place(data, realFolder, folder);
    decodeFile(name, options, placed);
    ++tally.notWritten;
    return;
  }
  PboArchive archive;
  if (readAsPbo(relative, data, &archive)) {
    std::string unpacked = unpackFolderName(name);
    // "...pbo" would unpack into "..": out of the folder.
    if (unpacked.empty() || !platform::isPlainFileName(unpacked)) {
      host.console("Cannot create " + joinPath(folder, unpacked) + "\n");
      tally.notWritten += static_cast<unsigned>(archive.entries.size());
      return;
    }
    PboChecksumJob checksum(archive);
    unpackArchive(archive, joinPath(realFolder, unpacked), joinPath(folder, unpacked), options,
                  host, tally);
    tellChecksum(checksum.result(), relative, host, tally);
  }
}

}  // namespace

int runFolderMode(const std::string& root, DecodeOptions options, DecodeHost& host) {
  RunTally tally;
  std::vector<std::string> files;
  if (!platform::listFiles(root, &files)) {
    host.console("Cannot read " + root + "\n");
    ++tally.notWritten;
  }
  for (const std::string& relative : files) handleFile(root, relative, options, host, tally);
  host.console(tallyLine(tally));
  return tally.notWritten == 0 && tally.faults == 0 ? 0 : 1;
}

int decodeInput(const std::string& path, DecodeOptions options, DecodeHost& host) {
  if (platform::isFolder(path)) return runFolderMode(path, options, host);
  // The file is read once: the look at its first bytes and the decode share
  // the one copy. What cannot be read goes to decodeFile as it is, which
  // reports it as ever.
  std::unique_ptr<platform::InputFile> input = loadWhole(path, host);
  if (input) {
    PboArchive archive;
    if (readAsPbo(path, input->bytes(), &archive)) {
      return runUnpackMode(path, archive, options, host);
    }
    PreloadedHost preloaded(host, path, std::move(input));
    return decodeFile(path, options, preloaded) ? 0 : 1;
  }
  return decodeFile(path, options, host) ? 0 : 1;
}

}  // namespace kolvex
