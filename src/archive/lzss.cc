#include "archive/lzss.h"

#include <utility>

namespace kolvex {

namespace {

// Expanded bytes are handed on in pieces of this size.
constexpr size_t kPieceSize = 64 * 1024;

// A pointer's run length is its low nibble plus this.
constexpr uint32_t kMinRun = 3;

}  // namespace

LzssExpander::LzssExpander(uint64_t originalSize, Sink sink)
    : originalSize_(originalSize),
      sink_(std::move(sink)),
      step_(originalSize == 0 ? Step::kSum : Step::kFlags) {
  window_.fill(0x20);
  pending_.reserve(kPieceSize);
}

void LzssExpander::put(uint8_t byte) {
  window_[produced_ % kLzssWindow] = byte;
  ++produced_;
  sum_ += byte;
  pending_.push_back(byte);
}

bool LzssExpander::flush() {
  if (pending_.empty()) return true;
  bool ok = sink_(pending_);
  pending_.clear();
  return ok;
}

void LzssExpander::copyRun(uint32_t offset, uint32_t length) {
  // Offset 0 would name the byte about to be written: no compressor makes
  // it, and there is no byte to copy.
  if (offset == 0) {
    damaged_ = true;
    return;
  }
  uint64_t left = originalSize_ - produced_;
  if (length > left) length = static_cast<uint32_t>(left);
  // The window starts out as blanks, so a run that begins before the
  // output's start reads them; offsets below 4,096 never reach a byte
  // that has left the window.
  for (uint32_t i = 0; i < length; ++i) {
    put(window_[(produced_ + kLzssWindow - offset) % kLzssWindow]);
  }
}

bool LzssExpander::feed(std::span<const uint8_t> piece) {
  for (size_t at = 0; at < piece.size(); ++at) {
    uint8_t byte = piece[at];
    switch (step_) {
      case Step::kFlags:
        flags_ = byte;
        itemsLeft_ = 8;
        step_ = Step::kItem;
        break;
      case Step::kItem:
        if (flags_ & 1) {
          put(byte);
          flags_ >>= 1;
          --itemsLeft_;
          if (produced_ == originalSize_) {
            step_ = Step::kSum;
          } else if (itemsLeft_ == 0) {
            step_ = Step::kFlags;
          }
        } else {
          pointerLow_ = byte;
          step_ = Step::kPointerHigh;
        }
        break;
      case Step::kPointerHigh:
        copyRun(pointerLow_ | static_cast<uint32_t>(byte & 0xF0) << 4, (byte & 0x0F) + kMinRun);
        flags_ >>= 1;
        --itemsLeft_;
        if (damaged_) {
          step_ = Step::kDone;
        } else if (produced_ == originalSize_) {
          step_ = Step::kSum;
        } else {
          step_ = itemsLeft_ == 0 ? Step::kFlags : Step::kItem;
        }
        break;
      case Step::kSum:
        storedSum_ |= static_cast<uint32_t>(byte) << (8 * sumBytes_);
        if (++sumBytes_ == 4) step_ = Step::kDone;
        break;
      case Step::kDone:
      case Step::kStopped:
        return step_ == Step::kDone;
    }
    if (pending_.size() >= kPieceSize && !flush()) {
      step_ = Step::kStopped;
      return false;
    }
  }
  return true;
}

bool LzssExpander::finish() {
  if (step_ == Step::kStopped || !flush()) return false;
  return step_ == Step::kDone && !damaged_ && produced_ == originalSize_ && sumBytes_ == 4 &&
         storedSum_ == sum_;
}

bool expandLzss(std::span<const uint8_t> data, uint64_t originalSize,
                std::vector<uint8_t>* output) {
  output->clear();
  LzssExpander expander(originalSize, [output](std::span<const uint8_t> piece) {
    output->insert(output->end(), piece.begin(), piece.end());
    return true;
  });
  expander.feed(data);
  return expander.finish();
}

uint32_t lzssSum(std::span<const uint8_t> output) {
  uint32_t sum = 0;
  for (uint8_t byte : output) sum += byte;
  return sum;
}

}  // namespace kolvex
