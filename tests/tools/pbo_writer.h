// A small PBO writer for tests: stored entries, the header extension, and
// the broken and hostile headers a reader must survive.
//
//   PboFile pbo;
//   pbo.extension = PboProperties{{"prefix", "x\\addon"}};
//   pbo.add("config.bin", rapBytes);
//   pbo.add("data\\texture.paa", "bytes");
//   Bytes bytes = pbo.encode();
//
// Cut files are made by cutting the encoded bytes.
#ifndef KOLVEX_TESTS_TOOLS_PBO_WRITER_H_
#define KOLVEX_TESTS_TOOLS_PBO_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::test {

using Bytes = std::vector<uint8_t>;
/// Keys and values of a header extension, in order.
using PboProperties = std::vector<std::pair<std::string, std::string>>;

struct PboEntrySpec {
  std::string name;
  Bytes data;
  uint32_t packingMethod = 0;
  uint32_t timeStamp = 0;
  /// When set, the header says this data size instead of the data's own;
  /// the data written stay `data`.
  std::optional<uint32_t> dataSize;
  /// When set, the header's original size; else the data's size for a
  /// packed entry and 0 for a stored one.
  std::optional<uint32_t> originalSize;
};

struct PboFile {
  /// When set, the first header is the header extension with these keys
  /// and values (an empty list gives an extension with no texts).
  std::optional<PboProperties> extension;
  std::vector<PboEntrySpec> entries;
  /// The end marker (a header with an empty name) after the entries.
  bool endMarker = true;
  /// The Arma trailer: a 0 byte and the SHA-1 of everything before it.
  bool trailer = true;
  /// With the trailer: its SHA-1 with one bit flipped, a checksum that
  /// does not match.
  bool wrongChecksum = false;

  PboFile& add(std::string name, Bytes data);
  PboFile& add(std::string name, std::string_view text);

  Bytes encode() const;
};

/// `bytes` without their last `count` bytes.
Bytes cutEnd(Bytes bytes, size_t count);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_PBO_WRITER_H_
