#include "frontend/input_kind.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decoder/rap_format.h"
#include "decoder/thread_policy.h"
#include "frontend/file_names.h"
#include "frontend/folder_mode.h"
#include "frontend/placements.h"
#include "frontend/unpack_mode.h"
#include "platform/directories.h"
#include "platform/file_access.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

constexpr uint8_t kSignature[4] = {0x00, 'r', 'a', 'P'};
// The ArmA form: the int32 values 0 and 8 after the signature.
constexpr uint8_t kArmaVariant[8] = {0, 0, 0, 0, 8, 0, 0, 0};
// The older OFP form is told by these bytes at offset 4.
constexpr uint8_t kOfpVariant[3] = {4, 0, 0};

// Inputs smaller than this are given back where they were read: a thread
// costs more than their pages.
constexpr size_t kReleaseApartBytes = 8 << 20;

bool hasRapSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kSignature, 4) == 0;
}

// True when `archive`, read from `bytes`, accounts for the whole file: at
// least one entry, every entry's data inside it, and after them nothing, or
// the closing checksum (a 0 byte and 20 bytes).
bool fillsFile(const PboArchive& archive, std::span<const uint8_t> bytes) {
  if (archive.entries.empty()) return false;
  const PboEntry& last = archive.entries.back();
  if (!last.inFile) return false;
  uint64_t end = last.dataOffset + last.dataSize;
  uint64_t rest = bytes.size() - end;
  return rest == 0 || (rest == 21 && bytes[static_cast<size_t>(end)] == 0);
}

}  // namespace

RapForm rapForm(std::span<const uint8_t> bytes) {
  if (!hasRapSignature(bytes)) return RapForm::kNotRap;
  if (bytes.size() >= 7 && std::memcmp(bytes.data() + 4, kOfpVariant, 3) == 0) {
    return RapForm::kOfp;
  }
  // A header cut short is refused like an unknown form.
  if (bytes.size() >= kRapHeaderSize && std::memcmp(bytes.data() + 4, kArmaVariant, 8) == 0) {
    return RapForm::kArma;
  }
  return RapForm::kOther;
}

namespace {

// The kind of the Rap file that starts with `bytes`; kOther when they start
// no Rap file.
InputKind rapKind(std::span<const uint8_t> bytes) {
  switch (rapForm(bytes)) {
    case RapForm::kArma:
      return InputKind::kArmaRap;
    case RapForm::kOfp:
    case RapForm::kOther:
      return InputKind::kOtherRap;
    case RapForm::kNotRap:
      break;
  }
  return InputKind::kOther;
}

}  // namespace

InputKind inputKind(std::string_view path, std::span<const uint8_t> bytes, PboArchive* archive) {
  InputKind rap = rapKind(bytes);
  if (rap != InputKind::kOther) return rap;
  bool namedPbo = hasPboExtension(path) || startsWithPboExtension(bytes);
  if (!readPbo(bytes, archive)) return namedPbo ? InputKind::kCutPbo : InputKind::kOther;
  return namedPbo || fillsFile(*archive, bytes) ? InputKind::kPbo : InputKind::kOther;
}

InputKind streamInputKind(std::string_view path, std::span<const uint8_t> start,
                          platform::FileReader& file, PboHeaders* headers) {
  InputKind rap = rapKind(start);
  if (rap != InputKind::kOther) return rap;
  bool namedPbo = hasPboExtension(path) || startsWithPboExtension(start);
  if (readPboHeaders(file, headers) != PboHeadersResult::kRead) {
    return namedPbo ? InputKind::kCutPbo : InputKind::kOther;
  }
  if (namedPbo) return InputKind::kPbo;
  // As fillsFile: the entries' data, then nothing or the closing checksum.
  if (headers->entries.empty() || !headers->entries.back().inFile) return InputKind::kOther;
  uint64_t end = pboDataEnd(*headers);
  uint64_t rest = headers->fileSize - end;
  uint8_t marker = 1;
  if (rest == 0 || (rest == 21 && file.readAt(end, &marker, 1) && marker == 0)) {
    return InputKind::kPbo;
  }
  return InputKind::kOther;
}

bool readStart(platform::FileReader& file, std::vector<uint8_t>* start) {
  start->resize(static_cast<size_t>(std::min<uint64_t>(file.size(), kRapHeaderSize)));
  return start->empty() || file.readAt(0, start->data(), start->size());
}

