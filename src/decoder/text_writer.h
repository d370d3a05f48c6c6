// Byte sinks and the buffered text writer through which all decoder output
// goes. The writer formats into memory its sink lends it, or into a buffer
// of its own that it hands the sink in large blocks, so no byte costs a
// system call.
#ifndef KOLVEX_DECODER_TEXT_WRITER_H_
#define KOLVEX_DECODER_TEXT_WRITER_H_

#include <atomic>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/compiler.h"
#include "platform/platform.h"
#include "platform/words.h"

namespace kolvex {

/// A piece of finished text made elsewhere (by another thread), handed over
/// whole. `crlf` tells that its line ends are CR LF already. `owner` keeps
/// the `size` bytes at `bytes` alive; blocks cut from one buffer share it.
struct TextBlock {
  std::shared_ptr<char[]> owner;
  const char* bytes = nullptr;
  size_t size = 0;
  bool crlf = false;
};

/// Room a sink lends a writer to format into: `size` bytes at `data`, and
/// at least kRoomSlack more after them that may be written and read but
/// are not kept (whole 16-byte loads and stores may run past the text).
struct Room {
  char* data = nullptr;
  size_t size = 0;
};
inline constexpr size_t kRoomSlack = 16;
/// The least room a lending sink gives (besides the slack).
inline constexpr size_t kLeastRoom = 48;

/// Where a writer's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Appends `size` bytes; false when they could not all be stored.
  virtual bool write(const char* data, size_t size) = 0;
  /// Appends `pieces` in order. By default the small ones are gathered into
  /// large writes; a file sink hands them all to the OS at once.
  virtual bool writeAll(std::span<const platform::OutputPiece> pieces);
  /// Appends a block of text; by default its bytes are written as they are.
  virtual bool writeBlock(TextBlock&& block) { return write(block.bytes, block.size); }
  /// Appends the whole content of a scratch file; by default read back in
  /// blocks and written.
  virtual bool writeScratch(platform::ScratchFile& scratch);
  /// Ends the sink: a file is finished and takes its name only now, whole.
  /// False when that failed. A file sink destroyed without a successful
  /// close leaves no trace, and the file that had its name before stays.
  virtual bool close() { return true; }

  /// True when the sink lends room (lendRoom) that a writer formats its
  /// text into in place; such a writer never calls write.
  virtual bool lendsRoom() const { return false; }
  /// True when a writer is to put CR LF at its line ends.
  virtual bool wantsCrlf() const { return false; }
  /// Room of at least kLeastRoom bytes right after the text kept so far;
  /// empty when the sink takes no more text.
  virtual Room lendRoom() { return {}; }
  /// Keeps the first `used` bytes of the room lent last; the room is given
  /// back. False when they could not be stored.
  virtual bool keepRoom(size_t /*used*/) { return false; }
};

/// The text a decode holds in memory on two sides: the main output's text
/// (the walk's) and the workers' finished and running bodies (the window).
/// Each side keeps its own count here, and keeps within what the decode may
/// hold less what the other side holds, so that neither keeps room the
/// other does not use. The counts are read without a lock: a side may pass
/// its share by what it adds between two looks at the other's.
struct SharedHeld {
  std::atomic<uint64_t> walk{0};
  std::atomic<uint64_t> window{0};
};

/// Text as the main output holds it, with CR LF line ends, kept in memory
/// in 1 MB chunks. A writer formats straight into the chunks (the writer
/// puts the line ends); blocks made elsewhere are taken over without a
/// copy; text written with write() has LF line ends and is converted as it
/// arrives, every LF that does not follow a CR becoming CR LF.
///
/// With a scratch file (spillTo), at most a fixed amount is held in memory:
/// whenever more is held, everything held goes to the end of the scratch
/// file, so that memory stays bounded whatever the size of the text.
class CrlfText : public ByteSink {
 public:
  /// Makes the scratch file when the text first grows beyond what may be
  /// held; null when none can be made.
  using ScratchMaker = std::function<std::unique_ptr<platform::ScratchFile>()>;

  bool write(const char* data, size_t size) override;
  /// Takes the block over; one not yet converted is converted as written.
  bool writeBlock(TextBlock&& block) override;
  bool lendsRoom() const override { return true; }
  bool wantsCrlf() const override { return true; }
  Room lendRoom() override;
  bool keepRoom(size_t used) override;

