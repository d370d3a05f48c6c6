/*
 * Reads a PBO piece by piece from its file, so that entry data need not fit in memory.
 * readPboHeaders comes first: it walks the header list through FileCursor and then works out each
 * entry's place, which readEntryBytes, pboDataEnd and checkPboChecksum build on. Entry data flow
 * from readEntryData to the caller's sink, by way of LzssExpander for compressed entries. Every
 * read names its own offset through readAt, so no function here depends on a file position left by
 * another.
 */
#include "archive/pbo_stream.h"

#include <algorithm>
#include <cstring>

#include "archive/lzss.h"
#include "platform/sha1.h"

namespace kolvex {

namespace {

// The header list is read through a window of this size.
constexpr size_t kWindow = 64 * 1024;
// Data and the checksum's input are read in pieces of this size.
constexpr size_t kPiece = 1 << 20;

// Reads the file from its start, a window at a time.
class FileCursor {
 public:
  explicit FileCursor(platform::FileReader& file) : file_(file), size_(file.size()) {}

  uint64_t position() const { return start_ + at_; }
  bool failed() const { return failed_; }

  // The next byte; false at the end of the file or on a read error.
  bool next(uint8_t* byte) {
    if (at_ == window_.size() && !refill()) return false;
    *byte = window_[at_++];
    return true;
  }

 private:
  bool refill() {
    // The old window's size moves start_ on before the window is cleared; on the first call it is
    // 0. At the end of the file the window stays empty, so position() still gives the end.
    start_ += window_.size();
    at_ = 0;
    window_.clear();
    if (start_ >= size_) return false;
    window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - start_)));
    if (!file_.readAt(start_, window_.data(), window_.size())) {
      failed_ = true;
      window_.clear();
      return false;
    }
    return true;
  }

  platform::FileReader& file_;
  uint64_t size_;
  uint64_t start_ = 0;
  size_t at_ = 0;
  std::vector<uint8_t> window_;
  bool failed_ = false;
};

// kEnd stands for the file's end and for a read error alike; endOf tells them apart by
// cursor.failed().
enum class Step { kOk, kEnd, kTooLong };

Step readText(FileCursor& cursor, std::string* text) {
  text->clear();
  uint8_t byte;
  while (cursor.next(&byte)) {
    if (byte == 0) return Step::kOk;
    // Tested after the zero byte, so a text of exactly kPboMaxText bytes passes, while a file
    // without zero bytes cannot grow the text further.
    if (text->size() == kPboMaxText) return Step::kTooLong;
    text->push_back(static_cast<char>(byte));
  }
  return Step::kEnd;
}

bool readFields(FileCursor& cursor, uint32_t fields[5]) {
  for (int i = 0; i < 5; ++i) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b) {
      uint8_t byte;
      if (!cursor.next(&byte)) return false;
      value |= static_cast<uint32_t>(byte) << (8 * b);
    }
    fields[i] = value;
  }
  return true;
}

PboHeadersResult endOf(const FileCursor& cursor, Step step) {
  if (cursor.failed()) return PboHeadersResult::kReadError;
  return step == Step::kTooLong ? PboHeadersResult::kTooLong : PboHeadersResult::kCut;
}

}  // namespace

PboHeadersResult readPboHeaders(platform::FileReader& file, PboHeaders* headers) {
  *headers = PboHeaders();
  headers->fileSize = file.size();
  FileCursor cursor(file);
  bool first = true;
  std::string name;
  for (;;) {
    uint32_t fields[5];
    Step step = readText(cursor, &name);
    if (step != Step::kOk) return endOf(cursor, step);
    if (!readFields(cursor, fields)) return endOf(cursor, Step::kEnd);
    if (name.empty() && first && fields[0] == kPboExtension) {
      // The header extension: key and value texts up to an empty key.
      headers->hasExtension = true;
      first = false;
      for (;;) {
        std::string key, value;
        if ((step = readText(cursor, &key)) != Step::kOk) return endOf(cursor, step);
        if (key.empty()) break;
        if ((step = readText(cursor, &value)) != Step::kOk) return endOf(cursor, step);
        headers->properties.emplace_back(std::move(key), std::move(value));
      }
      // Since first is now false, a second header of this kind would end the list as the end
      // marker does.
      continue;
    }
    if (name.empty()) break;  // the end marker
    first = false;
    PboStreamEntry entry;
    entry.name = name;
    entry.packingMethod = fields[0];
    entry.originalSize = fields[1];
    entry.timeStamp = fields[3];
    entry.dataSize = fields[4];
    headers->entries.push_back(std::move(entry));
  }
  headers->dataStart = cursor.position();
  // With dataStart 100, sizes 10 and 20 and a file of 120 bytes, the entries start at 100 and 110;
  // the second ends at 130 and is not inFile. Offsets never fall, so neither is any entry after
  // it.
  uint64_t offset = headers->dataStart;
  for (PboStreamEntry& entry : headers->entries) {
    entry.dataOffset = offset;
    offset += entry.dataSize;
    entry.inFile = offset <= headers->fileSize;
  }
  return PboHeadersResult::kRead;
}

