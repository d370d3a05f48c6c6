// A PBO read from its file in pieces instead of whole: the header list
// first (names and texts copied out, so nothing of the file stays in
// memory), then each entry's data and the closing checksum in pieces of
// at most 1 MB. Memory is bounded by the header list, whatever the size of
// the data: what an unpack of a PBO of several GB needs.
#ifndef KOLVEX_ARCHIVE_PBO_STREAM_H_
#define KOLVEX_ARCHIVE_PBO_STREAM_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/pbo_format.h"
#include "archive/pbo_properties.h"
#include "platform/file_access.h"

namespace kolvex {

/// One entry of a PBO read from its file.
struct PboStreamEntry {
  std::string name;  // as the header holds it
  uint32_t packingMethod = 0;
  uint32_t originalSize = 0;
  uint32_t timeStamp = 0;
  uint32_t dataSize = 0;
  uint64_t dataOffset = 0;
  /// True when all dataSize bytes lie inside the file.
  bool inFile = false;
};

/// The header list of a PBO read from its file.
struct PboHeaders {
  bool hasExtension = false;
  PboPropertyList properties;
  std::vector<PboStreamEntry> entries;
  uint64_t dataStart = 0;
  uint64_t fileSize = 0;
};

enum class PboHeadersResult {
  kRead,
  /// The list does not reach its end marker inside the file.
  kCut,
  /// A name or text longer than any packer writes (64 KB): not a PBO.
  kTooLong,
  kReadError,
};

/// The longest name or text the header list may hold.
inline constexpr size_t kPboMaxText = 64 * 1024;

/// Reads the header list of the PBO in `file` into `headers` (what was
/// read so far when it is not kRead). Reads as readPbo does.
PboHeadersResult readPboHeaders(platform::FileReader& file, PboHeaders* headers);

/// Where the entries' data end.
uint64_t pboDataEnd(const PboHeaders& headers);

/// Hands `entry`'s data, which must lie inside the file, to `sink` in
/// order, in pieces of at most 1 MB. False when a read fails or the sink
/// returns false.
bool readEntryData(platform::FileReader& file, const PboStreamEntry& entry,
                   const std::function<bool(std::span<const uint8_t>)>& sink);

enum class PboEntryRead {
  kRead,
  /// Compressed data that do not expand to the original size, or whose
  /// sum does not match: "compressed data damaged".
  kDamaged,
  kReadError,
  /// The sink returned false.
  kStopped,
};

/// Hands the bytes of `entry` (stored or LZSS-compressed, inside the file)
/// to `sink` in pieces: stored data as they are, compressed data expanded
/// within their 4,096-byte window. A damaged entry may have handed part of
/// its bytes before that is known: the sink's output must not be kept then.
PboEntryRead readEntryBytes(platform::FileReader& file, const PboStreamEntry& entry,
                            const std::function<bool(std::span<const uint8_t>)>& sink);

/// The closing checksum, read and computed in pieces, as checkPboChecksum
/// tells it for a PBO read whole (a read error counts as a mismatch).
PboChecksum checkPboChecksum(platform::FileReader& file, const PboHeaders& headers);

}  // namespace kolvex

#endif  // KOLVEX_ARCHIVE_PBO_STREAM_H_
