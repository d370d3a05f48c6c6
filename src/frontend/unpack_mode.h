// A PBO as the input: its entries are written under a folder named after
// it, the Rap files among them decoded to text on the way.
#ifndef KOLVEX_FRONTEND_UNPACK_MODE_H_
#define KOLVEX_FRONTEND_UNPACK_MODE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pbo_format.h"
#include "archive/pbo_stream.h"
#include "decoder/decode_options.h"
#include "decoder/decode_world.h"
#include "frontend/run_tally.h"
#include "platform/directories.h"
#include "platform/file_access.h"

namespace kolvex {

/// Splits a PBO entry's name into its components ("\" and "/" both
/// separate them). False when the name could reach outside the folder or
/// name something other than a plain file there: empty, absolute, a drive
/// letter or ":", an empty, "." or ".." component, or one the platform
/// refuses as a file name (on Windows device names and names ending in "."
/// or a blank).
bool splitEntryName(std::string_view name, std::vector<std::string_view>* components);

/// Writes the entries of the PBO open as `file`, whose header list is
/// `headers`, under the folder `name` in `parent` (made when missing),
/// decoding ArmA Rap entries with `options`. Console names are shown as
/// inside `shownFolder` ("" for the folder itself). Every folder and file
/// is made relative to the open folder above it. The PBO is read in
/// pieces: only a Rap entry is held whole, for its decode. Returns what
/// became of the entries.
Outcome unpackArchive(const PboHeaders& headers, platform::FileReader& file,
                      platform::Folder& parent, const std::string& name,
                      const std::string& shownFolder, DecodeOptions options,
                      const DecodeWorld& world);

/// Tells, on `console`, a closing checksum that does not match its PBO's
/// contents ("NAME: checksum does not match its contents", NAME `shownPbo`,
/// already escaped). Returns the outcome that counts it (a bad checksum);
/// a PBO without one, or with a sound one, gives an empty outcome.
Outcome tellChecksum(PboChecksum checksum, const std::string& shownPbo, Console& console);

/// Decodes the ArmA Rap file `data`, named `fileName`, into `output` in the
/// open `folder` (console names shown inside `shownFolder`), unless a file
/// of that name exists there. Returns what became of it.
Outcome decodeInto(std::span<const uint8_t> data, std::string_view fileName, std::string output,
                   platform::Folder& folder, const std::string& shownFolder, DecodeOptions options,
                   const DecodeWorld& world);

/// Unpacks the PBO at `path`, open as `file` with the header list
/// `headers`, into its folder in the current directory, checks its closing
/// checksum on a thread of its own meanwhile, and ends with the count line.
/// Returns the exit code: 0 when every entry was written whole, no fault
/// was read and the checksum (if any) matched, 1 otherwise.
int runUnpackMode(const std::string& path, const PboHeaders& headers, platform::FileReader& file,
                  DecodeOptions options, const DecodeWorld& world);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_UNPACK_MODE_H_
