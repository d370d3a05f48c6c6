#include "frontend/folder_mode.h"

#include <memory>
#include <new>
#include <vector>

#include "archive/pbo_checksum_job.h"
#include "archive/pbo_format.h"
#include "decoder/thread_policy.h"
#include "frontend/file_names.h"
#include "frontend/folder_chain.h"
#include "frontend/input_kind.h"
#include "frontend/run_tally.h"
#include "frontend/unpack_mode.h"
#include "platform/directories.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// Enough of a file to tell a Rap file or a PBO with the header extension.
constexpr size_t kSniffBytes = 16;

// Splits a path of the walk into its folders' names and the file's.
std::vector<std::string_view> folderNames(std::string_view relative) {
  std::vector<std::string_view> names;
  size_t start = 0;
  for (size_t end; (end = relative.find(platform::kPathSeparator, start)) != std::string::npos;
       start = end + 1) {
    names.push_back(relative.substr(start, end - start));
  }
  return names;
}

// Handles one file of the walk, `relative` to `root`; its outputs go into
// its folder, reached through `folders` from the root's open handle.
Outcome handleFile(const std::string& root, const std::string& relative, FolderChain& folders,
                   DecodeOptions options, const DecodeWorld& world) {
  Outcome outcome;
  Console& console = world.console;
  std::string path = joinPath(root, relative);
  std::vector<uint8_t> start;
  if (!platform::readFileStart(path, kSniffBytes, &start)) return outcome;  // not a regular file
  if (!mayBeInput(relative, start)) return outcome;  // neither a Rap file nor a PBO: left alone
  std::string shown = escapeControls(relative);
  std::unique_ptr<platform::InputFile> input;
  InputRead read =
      readInput([&path] { return platform::openInputFile(path, &inputReadParts); }, &input);
  if (read != InputRead::kRead) {
    console.write(read == InputRead::kOutOfMemory ? shown + ": Out of memory, decode stopped\n"
                                                  : "Cannot read " + shown + "\n");
    ++outcome.notWritten;
    return outcome;
  }
  std::span<const uint8_t> data = input->bytes();
  size_t slash = relative.rfind(platform::kPathSeparator);
  std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  std::string shownFolder = escapeControls(folder);
  platform::Folder* here = folders.reach(folderNames(relative));
  if (here == nullptr) {
    // Replaced (by a link, say) since the walk listed it.
    console.write("Cannot read " + shown + "\n");
    ++outcome.notWritten;
    return outcome;
  }
  PboArchive archive;
  switch (inputKind(relative, data, &archive)) {
    case InputKind::kArmaRap:
      return decodeInto(data, name, outputName(name, outputExtension(options)), *here, shownFolder,
                        options, world);
    case InputKind::kOtherRap:
      // The OFP form and the unknown ones: told under the file's name.
      console.write(shown + "\n");
      tellRefusedForm(rapForm(data), console);
      ++outcome.notWritten;
      return outcome;
    case InputKind::kPbo:
      break;
    case InputKind::kCutPbo:
      console.write(cutPboLine(shown));
      ++outcome.notWritten;
      return outcome;
    case InputKind::kOther:
      return outcome;
  }
  std::string unpacked = unpackFolderName(name);
  // "...pbo" would unpack into "..": out of the folder.
  if (unpacked.empty() || !platform::isPlainFileName(unpacked)) {
    console.write("Cannot create " + joinPath(shownFolder, escapeControls(unpacked)) + "\n");
    outcome.notWritten += static_cast<unsigned>(archive.entries.size());
    return outcome;
  }
  // The checksum is computed beside the unpack, on a thread of its own.
  PboChecksumJob checksum(archive);
  outcome = unpackArchive(archive, *here, unpacked, joinPath(shownFolder, escapeControls(unpacked)),
                          options, world);
  outcome += tellChecksum(checksum.result(), shown, console);
  return outcome;
}

}  // namespace

int runFolderMode(const std::string& root, DecodeOptions options, const DecodeWorld& world) {
  RunTally tally;
  std::vector<std::string> files;
  std::vector<platform::PassedOver> passedOver;
  std::unique_ptr<platform::Folder> top = platform::openFolder(root);
  if (!top || !platform::listFiles(root, &files, &passedOver)) {
    world.console.write("Cannot read " + escapeControls(root) + "\n");
    ++tally.notWritten;
  }
  // What the walk could not see is told first, each counted: the counts
  // must not read as if the whole tree had been looked at.
  for (const platform::PassedOver& skipped : passedOver) {
    const char* why = ": cannot be read, passed over\n";
    if (skipped.reason == platform::PassedOver::kFolderLink) {
      why = ": link to a folder, not followed\n";
    } else if (skipped.reason == platform::PassedOver::kUnreadableFolder) {
      why = ": folder cannot be read, not walked\n";
    }
    world.console.write(escapeControls(skipped.path) + why);
    ++tally.notWritten;
  }
  if (top) {
    FolderChain folders(*top, false);
    for (const std::string& relative : files) {
      tally += handleFile(root, relative, folders, options, world);
    }
  }
  return endRun(tally, world.console);
}

}  // namespace kolvex
