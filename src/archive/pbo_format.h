// The PBO archive format: the packed addons and missions of the game.
//
// Layout (all numbers little-endian uint32):
//   header   name:zero-ended text (folders separated by "\")
//            packingMethod originalSize reserved timeStamp dataSize
//   ...      one header per entry, ended by a header with an empty name
//   data     the entries' data, one after the other in the order of the
//            headers, dataSize bytes each
//   trailer  (Arma) a 0 byte and a 20-byte SHA-1 of everything before it
//
// A first header with an empty name and the packing method 0x56657273
// ("Vers") is the header extension instead: it is followed by zero-ended
// key and value texts (prefix, product, version, ...) ended by an empty
// text, and the entries' headers come after it.
//
// The reader is a pure parser over the bytes of the whole file: nothing is
// copied, every name and data span points into the input, and no count or
// size in the file makes it look past the input's end. It allocates one
// record per header it reads, and every header takes at least 21 bytes of
// the file, so its memory is bounded by the file's size.
#ifndef KOLVEX_ARCHIVE_PBO_FORMAT_H_
#define KOLVEX_ARCHIVE_PBO_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex {

/// Packing methods of a PBO header.
inline constexpr uint32_t kPboStored = 0;
inline constexpr uint32_t kPboCompressed = 0x43707273;  // "Cprs"
inline constexpr uint32_t kPboExtension = 0x56657273;   // "Vers"

/// One entry of a PBO.
struct PboEntry {
  /// The name as the header holds it, "\" between folders.
  std::string_view name;
  uint32_t packingMethod = 0;
  uint32_t originalSize = 0;
  uint32_t timeStamp = 0;
  uint32_t dataSize = 0;
  /// Where the data would start, counted from the file's first byte (may
  /// lie beyond the end of a cut file).
  uint64_t dataOffset = 0;
  /// True when all dataSize bytes lie inside the file; `data` is then the
  /// entry's bytes, else empty.
  bool inFile = false;
  std::span<const uint8_t> data;
};

/// A PBO's headers, read from its bytes.
struct PboArchive {
  /// True when the first header is the header extension.
  bool hasExtension = false;
  /// The extension's key and value texts, in file order.
  std::vector<std::pair<std::string_view, std::string_view>> properties;
  std::vector<PboEntry> entries;
  /// Where the entries' data begin (right after the end marker).
  uint64_t dataStart = 0;
  /// The whole file the headers were read from.
  std::span<const uint8_t> bytes;

  /// The value of the first property named `key`, or empty.
  std::string_view property(std::string_view key) const;
};

/// True when the first header of `data` is the header extension: an empty
/// name followed by the packing method 0x56657273.
bool startsWithPboExtension(std::span<const uint8_t> data);

/// Reads the header list of `data` into `archive`. Returns false when the
/// list does not reach its end marker inside `data` (a text or a header
/// cut by the end of the file); `archive` then holds what was read.
bool readPbo(std::span<const uint8_t> data, PboArchive* archive);

/// The closing checksum of a PBO: a 0 byte right after the last entry's
/// data, then the SHA-1 of every byte before that 0 byte.
enum class PboChecksum {
  kNone,  // the file ends with (or within) the data, or no trailer follows
  kMatches,
  kMismatch,
};

/// Where the entries' data end: right after the last one's (the end of the
/// header list when there are none).
uint64_t pboDataEnd(const PboArchive& archive);

/// Checks the closing checksum of `archive`, read whole by readPbo.
PboChecksum checkPboChecksum(const PboArchive& archive);

/// The file name an entry's name gives, in UTF-8: the name itself when it
/// is valid UTF-8 (what current packers write), else its bytes read as
/// Windows-1252 (what the game's own tools wrote: "données\\Größe.rvmat").
std::string utf8EntryName(std::string_view name);

}  // namespace kolvex

#endif  // KOLVEX_ARCHIVE_PBO_FORMAT_H_
