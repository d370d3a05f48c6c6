// A PBO as the input: its entries are written under a folder named after
// it, the Rap files among them decoded to text on the way.
#ifndef KOLVEX_FRONTEND_UNPACK_MODE_H_
#define KOLVEX_FRONTEND_UNPACK_MODE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/decode_state.h"
#include "archive/pbo_format.h"
#include "frontend/placed_host.h"

namespace kolvex {

/// True when `data` starts with the Rap signature 00 'r' 'a' 'P'.
bool hasRapSignature(std::span<const uint8_t> data);

/// True when `data` is a Rap file of the ArmA form, the one decoded.
bool isArmaRap(std::span<const uint8_t> data);

/// True when the last component of `path` ends in ".pbo", in any case.
bool hasPboExtension(std::string_view path);

/// Reads `data` (the file at `path`) as a PBO: true when it is not a Rap
/// file, its name ends in ".pbo" or its first header is the header
/// extension, and its header list reaches the end marker inside the file.
bool readAsPbo(std::string_view path, std::span<const uint8_t> data, PboArchive* archive);

/// Splits a PBO entry's name into its components ("\" and "/" both
/// separate them). False when the name could reach outside the folder or
/// name something other than a plain file there: empty, absolute, a drive
/// letter or ":", an empty, "." or ".." component, or one the platform
/// refuses as a file name (on Windows device names and names ending in "."
/// or a blank).
bool splitEntryName(std::string_view name, std::vector<std::string_view>* components);

/// The folder a PBO at `path` unpacks into: its file name without the last
/// extension (a "." in its first place starts no extension).
std::string unpackFolderName(std::string_view path);

/// Writes the entries of `archive` under the folder `folder` (created when
/// missing; "" is not allowed), decoding ArmA Rap entries with `options`.
/// Console names are shown as inside `shownFolder` ("" for the folder
/// itself). Counts into `tally`.
void unpackArchive(const PboArchive& archive, const std::string& folder,
                   const std::string& shownFolder, DecodeOptions options, DecodeHost& host,
                   RunTally& tally);

/// Tells, on `host`'s console, a closing checksum that does not match its
/// PBO's contents ("NAME: checksum does not match its contents", NAME
/// `shownPbo`), as a fault in `tally`. A PBO without one is fine.
void tellChecksum(PboChecksum checksum, const std::string& shownPbo, DecodeHost& host,
                  RunTally& tally);

/// Decodes the ArmA Rap file `data`, named `fileName`, into `output` in the
/// folder `folder` (console names shown inside `shownFolder`), unless a
/// file of that name exists there. Counts into `tally`.
void decodeInto(std::span<const uint8_t> data, std::string_view fileName, std::string output,
                const std::string& folder, const std::string& shownFolder, DecodeOptions options,
                DecodeHost& host, RunTally& tally);

/// The last console line of a run: the files written, of which decoded, and
/// those not written.
std::string tallyLine(const RunTally& tally);

/// Unpacks the PBO `archive`, read from the file at `path`, into its folder
/// in the current directory, and ends with the count line. Returns the exit
/// code: 0 when every entry was written, 1 otherwise.
int runUnpackMode(const std::string& path, const PboArchive& archive, DecodeOptions options,
                  DecodeHost& host);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_UNPACK_MODE_H_
