// Writes a PBO in one pass, from start to end, holding only a buffer:
// the header extension with the properties, one header per entry, the end
// marker, the entries' data in header order, then the closing checksum (a
// 0 byte and the SHA-1 of every byte before it). Entries are stored
// (packing method 0); their sizes must be known before the headers are
// written, their data may come in pieces of any size.
#ifndef KOLVEX_ARCHIVE_PBO_WRITER_H_
#define KOLVEX_ARCHIVE_PBO_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/pbo_properties.h"
#include "platform/sha1.h"

namespace kolvex {

/// One entry's header as the writer is given it.
struct PboWriterEntry {
  /// The name in the PBO, "\" between folders.
  std::string name;
  uint32_t timeStamp = 0;
  uint32_t dataSize = 0;
};

class PboWriter {
 public:
  /// Receives the PBO's bytes in order; returns false on a failed write.
  using Sink = std::function<bool(const void* data, size_t size)>;

  explicit PboWriter(Sink sink);

  /// The headers: always the header extension (with `properties`, maybe
  /// none), then `entries`, then the end marker.
  bool writeHeaders(const PboPropertyList& properties, const std::vector<PboWriterEntry>& entries);
  /// The next bytes of the entries' data, in header order.
  bool writeData(const void* data, size_t size);
  /// The closing checksum, and everything handed to the sink.
  bool finish();

 private:
  bool put(const void* data, size_t size);
  bool putText(const std::string& text);
  bool putU32(uint32_t value);
  bool flush();

  Sink sink_;
  platform::Sha1 sha1_;
  std::vector<uint8_t> buffer_;
};

}  // namespace kolvex

#endif  // KOLVEX_ARCHIVE_PBO_WRITER_H_
