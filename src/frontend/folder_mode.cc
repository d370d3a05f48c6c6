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
#include "platform/file_access.h"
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

// Unpacks the PBO `relative` (its header list `headers`, open as `file`)
// beside itself in `here`, its checksum checked on a thread of its own.
Outcome unpackBeside(const std::string& relative, const PboHeaders& headers,
                     platform::FileReader& file, platform::Folder& here, DecodeOptions options,
                     const DecodeWorld& world) {
  Outcome outcome;
  size_t slash = relative.rfind(platform::kPathSeparator);
  std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  std::string shownFolder = escapeControls(folder);
  std::string unpacked = unpackFolderName(name);
  // "...pbo" would unpack into "..": out of the folder.
  if (unpacked.empty() || !platform::isPlainFileName(unpacked)) {
    world.console.write("Cannot create " + joinPath(shownFolder, escapeControls(unpacked)) + "\n");
    outcome.notWritten += static_cast<unsigned>(headers.entries.size());
    return outcome;
  }
  PboChecksumJob checksum(file, headers);
  outcome = unpackArchive(headers, file, here, unpacked,
                          joinPath(shownFolder, escapeControls(unpacked)), options, world);
  outcome += tellChecksum(checksum.result(), escapeControls(relative), world.console);
  return outcome;
}

// Decodes the Rap file `relative`, read whole, beside itself in `here`.
Outcome decodeBeside(const std::string& relative, std::span<const uint8_t> data,
                     platform::Folder& here, DecodeOptions options, const DecodeWorld& world) {
  Outcome outcome;
  size_t slash = relative.rfind(platform::kPathSeparator);
  std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (rapForm(data) == RapForm::kArma) {
    return decodeInto(data, name, outputName(name, outputExtension(options)), here,
                      escapeControls(folder), options, world);
  }
  // The OFP form and the unknown ones: told under the file's name.
  world.console.write(escapeControls(relative) + "\n");
  tellRefusedForm(rapForm(data), world.console);
  ++outcome.notWritten;
  return outcome;
}

// Handles one file of the walk, `relative` to `root`; its outputs go into
// its folder, reached through `folders` from the root's open handle. A Rap
// file is read whole for its decode; a PBO is told by its header list and
// unpacked from its file in pieces.
Outcome handleFile(const std::string& root, const std::string& relative, FolderChain& folders,
                   DecodeOptions options, const DecodeWorld& world) {
  Outcome outcome;
  Console& console = world.console;
  std::string path = joinPath(root, relative);
  std::vector<uint8_t> start;
  if (!platform::readFileStart(path, kSniffBytes, &start)) return outcome;  // not a regular file
  if (!mayBeInput(relative, start)) return outcome;  // neither a Rap file nor a PBO: left alone
  std::string shown = escapeControls(relative);
  bool rap = rapForm(start) != RapForm::kNotRap;
  std::unique_ptr<platform::InputFile> input;
  std::unique_ptr<platform::FileReader> file;
  InputRead read = InputRead::kCannotOpen;
  if (rap) {
    read = readInput([&path] { return platform::openInputFile(path, &inputReadParts); }, &input);
  } else if ((file = platform::openInputReader(path)) && readStart(*file, &start)) {
    read = InputRead::kRead;
  }
  if (read != InputRead::kRead) {
    console.write(read == InputRead::kOutOfMemory ? shown + ": Out of memory, decode stopped\n"
                                                  : "Cannot read " + shown + "\n");
    ++outcome.notWritten;
    return outcome;
  }
  platform::Folder* here = folders.reach(folderNames(relative));
  if (here == nullptr) {
    // Replaced (by a link, say) since the walk listed it.
    console.write("Cannot read " + shown + "\n");
    ++outcome.notWritten;
    return outcome;
  }
  if (rap) return decodeBeside(relative, input->bytes(), *here, options, world);
  PboHeaders headers;
  switch (streamInputKind(relative, start, *file, &headers)) {
    case InputKind::kPbo:
      return unpackBeside(relative, headers, *file, *here, options, world);
    case InputKind::kCutPbo:
      console.write(cutPboLine(shown));
      ++outcome.notWritten;
      return outcome;
    case InputKind::kArmaRap:
    case InputKind::kOtherRap:
    case InputKind::kOther:
      break;
  }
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
