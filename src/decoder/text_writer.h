// Byte sinks and the buffered text writer through which all decoder output
// goes. The writer formats into its own buffer and hands the sink large
// blocks, so no byte costs a system call.
#ifndef KOLVEX_DECODER_TEXT_WRITER_H_
#define KOLVEX_DECODER_TEXT_WRITER_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

#if defined(__GNUC__) || defined(__clang__)
#define KOLVEX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KOLVEX_PRINTF_FORMAT(fmt, args)
#endif

namespace kolvex {

/// A piece of finished text made elsewhere (by another thread), handed over
/// whole. `crlf` tells that its line ends are CR LF already.
struct TextBlock {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  bool crlf = false;
};

/// Where a writer's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Appends `size` bytes; false when they could not all be stored.
  virtual bool write(const char* data, size_t size) = 0;
  /// Appends a block of text; by default its bytes are written as they are.
  virtual bool writeBlock(TextBlock&& block) { return write(block.bytes.get(), block.size); }
  /// Appends the whole content of a scratch file; by default read back in
  /// blocks and written.
  virtual bool writeScratch(platform::ScratchFile& scratch);
  /// Ends the sink: a file is finished and takes its name only now, whole.
  /// False when that failed. A file sink destroyed without a successful
  /// close leaves no trace, and the file that had its name before stays.
  virtual bool close() { return true; }
};

/// Text as the main output holds it: converted to CR LF line ends as it
/// arrives, kept in memory in 1 MB chunks, and blocks made elsewhere taken
/// over without a copy. The conversion happens while the writer's buffer is
/// still in cache; the pieces then go to the file as they are.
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

  /// From now on (until called again), at most `heldLimit` bytes (plus the
  /// last piece) are held
  /// in memory; the rest goes to a scratch file that `makeScratch` gives.
  /// When it gives none, or a write to it fails, writes fail from then on.
  void spillTo(ScratchMaker makeScratch, uint64_t heldLimit);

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

  static constexpr size_t kChunkSize = 1 << 20;
  struct Piece {
    const char* data;
    size_t size;
  };
  std::vector<std::unique_ptr<char[]>> storage_;
  std::vector<Piece> pieces_;
  char* chunk_ = nullptr;  // the chunk being filled, in storage_
  size_t chunkUsed_ = kChunkSize;
  bool pieceOpen_ = false;  // pieces_.back() ends where chunk_ is filled to
  uint64_t size_ = 0;
  uint64_t held_ = 0;
  bool lastWasCr_ = false;
  ScratchMaker makeScratch_;
  uint64_t heldLimit_ = UINT64_MAX;
  std::unique_ptr<platform::ScratchFile> scratch_;
  bool spillFailed_ = false;
};

/// Text of one piece of work, in one growing buffer, converted to CR LF or
/// kept as it is; take() hands it over as a block. Reused from one piece of
/// work to the next.
class BlockText : public ByteSink {
 public:
  explicit BlockText(bool crlf) : crlf_(crlf) {}
  bool write(const char* data, size_t size) override;
  /// The text written since the last take(), as one block.
  TextBlock take();
  uint64_t size() const { return used_; }

 private:
  void reserve(size_t more);

  bool crlf_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  bool lastWasCr_ = false;
};

/// A sink that appends to a string.
class StringSink : public ByteSink {
 public:
  bool write(const char* data, size_t size) override {
    text_.append(data, size);
    return true;
  }
  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

class TextWriter {
 public:
  /// Requires: `sink` outlives the writer.
  explicit TextWriter(ByteSink* sink);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void put(char c) {
    if (used_ == kBufferSize) drain();
    buffer_[used_++] = c;
  }

  void write(std::string_view text) {
    if (text.size() <= kBufferSize - used_) {
      copyBytes(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      writeSlow(text);
    }
  }

  /// Writes bytes taken from the file or the dictionaries (names, strings,
  /// comments): unlike the structure's, they may hold CRs and LFs.
  void writeContent(std::string_view text) { write(text); }
  /// Ends a line of the structure.
  void endLine() { put('\n'); }
  /// Writes `text` of the structure, then ends the line.
  void writeLine(std::string_view text) {
    write(text);
    endLine();
  }
  /// Writes content (see writeContent), then ends the line.
  void writeContentLine(std::string_view text) {
    writeContent(text);
    endLine();
  }

  /// Writes `count` tab characters; nothing when `count` is 0 or less.
  void writeTabs(int64_t count) {
    // Indents are short: sixteen tabs are copied and the count kept.
    static constexpr char kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                       '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    if (count > 0 && count <= 16 && kBufferSize - used_ >= 16) {
      std::memcpy(buffer_.get() + used_, kTabs, 16);
      used_ += static_cast<size_t>(count);
    } else {
      writeTabsSlow(count);
    }
  }
  void writeInt(int64_t value) {
    // The digits go straight into the buffer while it has room for the
    // longest number.
    if (kBufferSize - used_ >= kMaxIntText) {
      char* at = buffer_.get() + used_;
      used_ += static_cast<size_t>(std::to_chars(at, at + kMaxIntText, value).ptr - at);
    } else {
      writeIntSlow(value);
    }
  }

  /// Hands everything buffered to the sink. False once any write failed.
  bool flush();

  /// Hands `block` to the sink after what is buffered; it counts as
  /// `textBytes` written (its size before any line-end conversion).
  void writeBlock(TextBlock&& block, uint64_t textBytes);

  /// Starts counting again from 0 for a new piece of work, the sink's
  /// earlier text already taken. Requires: flushed.
  void restart() {
    drained_ = 0;
    ok_ = true;
  }

  /// False once the sink refused a write.
  bool ok() const { return ok_; }
  /// Bytes written so far, buffered ones included.
  uint64_t bytesWritten() const { return drained_ + used_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kMaxIntText = 20;  // "-9223372036854775808"

  // Most pieces are names, numbers and separators of a few bytes: two
  // overlapping fixed-size copies cost less than a call of memcpy. An empty
  // piece copies nothing (its view may have no data pointer).
  static void copyBytes(char* to, const char* from, size_t n) {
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
  void drain();
  void writeSlow(std::string_view text);
  void writeTabsSlow(int64_t count);
  void writeIntSlow(int64_t value);

  ByteSink* sink_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  uint64_t drained_ = 0;
  bool ok_ = true;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_TEXT_WRITER_H_
