#include "decoder/text_writer.h"

#include <charconv>
#include <cstdio>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void CrlfText::ensureChunk(size_t least) {
  if (kChunkSize - chunkUsed_ >= least + kRoomSlack) return;
  storage_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
  chunk_ = storage_.back().get();
  // A text that has filled a chunk is a large one: the next chunks get
  // their pages at once rather than a page fault per 4 KB written. The
  // first stays as it is, so a small output touches only what it writes.
  if (storage_.size() > 1) platform::prefaultMemory(chunk_, kChunkSize);
  chunkUsed_ = 0;
  pieceOpen_ = false;
}

void CrlfText::append(size_t n) {
  if (n == 0) return;
  char* start = chunk_ + chunkUsed_;
  if (pieceOpen_) {
    pieces_.back().size += n;
  } else {
    pieces_.push_back({start, n});
    pieceOpen_ = true;
  }
  lastWasCr_ = start[n - 1] == '\r';
  chunkUsed_ += n;
  size_ += n;
  held_ += n;
}

Room CrlfText::lendRoom() {
  if (spillFailed_) return {};
  ensureChunk(kLeastRoom);
  return {chunk_ + chunkUsed_, kChunkSize - chunkUsed_ - kRoomSlack};
}

bool CrlfText::keepRoom(size_t used) {
  append(used);
  return withinLimit() || spill();
}

bool CrlfText::write(const char* data, size_t size) {
  if (spillFailed_) return false;
  // Converted in slices that fit the chunk's room even when every byte is
  // an LF.
  while (size > 0) {
    // A long text is moved out as it comes, not after all of it.
    if (!withinLimit() && !spill()) return false;
    ensureChunk(64);
    size_t slice = (kChunkSize - chunkUsed_ - kRoomSlack) / 2;
    if (slice > size) slice = size;
    char* start = chunk_ + chunkUsed_;
    bool cr = lastWasCr_;
    char* end = convertLineEnds(data, slice, start, &cr);
    append(static_cast<size_t>(end - start));
    data += slice;
    size -= slice;
  }
  return withinLimit() || spill();
}

bool CrlfText::writeBlock(TextBlock&& block) {
  if (spillFailed_) return false;
  if (!block.crlf) return write(block.bytes, block.size);
  if (block.size == 0) return true;
  pieces_.push_back({block.bytes, block.size});
  lastWasCr_ = block.bytes[block.size - 1] == '\r';
  size_ += block.size;
  held_ += block.size;
  // Blocks in a row mostly come from one worker's buffer: it is kept once.
  if (owners_.empty() || owners_.back() != block.owner) owners_.push_back(std::move(block.owner));
  // The chunk being filled goes on after the block, as a new piece.
  pieceOpen_ = false;
  return withinLimit() || spill();
}

void CrlfText::spillTo(ScratchMaker makeScratch, uint64_t heldLimit, SharedHeld* shared) {
  makeScratch_ = std::move(makeScratch);
  heldLimit_ = heldLimit;
  shared_ = shared;
  if (shared_ != nullptr) shared_->walk.store(held_, std::memory_order_relaxed);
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
  owners_.clear();
  chunk_ = nullptr;
  chunkUsed_ = kChunkSize;
  pieceOpen_ = false;
  held_ = 0;
  if (shared_ != nullptr) shared_->walk.store(0, std::memory_order_relaxed);
  return true;
}

bool CrlfText::writeTo(ByteSink& sink) const {
  if (spillFailed_) return false;
  if (scratch_ && !sink.writeScratch(*scratch_)) return false;
  return writePieces(sink);
}

bool CrlfText::writePieces(ByteSink& sink) const { return sink.writeAll(pieces_); }

bool ByteSink::writeAll(std::span<const platform::OutputPiece> pieces) {
  // Small pieces (the text between blocks) are gathered, so that the sink
  // gets few large writes.
  constexpr size_t kGather = 1 << 20;
  constexpr size_t kDirect = 64 << 10;
  std::unique_ptr<char[]> gathered;
  size_t used = 0;
  for (const platform::OutputPiece& piece : pieces) {
    if (piece.size >= kDirect) {
      if (used > 0 && !write(gathered.get(), used)) return false;
      used = 0;
      if (!write(piece.data, piece.size)) return false;
      continue;
    }
    if (!gathered) gathered = std::make_unique_for_overwrite<char[]>(kGather);
    if (kGather - used < piece.size) {
      if (!write(gathered.get(), used)) return false;
      used = 0;
    }
    std::memcpy(gathered.get() + used, piece.data, piece.size);
    used += piece.size;
  }
  return used == 0 || write(gathered.get(), used);
}

