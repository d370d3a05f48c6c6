/*
 * Serialises headers and data into one byte stream for the sink, gathering small pieces in a 1 MB
 * buffer. Bytes are hashed as they leave for the sink, so the closing digest needs no second pass
 * over the output. The calls must come in the order writeHeaders, writeData, finish, and a false
 * from one of them means the output is incomplete.
 */
#include "archive/pbo_writer.h"

#include <cstring>
#include <utility>

#include "archive/pbo_format.h"

namespace kolvex {

namespace {

// Bytes gathered before they go to the sink; larger pieces of data pass
// straight through.
constexpr size_t kBufferSize = 1 << 20;

}  // namespace

PboWriter::PboWriter(Sink sink) : sink_(std::move(sink)) { buffer_.reserve(kBufferSize); }

bool PboWriter::flush() {
  if (buffer_.empty()) return true;
  sha1_.update(buffer_.data(), buffer_.size());
  bool ok = sink_(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool PboWriter::put(const void* data, size_t size) {
  if (buffer_.size() + size > kBufferSize) {
    if (!flush()) return false;
    // The flush above keeps the order. With 1,000,000 bytes held, a piece of 100,000 would pass
    // 1,048,576, so the buffer goes out and the piece starts the next one.
    if (size >= kBufferSize) {
      sha1_.update(data, size);
      return sink_(data, size);
    }
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

// The extra byte is the terminating zero that ends the text.
bool PboWriter::putText(const std::string& text) { return put(text.c_str(), text.size() + 1); }

bool PboWriter::putU32(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return put(bytes, sizeof bytes);
}

bool PboWriter::writeHeaders(const PboPropertyList& properties,
                             const std::vector<PboWriterEntry>& entries) {
  // A header: the name, packing method, original size (0: stored),
  // reserved, time stamp and data size.
  auto header = [this](const std::string& name, uint32_t method, uint32_t timeStamp,
                       uint32_t size) {
    return putText(name) && putU32(method) && putU32(0) && putU32(0) && putU32(timeStamp) &&
           putU32(size);
  };
  if (!header("", kPboExtension, 0, 0)) return false;
  for (const auto& [key, value] : properties) {
    if (!putText(key) || !putText(value)) return false;
  }
  // An empty key ends the property list, so no property may have one.
  if (!putText("")) return false;
  for (const PboWriterEntry& entry : entries) {
    if (!header(entry.name, kPboStored, entry.timeStamp, entry.dataSize)) return false;
  }
  return header("", kPboStored, 0, 0);
}

// The caller keeps the total equal to the sum of the entries' dataSize.
bool PboWriter::writeData(const void* data, size_t size) { return put(data, size); }

bool PboWriter::finish() {
  if (!flush()) return false;
  uint8_t trailer[1 + 20] = {0};
  platform::Sha1Digest digest;
  if (!sha1_.finish(&digest)) return false;
  std::memcpy(trailer + 1, digest.data(), digest.size());
  // Goes straight to the sink, since the checksum does not cover itself.
  return sink_(trailer, sizeof trailer);
}

}  // namespace kolvex