  /// From now on (until called again), at most `heldLimit` bytes (plus the
  /// last chunk), less what `shared` tells the window holds, are held in
  /// memory; the rest goes to a scratch file that `makeScratch` gives.
  /// When it gives none, or a write to it fails, writes fail from then on.
  /// The text's own count goes to `shared`.
  void spillTo(ScratchMaker makeScratch, uint64_t heldLimit, SharedHeld* shared = nullptr);

  /// Bytes of text, held and spilled.
  uint64_t size() const { return size_; }
  /// True when text went to a scratch file.
  bool spilled() const { return scratch_ != nullptr; }
  /// Hands the whole text to `sink`, in order; false once a write failed.
  bool writeTo(ByteSink& sink) const;

 private:
  // Moves everything held to the scratch file; false when that failed.
  bool spill();
  // Hands the pieces held to `sink`, in order.
  bool writePieces(ByteSink& sink) const;
  // Makes sure the chunk being filled has room for at least `least` bytes
  // and the slack.
  void ensureChunk(size_t least);
  // Counts `n` bytes written at the chunk's fill point as text.
  void append(size_t n);
  // True while what is held fits the limit; tells the shared count.
  bool withinLimit() {
    if (shared_ == nullptr) return held_ <= heldLimit_;
    shared_->walk.store(held_, std::memory_order_relaxed);
    return held_ + shared_->window.load(std::memory_order_relaxed) <= heldLimit_;
  }

  static constexpr size_t kChunkSize = 1 << 20;
  using Piece = platform::OutputPiece;
  std::vector<std::unique_ptr<char[]>> storage_;
  std::vector<std::shared_ptr<char[]>> owners_;  // of the blocks among the pieces
  std::vector<Piece> pieces_;
  char* chunk_ = nullptr;  // the chunk being filled, in storage_
  size_t chunkUsed_ = kChunkSize;
  bool pieceOpen_ = false;  // pieces_.back() ends where chunk_ is filled to
  uint64_t size_ = 0;
  uint64_t held_ = 0;
  bool lastWasCr_ = false;
  ScratchMaker makeScratch_;
  uint64_t heldLimit_ = UINT64_MAX;
  SharedHeld* shared_ = nullptr;
  std::unique_ptr<platform::ScratchFile> scratch_;
  bool spillFailed_ = false;
};

/// Text of one piece of work at a time, which a writer formats into, with
/// CR LF line ends or LF ones; take() hands it over as a block. Small texts
/// are cut one after the other from a shared buffer (a body's text is
/// mostly some KB: a block of its own each cost an allocation and a copy
/// to its size, and fresh pages for every one). A text that outgrows
/// kMostShared moves to a buffer of its own, which grows as it needs to.
/// Reused from one piece of work to the next.
class BlockText : public ByteSink {
 public:
  explicit BlockText(bool crlf) : crlf_(crlf) {}
  /// Appends `size` bytes as they are.
  bool write(const char* data, size_t size) override;
  bool lendsRoom() const override { return true; }
  bool wantsCrlf() const override { return crlf_; }
  Room lendRoom() override;
  bool keepRoom(size_t used) override;
  /// The text written since the last take(), as one block.
  TextBlock take();
  uint64_t size() const { return used_; }

 private:
  static constexpr size_t kSharedBuffer = 256 << 10;
  // At most this much of a shared buffer's end is left unused when the
  // next text does not fit into it.
  static constexpr size_t kMostShared = 32 << 10;

  void reserve(size_t more);

  bool crlf_;
  std::shared_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  bool ownBuffer_ = false;  // buffer_ holds only the text being made
  size_t start_ = 0;        // where the text being made starts in buffer_
  size_t used_ = 0;         // its size
};

/// Formats text for a sink. The text has two kinds of bytes: the
/// structure's (separators, keywords, indents, numbers, line ends), which
/// never hold a CR or LF except as the line ends put by endLine and
/// writeLine, and content taken from the file or the dictionaries (names,
/// strings, comments), which may hold CRs and LFs of their own and goes
/// through writeContent.
///
/// For a sink that wants CR LF (the main output), the writer gives the
/// text that converting its LF form would give: every LF that does not
/// follow a CR becomes CR LF. Line ends are put as CR LF (after a content
/// CR, only the LF), and only content holding an LF is converted. For the
/// other sinks the text is the LF form itself. Either way the writer
/// counts the bytes of the LF form: bytesWritten is the same for both.
///
/// The writer formats into room the sink lends (the sink's own memory: no
/// copy between buffers), or else into a buffer of its own that it hands to
/// the sink's write() in large blocks, so no byte costs a system call.
class TextWriter {
 public:
  /// Requires: `sink` outlives the writer.
  explicit TextWriter(ByteSink* sink);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // The short writes below are forced inline: the walk's loop over a body's
  // entries writes through them for every value, and in a function that
  // large the compiler would otherwise make some of them calls.