void BlockText::reserve(size_t more) {
  if (capacity_ - start_ - used_ >= more) return;
  size_t least = used_ + more;
  size_t capacity;
  bool own = least > kMostShared;
  if (!own) {
    capacity = kSharedBuffer;
  } else {
    capacity = ownBuffer_ ? capacity_ : 2 * kMostShared;
    while (capacity < least) capacity *= 2;
  }
  // Not given its pages at once as the main output's chunks are: that holds
  // the process's address space while it runs, and with several workers
  // asking for buffers their waits cost more than the page faults.
  std::shared_ptr<char[]> grown = std::make_shared_for_overwrite<char[]>(capacity);
  if (used_ > 0) std::memcpy(grown.get(), buffer_.get() + start_, used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  ownBuffer_ = own;
  start_ = 0;
}

bool BlockText::write(const char* data, size_t size) {
  reserve(size);
  if (size > 0) std::memcpy(buffer_.get() + start_ + used_, data, size);
  used_ += size;
  return true;
}

Room BlockText::lendRoom() {
  reserve(kLeastRoom + kRoomSlack);
  return {buffer_.get() + start_ + used_, capacity_ - start_ - used_ - kRoomSlack};
}

bool BlockText::keepRoom(size_t used) {
  used_ += used;
  return true;
}

TextBlock BlockText::take() {
  TextBlock block;
  block.crlf = crlf_;
  block.size = used_;
  if (used_ == 0) return block;
  if (!ownBuffer_) {
    // Cut from the shared buffer; the next text follows it there.
    block.owner = buffer_;
    block.bytes = buffer_.get() + start_;
    start_ += used_;
  } else if (used_ > capacity_ / 2) {
    // Mostly full: the buffer itself goes, and the next text gets another.
    block.owner = std::move(buffer_);
    block.bytes = block.owner.get();
    capacity_ = 0;
    ownBuffer_ = false;
  } else {
    block.owner = std::make_shared_for_overwrite<char[]>(used_);
    std::memcpy(block.owner.get(), buffer_.get(), used_);
    block.bytes = block.owner.get();
    if (used_ <= kMostShared) {
      // A small text after a long one: the next go to a shared buffer again.
      buffer_.reset();
      capacity_ = 0;
      ownBuffer_ = false;
    }
  }
  used_ = 0;
  return block;
}

TextWriter::TextWriter(ByteSink* sink)
    : sink_(sink), lends_(sink->lendsRoom()), crlf_(sink->wantsCrlf()) {
  if (!lends_) {
    own_ = std::make_unique_for_overwrite<char[]>(kBufferSize + kRoomSlack);
    setRoom(own_.get(), own_.get() + kBufferSize);
  }
}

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
  size_t n = static_cast<size_t>(at_ - start_);
  if (n > 0) lastWasCr_ = at_[-1] == '\r';
  char* start = start_;
  if (lends_ && start != nullptr && start != own_.get()) {
    // Lent room goes back whether or not the sink keeps its text.
    setRoom(nullptr, nullptr);
    if (!sink_->keepRoom(n)) ok_ = false;
    return;
  }
  setRoom(start_, end_);
  if (n > 0 && ok_ && !lends_ && !sink_->write(start, n)) ok_ = false;
}

void TextWriter::refill() {
  drain();
  if (!lends_) return;
  if (ok_) {
    Room room = sink_->lendRoom();
    if (room.data != nullptr) {
      setRoom(room.data, room.data + room.size);
      return;
    }
    ok_ = false;
  }
  // The sink takes no more: the text goes on into a buffer that is thrown
  // away, counted as before.
  if (!own_) own_ = std::make_unique_for_overwrite<char[]>(kBufferSize + kRoomSlack);
  setRoom(own_.get(), own_.get() + kBufferSize);
}

bool TextWriter::flush() {
  drain();
  return ok_;
}

void TextWriter::writeBlock(TextBlock&& block, uint64_t textBytes) {
  drain();
  if (block.size > 0) lastWasCr_ = block.bytes[block.size - 1] == '\r';
  if (ok_ && !sink_->writeBlock(std::move(block))) ok_ = false;
  countBase_ += textBytes;
}

void TextWriter::writeSlow(std::string_view text) {
  if (!lends_ && text.size() >= kBufferSize) {
    // A long text goes to the sink as it is.
    drain();
    if (ok_ && !sink_->write(text.data(), text.size())) ok_ = false;
    countBase_ += text.size();
    lastWasCr_ = text.back() == '\r';
    return;
  }
  for (;;) {
    size_t room = static_cast<size_t>(end_ - at_);
    size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(at_, text.data(), n);
    at_ += n;
    text.remove_prefix(n);
    if (text.empty()) return;
    refill();
  }
}

bool TextWriter::copyLongContent(char* to, const char* from, size_t n) {
  // Whole blocks, the last one ending at the text's end (overlapping the
  // one before it), so no load or store leaves the text.
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  __m128i hits = _mm_setzero_si128();
  for (size_t i = 0; i + 16 < n; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, lineFeeds));
  }
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), block);
  hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, lineFeeds));
  return _mm_movemask_epi8(hits) != 0;
#else
  uint64_t hits = 0;
  for (size_t i = 0; i + 8 < n; i += 8) {
    uint64_t word = words::load64(from + i);
    std::memcpy(to + i, from + i, 8);
    hits |= words::zeroBytes(word ^ kLineFeeds);
  }
  uint64_t word = words::load64(from + n - 8);
  std::memcpy(to + n - 8, from + n - 8, 8);
  hits |= words::zeroBytes(word ^ kLineFeeds);
  return hits != 0;
#endif
}

void TextWriter::writeContentSlow(std::string_view text) {
  if (!crlf_ || std::memchr(text.data(), '\n', text.size()) == nullptr) {
    write(text);
    return;
  }
  // Converted in slices that fit the room even when every byte is an LF.
  bool cr = afterCr();
  while (!text.empty()) {
    if (end_ - at_ < static_cast<ptrdiff_t>(kLeastRoom)) refill();
    size_t slice = static_cast<size_t>(end_ - at_) / 2;
    if (slice > text.size()) slice = text.size();
    char* end = convertLineEnds(text.data(), slice, at_, &cr);
    countBase_ -= static_cast<size_t>(end - at_) - slice;
    at_ = end;
    text.remove_prefix(slice);
  }
}

void TextWriter::writeContentLine(std::string_view text) {
  writeContent(text);
  if (crlf_ && afterCr()) {
    // The content's CR and this LF make the line end.
    put('\n');
  } else {
    endLine();
  }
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
