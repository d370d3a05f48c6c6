// What an input is, told once from its path and first bytes: a Rap file of
// the ArmA form (decoded), a Rap file of another form (told and left), a
// PBO (unpacked), a folder (walked), or anything else. Each kind has its
// handler here or in its mode's file.
#ifndef KOLVEX_FRONTEND_INPUT_KIND_H_
#define KOLVEX_FRONTEND_INPUT_KIND_H_

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pbo_format.h"
#include "archive/pbo_stream.h"
#include "decoder/decode_driver.h"
#include "platform/platform.h"

namespace kolvex {

/// The forms a Rap header can have.
enum class RapForm {
  /// No Rap signature (00 'r' 'a' 'P').
  kNotRap,
  /// The ArmA form, the one decoded: the int32 values 0 and 8 after the
  /// signature.
  kArma,
  /// The older OFP form: 04 00 00 after the signature.
  kOfp,
  /// The signature with anything else after it, or cut short.
  kOther,
};

/// The form of the Rap header at the start of `bytes`.
RapForm rapForm(std::span<const uint8_t> bytes);

enum class InputKind {
  kArmaRap,
  kOtherRap,
  kPbo,
  /// Named ".pbo" or starting with the header extension, but its header
  /// list does not reach its end marker inside the file.
  kCutPbo,
  kOther,
};

/// The kind of the file at `path` whose bytes are `bytes`; for a PBO its
/// headers are read into `archive`. A Rap file is one whatever its name. A
/// file named ".pbo" or starting with the header extension is a PBO when
/// its header list reaches its end marker inside the file; any other file
/// is one when it reads as a PBO whole: the header list ends inside it,
/// holds an entry, and the entries' data fill the rest of the file but for
/// the closing checksum (a 0 byte and 20 bytes), if any. So a PBO without
/// the header extension, or named otherwise (the Workshop's "*_legacy.bin"),
/// is still one.
InputKind inputKind(std::string_view path, std::span<const uint8_t> bytes, PboArchive* archive);

/// The kind of the file at `path`, open as `file`, whose first bytes are
/// `start` (at least kRapHeaderSize where the file has them): as
/// inputKind, but a PBO's header list is read from the file into `headers`
/// and nothing else of it, so that a PBO of any size is told without being
/// read whole. A header text longer than kPboMaxText (none a packer writes)
/// ends the list as a cut does.
InputKind streamInputKind(std::string_view path, std::span<const uint8_t> start,
                          platform::FileReader& file, PboHeaders* headers);

/// The first bytes of `file`: kRapHeaderSize of them, fewer when it is
/// shorter. False when they cannot be read.
bool readStart(platform::FileReader& file, std::vector<uint8_t>* start);

/// True when a file of a folder whose first bytes are `start` (at least 16
/// where the file has them) may be a Rap file or a PBO, and so is worth
/// reading whole: the Rap signature, the header extension, or a name ending
/// in ".pbo" or ".bin" (the Workshop's PBOs without the extension).
bool mayBeInput(std::string_view path, std::span<const uint8_t> start);

/// "NAME: PBO cut short in its header list\n".
std::string cutPboLine(std::string_view shown);

/// Tells the Rap header's form on the console and decodes the ArmA form
/// with decodeRap; the others, and bytes without the signature, are
/// refused with their lines ("Invalid Rap file", "OFP format", "Unknown-,
/// OFP- or Elite format, aborting") and nothing is created.
bool decodeRapInput(std::span<const uint8_t> bytes, std::string_view displayName,
                    OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
                    const DecodeLimits& limits = DecodeLimits(), DecodeReport* report = nullptr,
                    const InputDone& inputDone = nullptr);

/// Decodes `bytes`, known to be an ArmA Rap file, after its line ("ArmA
/// format").
bool decodeArmaRap(std::span<const uint8_t> bytes, std::string_view displayName,
                   OutputPlacement& placement, DecodeOptions options, const DecodeWorld& world,
                   const DecodeLimits& limits = DecodeLimits(), DecodeReport* report = nullptr,
                   const InputDone& inputDone = nullptr);

/// Tells the refused form of a Rap file, or of bytes without the signature
/// ("Invalid Rap file", "OFP format", "Unknown-, OFP- or Elite format,
/// aborting").
void tellRefusedForm(RapForm form, Console& console);

/// How reading an input whole ended.
enum class InputRead { kRead, kCannotOpen, kOutOfMemory };

/// Reads an input whole with `open` (a call that gives the input, or null
/// when it cannot be opened or read, and throws std::bad_alloc when it does
/// not fit in memory).
template <typename Open>
InputRead readInput(Open open, std::unique_ptr<platform::InputFile>* input) {
  try {
    *input = open();
  } catch (const std::bad_alloc&) {
    // More than the process can hold (a sparse file of hundreds of
    // gigabytes, say).
    input->reset();
    return InputRead::kOutOfMemory;
  }
  return *input ? InputRead::kRead : InputRead::kCannotOpen;
}

/// Tells why an input was not read: "Can't open source file", or "Out of
/// memory, decode stopped" when it does not fit in memory.
void tellUnread(InputRead read, Console& console);

/// Decodes the Rap file read by `open` into `placement`, as the tool does
/// for a file named on its command line: "Can't open source file" when it
/// cannot be read, "Out of memory, decode stopped" when it does not fit in
/// memory, otherwise as decodeRapInput.
template <typename Open>
bool decodeRapFile(Open open, std::string_view displayName, OutputPlacement& placement,
                   DecodeOptions options, const DecodeWorld& world,
                   const DecodeLimits& limits = DecodeLimits(), DecodeReport* report = nullptr) {
  std::unique_ptr<platform::InputFile> input;
  InputRead read = readInput(open, &input);
  if (read != InputRead::kRead) {
    tellUnread(read, world.console);
    return false;
  }
  return decodeRapInput(input->bytes(), displayName, placement, options, world, limits, report);
}

/// Decodes whatever `path` names: a folder (runFolderMode), a PBO
/// (runUnpackMode), or else a Rap file into the current directory. Returns
/// the exit code: 0 when everything was written whole and no fault was read,
/// 1 otherwise.
int decodeInput(const std::string& path, DecodeOptions options, const DecodeWorld& world);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_INPUT_KIND_H_
