/*
 * Builds a PBO in one growing buffer: the optional extension, the headers, the end marker, the
 * data and the trailer. The overrides in an entry change only the numbers in its header, so a test
 * can make headers that disagree with the data behind them.
 */
#include "tools/pbo_writer.h"

#include "platform/sha1.h"

namespace kolvex::test {

namespace {

void putText(Bytes* out, std::string_view text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

void putU32(Bytes* out, uint32_t value) {
  // Lowest byte first: 513 becomes 01 02 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A header: the name and packing method, original size, reserved, time
// stamp and data size.
void putHeader(Bytes* out, std::string_view name, uint32_t method, uint32_t original,
               uint32_t timeStamp, uint32_t size) {
  putText(out, name);
  putU32(out, method);
  putU32(out, original);
  putU32(out, 0);
  putU32(out, timeStamp);
  putU32(out, size);
}

}  // namespace

PboFile& PboFile::add(std::string name, Bytes data) {
  PboEntrySpec entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entries.push_back(std::move(entry));
  return *this;
}

PboFile& PboFile::add(std::string name, std::string_view text) {
  return add(std::move(name), Bytes(text.begin(), text.end()));
}

Bytes PboFile::encode() const {
  Bytes out;
  if (extension) {
    putHeader(&out, "", 0x56657273, 0, 0, 0);
    for (const auto& [key, value] : *extension) {
      putText(&out, key);
      putText(&out, value);
    }
    // The empty key that ends the list is needed even after no properties; without it the next
    // header's name would be read as a key.
    putText(&out, "");
  }
  for (const PboEntrySpec& entry : entries) {
    uint32_t size = entry.dataSize.value_or(static_cast<uint32_t>(entry.data.size()));
    // Without an override, 100 bytes of data give 100 for a packed entry and 0 for a stored one.
    uint32_t original = entry.originalSize.value_or(
        entry.packingMethod == 0 ? 0 : static_cast<uint32_t>(entry.data.size()));
    putHeader(&out, entry.name, entry.packingMethod, original, entry.timeStamp, size);
  }
  if (endMarker) putHeader(&out, "", 0, 0, 0, 0);
  for (const PboEntrySpec& entry : entries)
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  if (trailer) {
    platform::Sha1Digest digest{};
    // Hashes the buffer as it stands, so this must come before the 0 byte is added.
    if (!platform::sha1Of(out, &digest)) digest.fill(0);
    if (wrongChecksum) digest[7] ^= 0x10;
    out.push_back(0);
    out.insert(out.end(), digest.begin(), digest.end());
  }
  return out;
}

Bytes cutEnd(Bytes bytes, size_t count) {
  // Cutting more than there is gives an empty result instead of a wrapped size.
  bytes.resize(count >= bytes.size() ? 0 : bytes.size() - count);
  return bytes;
}

}  // namespace kolvex::test