  /// Writes one byte of the structure (not a CR or LF).
  KOLVEX_ALWAYS_INLINE void put(char c) {
    if (at_ == end_) refill();
    *at_++ = c;
  }

  /// Writes bytes of the structure, free of CR and LF.
  KOLVEX_ALWAYS_INLINE void write(std::string_view text) {
    if (text.size() <= static_cast<size_t>(end_ - at_)) {
      copyBytes(at_, text.data(), text.size());
      at_ += text.size();
    } else {
      writeSlow(text);
    }
  }

  /// Writes bytes from the file or the dictionaries, converting their LFs
  /// when the sink wants CR LF.
  KOLVEX_ALWAYS_INLINE void writeContent(std::string_view text) {
    // Copied as it is, and converted only when the copy found an LF.
    if (text.size() <= static_cast<size_t>(end_ - at_) &&
        (!copyContent(at_, text.data(), text.size()) || !crlf_)) {
      at_ += text.size();
    } else {
      writeContentSlow(text);
    }
  }

  /// Ends a line: CR LF or LF, as the sink wants. Requires: the byte before
  /// is the structure's (not a CR).
  KOLVEX_ALWAYS_INLINE void endLine() {
    assert(!crlf_ || !afterCr());
    if (end_ - at_ < 2) refill();
    putLineEnd();
  }

  /// Writes `text` of the structure (no CR or LF), then ends the line.
  KOLVEX_ALWAYS_INLINE void writeLine(std::string_view text) {
    if (text.size() + 2 <= static_cast<size_t>(end_ - at_)) {
      copyBytes(at_, text.data(), text.size());
      at_ += text.size();
      putLineEnd();
    } else {
      write(text);
      endLine();
    }
  }

  /// Writes content (see writeContent), then ends the line; after a
  /// content CR, the line end is the LF alone.
  void writeContentLine(std::string_view text);

  /// Writes the `size` bytes of the structure at `text` (no CR or LF),
  /// `size` at most 16, from memory that has 16 bytes to read at `text`:
  /// for short texts of varying length (numbers), which are then copied
  /// as one block of 16 whatever their length, with no branch on it.
  void writeShort(const char* text, size_t size) {
    assert(size <= 16);
    if (size <= static_cast<size_t>(end_ - at_)) {
      // The block may run into the slack after the room.
      std::memcpy(at_, text, 16);
      at_ += size;
    } else {
      write(std::string_view(text, size));
    }
  }

