#include "decoder/text_writer.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace kolvex {

bool ChunkedBuffer::write(const char* data, size_t size) {
  size_ += size;
  while (size > 0) {
    if (lastUsed_ == kChunkSize) {
      // Not zeroed: every byte is written before it is read.
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
      lastUsed_ = 0;
    }
    size_t n = kChunkSize - lastUsed_;
    if (n > size) n = size;
    std::memcpy(chunks_.back().get() + lastUsed_, data, n);
    lastUsed_ += n;
    data += n;
    size -= n;
  }
  return true;
}

std::string ChunkedBuffer::toString() const {
  std::string text;
  text.reserve(size_);
  forEachPiece([&](std::string_view piece) { text.append(piece); });
  return text;
}

TextWriter::TextWriter(ByteSink* sink)
    : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

TextWriter::~TextWriter() { flush(); }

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
  static constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  constexpr int64_t kRun = sizeof kTabs - 1;
  while (count > 0) {
    int64_t n = count < kRun ? count : kRun;
    write(std::string_view(kTabs, static_cast<size_t>(n)));
    count -= n;
  }
}

void TextWriter::writeInt(int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  write(std::string_view(digits, end - digits));
}

void TextWriter::writeFormatted(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(n)));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    write(std::string_view(big.data(), static_cast<size_t>(n)));
  }
  va_end(again);
}

}  // namespace kolvex
