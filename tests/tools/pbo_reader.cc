/*
 * Reads a PBO front to back in one pass, with a single Cursor that each step moves on. The data of
 * all entries follow the last header, so the sizes are collected first and the data taken
 * afterwards in the same order. At a failure pbo keeps what was read up to there.
 */
#include "tools/pbo_reader.h"

#include <cstdio>

namespace kolvex::test {

namespace {

// Keeps at_ no greater than the size of the bytes, so the subtractions below cannot wrap. It
// refers to the caller's vector, which must outlive it.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  size_t at() const { return at_; }

  bool text(std::string* out) {
    out->clear();
    while (at_ < bytes_.size() && bytes_[at_] != 0) out->push_back(static_cast<char>(bytes_[at_++]));
    if (at_ >= bytes_.size()) return false;
    ++at_;
    return true;
  }

  bool u32(uint32_t* out) {
    if (bytes_.size() - at_ < 4) return false;
    *out = 0;
    // Goes from the highest byte down, as the number is stored little-endian: 01 02 00 00 gives
    // 513.
    for (int i = 3; i >= 0; --i) *out = *out << 8 | bytes_[at_ + static_cast<size_t>(i)];
    at_ += 4;
    return true;
  }

  bool take(size_t size, std::vector<uint8_t>* out) {
    if (bytes_.size() - at_ < size) return false;
    out->assign(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(at_ + size));
    at_ += size;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

}  // namespace

bool readStrictPbo(const std::vector<uint8_t>& bytes, ReadPbo* pbo, std::string* error) {
  *pbo = ReadPbo();
  Cursor c(bytes);
  std::string name;
  uint32_t n[5];
  auto fields = [&c, &n] { return c.u32(&n[0]) && c.u32(&n[1]) && c.u32(&n[2]) && c.u32(&n[3]) && c.u32(&n[4]); };
  if (!c.text(&name) || !fields()) return fail(error, "first header cut");
  if (!name.empty() || n[0] != 0x56657273 || n[1] || n[2] || n[3] || n[4]) {
    return fail(error, "the first header is not a plain header extension");
  }
  for (;;) {
    std::string key, value;
    if (!c.text(&key)) return fail(error, "properties cut");
    // An empty key ends the list, so a value may be empty but a key may not.
    if (key.empty()) break;
    if (!c.text(&value)) return fail(error, "property value cut");
    pbo->properties.emplace_back(key, value);
  }
  std::vector<uint32_t> sizes;
  for (;;) {
    if (!c.text(&name) || !fields()) return fail(error, "header cut");
    if (name.empty()) {
      if (n[0] || n[1] || n[2] || n[3] || n[4]) return fail(error, "end marker with numbers");
      break;
    }
    ReadPboEntry entry;
    entry.name = name;
    entry.packingMethod = n[0];
    entry.originalSize = n[1];
    entry.reserved = n[2];
    entry.timeStamp = n[3];
    sizes.push_back(n[4]);
    pbo->entries.push_back(std::move(entry));
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (!c.take(sizes[i], &pbo->entries[i].data)) return fail(error, "data cut: " + pbo->entries[i].name);
  }
  // Must be taken before the trailer is read, which moves the cursor.
  pbo->trailerOffset = c.at();
  std::vector<uint8_t> trailer;
  // A 0 byte and 20 bytes of digest. The digest is only handed on as hex, not compared with the
  // data.
  if (!c.take(21, &trailer) || trailer[0] != 0) return fail(error, "no trailer");
  if (c.at() != bytes.size()) return fail(error, "bytes after the trailer");
  // Two digits and the closing NUL.
  char hex[3];
  for (size_t i = 1; i < trailer.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02x", trailer[i]);
    pbo->digestHex += hex;
  }
  return true;
}

}  // namespace kolvex::test
