#include "archive/pbo_format.h"

#include <algorithm>
#include <cstring>

#include "dictionaries/cp1252.h"
#include "platform/sha1.h"

namespace kolvex {

namespace {

// The five numbers after a header's name.
constexpr size_t kHeaderFields = 5 * 4;

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A cursor over the header area; every read stays inside the data.
class HeaderCursor {
 public:
  explicit HeaderCursor(std::span<const uint8_t> data) : data_(data) {}

  size_t position() const { return pos_; }

  // The zero-ended text at the cursor; false when the data end before its
  // zero byte.
  bool readText(std::string_view* text) {
    if (pos_ >= data_.size()) return false;
    const void* zero = std::memchr(data_.data() + pos_, 0, data_.size() - pos_);
    if (zero == nullptr) return false;
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_.data() + pos_));
    *text = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), length);
    pos_ += length + 1;
    return true;
  }

  // The five numbers of a header; false when fewer than 20 bytes are left.
  bool readFields(uint32_t fields[5]) {
    if (data_.size() - pos_ < kHeaderFields) return false;
    for (int i = 0; i < 5; ++i) fields[i] = readU32(data_.data() + pos_ + 4 * i);
    pos_ += kHeaderFields;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace

std::string_view PboArchive::property(std::string_view key) const {
  for (const auto& [name, value] : properties) {
    if (name == key) return value;
  }
  return {};
}

bool startsWithPboExtension(std::span<const uint8_t> data) {
  return data.size() >= 1 + 4 && data[0] == 0 && readU32(data.data() + 1) == kPboExtension;
}

bool readPbo(std::span<const uint8_t> data, PboArchive* archive) {
  *archive = PboArchive();
  archive->bytes = data;
  HeaderCursor cursor(data);
  bool first = true;
  for (;;) {
    std::string_view name;
    uint32_t fields[5];
    if (!cursor.readText(&name) || !cursor.readFields(fields)) return false;
    if (name.empty()) {
      if (first && fields[0] == kPboExtension) {
        // The header extension: key and value texts up to an empty key.
        archive->hasExtension = true;
        for (;;) {
          std::string_view key;
          if (!cursor.readText(&key)) return false;
          if (key.empty()) break;
          std::string_view value;
          if (!cursor.readText(&value)) return false;
          archive->properties.emplace_back(key, value);
        }
        first = false;
        continue;
      }
      break;  // the end marker
    }
    first = false;
    PboEntry entry;
    entry.name = name;
    entry.packingMethod = fields[0];
    entry.originalSize = fields[1];
    entry.timeStamp = fields[3];
    entry.dataSize = fields[4];
    archive->entries.push_back(entry);
  }
  archive->dataStart = cursor.position();
  // Data follow in header order; the offsets are 64-bit, so no sum of
  // 32-bit sizes can wrap around.
  uint64_t offset = archive->dataStart;
  for (PboEntry& entry : archive->entries) {
    entry.dataOffset = offset;
    offset += entry.dataSize;
    if (offset <= data.size()) {
      entry.inFile = true;
      entry.data = data.subspan(static_cast<size_t>(entry.dataOffset), entry.dataSize);
    }
  }
  return true;
}

uint64_t pboDataEnd(const PboArchive& archive) {
  if (archive.entries.empty()) return archive.dataStart;
  const PboEntry& last = archive.entries.back();
  return last.dataOffset + last.dataSize;
}

PboChecksum checkPboChecksum(const PboArchive& archive) {
  uint64_t end = pboDataEnd(archive);
  const std::span<const uint8_t> file = archive.bytes;
  constexpr size_t kTrailer = 1 + platform::Sha1Digest().size();
  if (end > file.size() || file.size() - end < kTrailer || file[static_cast<size_t>(end)] != 0) return PboChecksum::kNone;
  platform::Sha1Digest digest;
  if (!platform::sha1Of(file.first(static_cast<size_t>(end)), &digest)) return PboChecksum::kMismatch;
  return std::equal(digest.begin(), digest.end(), file.begin() + static_cast<ptrdiff_t>(end) + 1)
             ? PboChecksum::kMatches
             : PboChecksum::kMismatch;
}

std::string utf8EntryName(std::string_view name) {
  if (isValidUtf8(name)) return std::string(name);
  std::string converted;
  appendUtf8FromCp1252(name, &converted);
  return converted;
}

}  // namespace kolvex