uint64_t pboDataEnd(const PboHeaders& headers) {
  if (headers.entries.empty()) return headers.dataStart;
  return headers.entries.back().dataOffset + headers.entries.back().dataSize;
}

bool readEntryData(platform::FileReader& file, const PboStreamEntry& entry,
                   const std::function<bool(std::span<const uint8_t>)>& sink) {
  std::vector<uint8_t> piece(std::min<size_t>(kPiece, entry.dataSize));
  uint64_t offset = entry.dataOffset;
  uint64_t left = entry.dataSize;
  while (left > 0) {
    size_t size = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    if (!file.readAt(offset, piece.data(), size) || !sink({piece.data(), size})) return false;
    offset += size;
    left -= size;
  }
  return true;
}

PboEntryRead readEntryBytes(platform::FileReader& file, const PboStreamEntry& entry,
                            const std::function<bool(std::span<const uint8_t>)>& sink) {
  // Every method but kPboCompressed is handed on as stored. A false from readEntryData may come
  // from the sink or the file, so stopped records which.
  if (entry.packingMethod != kPboCompressed) {
    bool stopped = false;
    bool read = readEntryData(file, entry, [&sink, &stopped](std::span<const uint8_t> piece) {
      stopped = !sink(piece);
      return !stopped;
    });
    return read ? PboEntryRead::kRead : stopped ? PboEntryRead::kStopped : PboEntryRead::kReadError;
  }
  bool stopped = false;
  LzssExpander expander(entry.originalSize, [&sink, &stopped](std::span<const uint8_t> piece) {
    stopped = !sink(piece);
    return !stopped;
  });
  // feed() returns false only after the sink refused, so false without stopped means a failed
  // read. Damaged data do not stop the reading; finish() reports them, when the sink may already
  // have received some bytes.
  bool read = readEntryData(file, entry, [&expander](std::span<const uint8_t> piece) {
    return expander.feed(piece);
  });
  if (stopped) return PboEntryRead::kStopped;
  if (!read) return PboEntryRead::kReadError;
  // finish() flushes the last bytes to the sink, which may refuse them, so stopped is tested again
  // before false is taken as damage.
  bool sound = expander.finish();
  if (stopped) return PboEntryRead::kStopped;
  return sound ? PboEntryRead::kRead : PboEntryRead::kDamaged;
}

PboChecksum checkPboChecksum(platform::FileReader& file, const PboHeaders& headers) {
  uint64_t end = pboDataEnd(headers);
  constexpr size_t kTrailer = 1 + platform::Sha1Digest().size();
  // The first test guards the unsigned subtraction, which would wrap when the data end beyond the
  // file.
  if (end > headers.fileSize || headers.fileSize - end < kTrailer) return PboChecksum::kNone;
  uint8_t trailer[kTrailer];
  // A failed read counts as a mismatch, here and in the loop below, not as a missing trailer.
  if (!file.readAt(end, trailer, kTrailer)) return PboChecksum::kMismatch;
  if (trailer[0] != 0) return PboChecksum::kNone;
  platform::Sha1 sha1;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(kPiece, std::max<uint64_t>(end, 1))));
  for (uint64_t offset = 0; offset < end;) {
    size_t size = static_cast<size_t>(std::min<uint64_t>(end - offset, piece.size()));
    if (!file.readAt(offset, piece.data(), size)) return PboChecksum::kMismatch;
    sha1.update(piece.data(), size);
    offset += size;
  }
  platform::Sha1Digest digest;
  if (!sha1.finish(&digest)) return PboChecksum::kMismatch;
  return std::memcmp(digest.data(), trailer + 1, digest.size()) == 0 ? PboChecksum::kMatches
                                                                      : PboChecksum::kMismatch;
}

}  // namespace kolvex