  /// Writes `count` tab characters; nothing when `count` is 0 or less.
  KOLVEX_ALWAYS_INLINE void writeTabs(int64_t count) {
    // Indents are short: sixteen tabs are copied (into the room and the
    // slack after it) and the count kept.
    static constexpr char kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                       '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    if (count > 0 && count <= 16 && count <= end_ - at_) {
      std::memcpy(at_, kTabs, 16);
      at_ += count;
    } else {
      writeTabsSlow(count);
    }
  }
  void writeInt(int64_t value) {
    // The digits go straight into the room while it holds the longest
    // number.
    if (end_ - at_ >= static_cast<ptrdiff_t>(kMaxIntText)) {
      at_ = std::to_chars(at_, at_ + kMaxIntText, value).ptr;
    } else {
      writeIntSlow(value);
    }
  }
  /// Writes the text `format(to)` puts at `to` (of the structure, no CR or
  /// LF), returning its size; `format` may use up to `most` bytes there.
  /// Requires: most <= kMostFormatted.
  template <typename Format>
  void writeFormatted(size_t most, Format format) {
    assert(most <= kMostFormatted);
    // Straight into the room while it holds all the formatter may use.
    if (static_cast<size_t>(end_ - at_) >= most) {
      at_ += format(at_);
    } else {
      char text[kMostFormatted];
      write(std::string_view(text, format(text)));
    }
  }
  static constexpr size_t kMostFormatted = 64;

  /// Hands everything written to the sink. False once any write failed.
  bool flush();

  /// Hands `block` to the sink after what is written; it counts as
  /// `textBytes` written (its size in the LF form).
  void writeBlock(TextBlock&& block, uint64_t textBytes);

  /// Starts counting again from 0 for a new piece of work, the sink's
  /// earlier text already taken. Requires: flushed.
  void restart() {
    countBase_ = 0 - address(at_);
    ok_ = true;
    lastWasCr_ = false;
  }

  /// False once the sink refused a write.
  bool ok() const { return ok_; }
  /// Bytes of the LF form written so far, unflushed ones included.
  uint64_t bytesWritten() const { return countBase_ + address(at_); }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kMaxIntText = 20;  // "-9223372036854775808"

  // Most pieces are names, numbers and separators of a few bytes: two
  // overlapping fixed-size copies cost less than a call of memcpy. An empty
  // piece copies nothing (its view may have no data pointer).
  KOLVEX_ALWAYS_INLINE static void copyBytes(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }
  // Copies `n` bytes like copyBytes; true when they hold an LF. The bytes
  // are looked at in the registers they are copied through.
  KOLVEX_ALWAYS_INLINE static bool copyContent(char* to, const char* from, size_t n) {
#if defined(__SSE2__)
    if (n >= 16 && n <= 32) {
      // Two blocks, overlapping when shorter than 32.
      __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), last);
      const __m128i lineFeeds = _mm_set1_epi8('\n');
      __m128i hits =
          _mm_or_si128(_mm_cmpeq_epi8(first, lineFeeds), _mm_cmpeq_epi8(last, lineFeeds));
      return _mm_movemask_epi8(hits) != 0;
    }
#endif
    if (n >= 16) return copyLongContent(to, from, n);
    if (n >= 8) {
      uint64_t first = words::load64(from);
      uint64_t last = words::load64(from + n - 8);
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
#if defined(__SSE2__)
      __m128i both = _mm_set_epi64x(static_cast<int64_t>(last), static_cast<int64_t>(first));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_set1_epi8('\n'))) != 0;
#else
      return words::zeroBytes(first ^ kLineFeeds) != 0 || words::zeroBytes(last ^ kLineFeeds) != 0;
#endif
    }
    if (n >= 4) {
      uint32_t first = words::load32(from);
      uint32_t last = words::load32(from + n - 4);
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
      uint64_t both = (static_cast<uint64_t>(last) << 32 | first) ^ kLineFeeds;
      return words::zeroBytes(both) != 0;
    }
    if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
      return from[0] == '\n' || from[n / 2] == '\n' || from[n - 1] == '\n';
    }
    return false;
  }
  // copyContent for 16 bytes and more.
  static bool copyLongContent(char* to, const char* from, size_t n);
  static constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;
  static uint64_t address(const char* p) { return reinterpret_cast<uintptr_t>(p); }
  // Writes from now on at `start`, up to `end`.
  void setRoom(char* start, char* end) {
    uint64_t counted = bytesWritten();
    start_ = at_ = start;
    end_ = end;
    countBase_ = counted - address(start);
  }
  // Puts a line end; the room holds it. Its CR is not counted.
  KOLVEX_ALWAYS_INLINE void putLineEnd() {
    if (crlf_) {
      std::memcpy(at_, "\r\n", 2);
      at_ += 2;
      countBase_ -= 1;
    } else {
      *at_++ = '\n';
    }
  }
  // True when the last byte written is a CR.
  bool afterCr() const { return at_ != start_ ? at_[-1] == '\r' : lastWasCr_; }
  // Hands the text written to the sink and takes fresh room of at least
  // kLeastRoom bytes.
  void refill();
  // Hands the text written to the sink; no room is left.
  void drain();
  void writeSlow(std::string_view text);
  void writeContentSlow(std::string_view text);
  void writeTabsSlow(int64_t count);
  void writeIntSlow(int64_t value);

  ByteSink* sink_;
  // The room being written: text from start_ to at_, room up to end_ (and
  // kRoomSlack beyond it).
  char* start_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  // bytesWritten less at_'s address: the count is one addition away
  // wherever the room lies, and a CR the writer adds is taken off here.
  uint64_t countBase_ = 0;
  bool lastWasCr_ = false;  // the last byte handed to the sink was a CR
  bool ok_ = true;
  bool lends_;
  bool crlf_;
  std::unique_ptr<char[]> own_;  // the buffer when the sink lends no room
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_TEXT_WRITER_H_
