#include "decoder/text_writer.h"

#include <charconv>
#include <cstdio>
#include <new>

#include "decoder/line_ends.h"

namespace kolvex {

bool ByteSink::writeScratch(platform::ScratchFile& scratch) {
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  for (uint64_t at = 0; at < scratch.size();) {
    size_t n = scratch.size() - at > kBlock ? kBlock : static_cast<size_t>(scratch.size() - at);
    if (!scratch.read(at, block.get(), n) || !write(block.get(), n)) return false;
    at += n;
  }
  return true;
}

bool CrlfText::write(const char* data, size_t size) {
  if (spillFailed_) return false;
  // Converted in slices that fit the chunk's room even when every byte is
  // an LF.
  while (size > 0) {
    if (kChunkSize - chunkUsed_ < 64) {
      // A long text is moved out as it comes, not after all of it.
      if (held_ > heldLimit_ && !spill()) return false;
      storage_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
      chunk_ = storage_.back().get();
      chunkUsed_ = 0;
      pieceOpen_ = false;
    }
    size_t slice = (kChunkSize - chunkUsed_ - 16) / 2;
    if (slice > size) slice = size;
    char* start = chunk_ + chunkUsed_;
    char* end = convertLineEnds(data, slice, start, &lastWasCr_);
    size_t n = static_cast<size_t>(end - start);
    if (pieceOpen_) {
      pieces_.back().size += n;
    } else {
      pieces_.push_back({start, n});
      pieceOpen_ = true;
    }
    chunkUsed_ += n;
    size_ += n;
    held_ += n;
    data += slice;
    size -= slice;
  }
  return held_ <= heldLimit_ || spill();
}

bool CrlfText::writeBlock(TextBlock&& block) {
  if (spillFailed_) return false;
  if (!block.crlf) return write(block.bytes.get(), block.size);
  if (block.size == 0) return true;
  pieces_.push_back({block.bytes.get(), block.size});
  lastWasCr_ = block.bytes[block.size - 1] == '\r';
  size_ += block.size;
  held_ += block.size;
  storage_.push_back(std::move(block.bytes));
  // The chunk being filled goes on after the block, as a new piece.
  pieceOpen_ = false;
  return held_ <= heldLimit_ || spill();
}

void CrlfText::spillTo(ScratchMaker makeScratch, uint64_t heldLimit) {
  makeScratch_ = std::move(makeScratch);
  heldLimit_ = heldLimit;
}

namespace {

class ScratchSink : public ByteSink {
 public:
  explicit ScratchSink(platform::ScratchFile& file) : file_(file) {}
  bool write(const char* data, size_t size) override { return file_.write(data, size); }

 private:
  platform::ScratchFile& file_;
};

}  // namespace

bool CrlfText::spill() {
  if (spillFailed_ || !makeScratch_) return false;
  // Marked failed until it succeeds: when memory runs out in here, the
  // text stays refused while the decode unwinds (a writer's last flush).
  spillFailed_ = true;
  if (!scratch_) scratch_ = makeScratch_();
  if (!scratch_) return false;
  ScratchSink sink(*scratch_);
  if (!writePieces(sink)) return false;
  spillFailed_ = false;
  pieces_.clear();
  storage_.clear();
  chunk_ = nullptr;
  chunkUsed_ = kChunkSize;
  pieceOpen_ = false;
  held_ = 0;
  return true;
}

bool CrlfText::writeTo(ByteSink& sink) const {
  if (spillFailed_) return false;
  if (scratch_ && !sink.writeScratch(*scratch_)) return false;
  return writePieces(sink);
}

bool CrlfText::writePieces(ByteSink& sink) const {
  // Small pieces (the text between blocks) are gathered, so that the file
  // gets few large writes.
  constexpr size_t kGather = 1 << 20;
  constexpr size_t kDirect = 64 << 10;
  std::unique_ptr<char[]> gathered;
  size_t used = 0;
  for (const Piece& piece : pieces_) {
    if (piece.size >= kDirect) {
      if (used > 0 && !sink.write(gathered.get(), used)) return false;
      used = 0;
      if (!sink.write(piece.data, piece.size)) return false;
      continue;
    }
    if (!gathered) gathered = std::make_unique_for_overwrite<char[]>(kGather);
    if (kGather - used < piece.size) {
      if (!sink.write(gathered.get(), used)) return false;
      used = 0;
    }
    std::memcpy(gathered.get() + used, piece.data, piece.size);
    used += piece.size;
  }
  return used == 0 || sink.write(gathered.get(), used);
}

void BlockText::reserve(size_t more) {
  if (capacity_ - used_ >= more) return;
  size_t capacity = capacity_ == 0 ? 64 << 10 : capacity_;
  while (capacity - used_ < more) capacity *= 2;
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

bool BlockText::write(const char* data, size_t size) {
  if (!crlf_) {
    reserve(size);
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    return true;
  }
  reserve(2 * size + 16);
  char* end = convertLineEnds(data, size, buffer_.get() + used_, &lastWasCr_);
  used_ = static_cast<size_t>(end - buffer_.get());
  return true;
}

TextBlock BlockText::take() {
  TextBlock block;
  block.crlf = crlf_;
  block.size = used_;
  if (used_ > capacity_ / 2) {
    // Mostly full: the buffer itself goes, and the next text gets a new one.
    block.bytes = std::move(buffer_);
    capacity_ = 0;
  } else {
    block.bytes = std::make_unique_for_overwrite<char[]>(used_ > 0 ? used_ : 1);
    if (used_ > 0) std::memcpy(block.bytes.get(), buffer_.get(), used_);
  }
  used_ = 0;
  lastWasCr_ = false;
  return block;
}

TextWriter::TextWriter(ByteSink* sink)
    : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

TextWriter::~TextWriter() {
  // The last flush may be part of a decode unwinding after memory ran out;
  // a destructor must not throw again.
  try {
    flush();
  } catch (const std::bad_alloc&) {
    ok_ = false;
  }
}

void TextWriter::drain() {
  if (used_ == 0) return;
  if (ok_ && !sink_->write(buffer_.get(), used_)) ok_ = false;
  drained_ += used_;
  used_ = 0;
}

bool TextWriter::flush() {
  drain();
  return ok_;
}

void TextWriter::writeBlock(TextBlock&& block, uint64_t textBytes) {
  drain();
  if (ok_ && !sink_->writeBlock(std::move(block))) ok_ = false;
  drained_ += textBytes;
}

void TextWriter::writeSlow(std::string_view text) {
  drain();
  if (text.size() >= kBufferSize) {
    if (ok_ && !sink_->write(text.data(), text.size())) ok_ = false;
    drained_ += text.size();
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

void TextWriter::writeTabsSlow(int64_t count) {
  static constexpr char kTabs[] =
      "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  constexpr int64_t kRun = sizeof kTabs - 1;
  while (count > 0) {
    int64_t n = count < kRun ? count : kRun;
    write(std::string_view(kTabs, static_cast<size_t>(n)));
    count -= n;
  }
}

void TextWriter::writeIntSlow(int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  write(std::string_view(digits, end - digits));
}

}  // namespace kolvex