bool mayBeInput(std::string_view path, std::span<const uint8_t> start) {
  std::string_view name = lastComponent(path);
  bool binName = name.size() >= 4 && equalsIgnoringCase(name.substr(name.size() - 4), ".bin");
  return hasRapSignature(start) || hasPboExtension(path) || startsWithPboExtension(start) ||
         binName;
}

std::string cutPboLine(std::string_view shown) {
  return std::string(shown) + ": PBO cut short in its header list\n";
}

bool decodeRapInput(std::span<const uint8_t> bytes, std::string_view displayName,
                    OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
                    const DecodeLimits& limits, DecodeReport* report, const InputDone& inputDone) {
  RapForm form = rapForm(bytes);
  if (form != RapForm::kArma) {
    tellRefusedForm(form, world.console);
    return false;
  }
  return decodeArmaRap(bytes, displayName, placement, options, world, limits, report, inputDone);
}

bool decodeArmaRap(std::span<const uint8_t> bytes, std::string_view displayName,
                   OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
                   const DecodeLimits& limits, DecodeReport* report, const InputDone& inputDone) {
  world.console.write("ArmA format\n");
  return decodeRap(bytes, displayName, placement, options, world, limits, report, inputDone);
}

void tellRefusedForm(RapForm form, Console& console) {
  switch (form) {
    case RapForm::kNotRap:
      console.write("Invalid Rap file\n");
      return;
    case RapForm::kOfp:
      console.write("OFP format\n");
      [[fallthrough]];
    case RapForm::kOther:
      console.write("Unknown-, OFP- or Elite format, aborting\n");
      return;
    case RapForm::kArma:
      return;
  }
}

void tellUnread(InputRead read, Console& console) {
  if (read == InputRead::kOutOfMemory) {
    console.write("Out of memory, decode stopped\n");
  } else if (read == InputRead::kCannotOpen) {
    console.write("Can't open source file\n");
  }
}

int decodeInput(const std::string& path, DecodeOptions options, const DecodeWorld& world) {
  if (platform::isFolder(path)) return runFolderMode(path, options, world);
  // Told from its first bytes and, for a PBO, its header list: a PBO is
  // unpacked from its file in pieces, never held whole.
  std::unique_ptr<platform::FileReader> file = platform::openInputReader(path);
  std::vector<uint8_t> start;
  if (!file || !readStart(*file, &start)) {
    tellUnread(InputRead::kCannotOpen, world.console);
    return 1;
  }
  if (rapForm(start) == RapForm::kNotRap) {
    PboHeaders headers;
    switch (streamInputKind(path, start, *file, &headers)) {
      case InputKind::kPbo:
        return runUnpackMode(path, headers, *file, options, world);
      case InputKind::kCutPbo:
        world.console.write(cutPboLine(escapeControls(path)));
        return 1;
      case InputKind::kArmaRap:
      case InputKind::kOtherRap:
      case InputKind::kOther:
        tellRefusedForm(RapForm::kNotRap, world.console);
        return 1;
    }
  }
  file.reset();
  // A Rap file is read once, whole: its decode works on the one copy.
  std::unique_ptr<platform::InputFile> input;
  auto open = [&path] { return platform::openInputFile(path, &inputReadParts); };
  InputRead read = readInput(open, &input);
  if (read != InputRead::kRead) {
    tellUnread(read, world.console);
    return 1;
  }
  CurrentFolderPlacement placement(path, options);
  // Once decoded, the input's pages are given back on a thread of their
  // own while the output is written: for a large input that takes as long
  // as a good part of the write (100 MB bench config: 0.133 -> 0.119 s on
  // all processors). Joined before the run ends.
  std::unique_ptr<platform::WorkerThreads> release;
  auto inputDone = [&input, &release] {
    if (input->bytes().size() < kReleaseApartBytes) return;
    release = platform::startThreads(1, [&input](unsigned) { input.reset(); });
    if (release->count() == 0) input.reset();
  };
  bool decoded = decodeRapInput(input->bytes(), inputDisplayName(path), placement, options, world,
                                DecodeLimits(), nullptr, inputDone);
  release.reset();
  return decoded ? 0 : 1;
}

}  // namespace kolvex
