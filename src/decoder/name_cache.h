// What the dictionaries say about each property, array and class name, kept
// per name for one decode. A large config repeats a few thousand names
// millions of times; without this, every integer entry would hash its name
// for its type section, again for the booleans section and once more for
// its comment. The answers depend only on the name's bytes and the
// dictionaries, so a remembered answer is the one a new lookup would give.
#ifndef KOLVEX_DECODER_NAME_CACHE_H_
#define KOLVEX_DECODER_NAME_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/words.h"

namespace kolvex {

/// The dictionaries' answers for one name, each filled in at its first use.
struct NameFacts {
  static constexpr int32_t kUnknown = -2;

  std::string_view name;
  uint64_t hash = 0;
  int32_t typeSection = kUnknown;  // -1: the name has no section
  int32_t soundIndex = kUnknown;
  int8_t boolean = -1;             // 0 or 1 once known
  uint32_t sectionRecordedIn = 0;  // the piece of work whose used list has it
  uint8_t commentsKnown = 0;       // one bit per comment section
  std::string_view comments[2];    // for properties and for arrays
};

/// An open-addressing table of NameFacts keyed by the name's bytes. The
/// names are views into the input, which outlives the table. The table is
/// bounded: past kMaxNames names, or where a probe runs long (names chosen
/// to collide), find() answers null and the caller asks the dictionaries
/// directly.
class NameCache {
 public:
  static constexpr size_t kMaxNames = 1 << 16;

  /// The facts of `name`, added empty on its first call; null when the
  /// table cannot hold it. The pointer is valid until the next call.
  /// A call of its own: the entry loop it serves has the writing of every
  /// kind of entry inlined, and the hash and the slot's test written into it
  /// cost that loop more in saved registers than the call costs.
  [[gnu::noinline]] NameFacts* find(std::string_view name) {
    uint64_t hash = hashName(name);
    // Most names are found in their first slot.
    if (slots_ != nullptr) {
      NameFacts& slot = slots_[hash & mask_];
      if (slot.hash == hash && slot.name.data() != nullptr && sameBytes(slot.name, name)) {
        return &slot;
      }
    }
    return probe(name, hash);
  }

  size_t size() const { return count_; }

  /// A 64-bit hash of the bytes, eight at a time, every bit of every byte
  /// reaching the low bits that pick the slot. Most names are of 4 to 16
  /// bytes: two words (overlapping) and their two products, independent of
  /// each other, then one mixing multiply.
  static uint64_t hashName(std::string_view name) {
    const char* p = name.data();
    size_t n = name.size();
    uint64_t first;
    uint64_t last;
    if (n > 16) {
      uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xC2B2AE3D27D4EB4Full);
      for (; n > 16; n -= 8, p += 8) h = step(h, load64(p));
      first = h ^ load64(p);
      last = load64(p + n - 8);
    } else if (n >= 8) {
      first = load64(p);
      last = load64(p + n - 8);
    } else if (n >= 4) {
      first = load32(p);
      last = load32(p + n - 4);
    } else {
      first = n == 0 ? 0
                     : static_cast<uint8_t>(p[0]) |
                           static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
                           static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16;
      last = 0;
    }
    uint64_t h = (first ^ 0x9E3779B97F4A7C15ull) * 0x87C37B91114253D5ull ^
                 (last ^ (n * 0xC2B2AE3D27D4EB4Full)) * 0x4CF5AD432745937Full;
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  }

 private:
  static constexpr size_t kMaxProbe = 32;

  // find() past the first slot: the probe on, and the adding of a name.
  // Kept out of line, so that find() stays small and saves no registers.
  [[gnu::noinline]] NameFacts* probe(std::string_view name, uint64_t hash) {
    if (slots_ == nullptr) grow();
    for (size_t probe = 0, i = hash & mask_; probe < kMaxProbe; ++probe, i = (i + 1) & mask_) {
      NameFacts& slot = slots_[i];
      if (slot.name.data() == nullptr) {
        if (count_ >= kMaxNames) return nullptr;
        if (2 * (count_ + 1) > mask_ + 1) {
          grow();
          return find(name);
        }
        ++count_;
        slot.name = name.data() != nullptr ? name : std::string_view("", 0);
        slot.hash = hash;
        return &slot;
      }
      if (slot.hash == hash && sameBytes(slot.name, name)) return &slot;
    }
    return nullptr;
  }

  static uint64_t load64(const char* p) { return words::load64(p); }
  static uint32_t load32(const char* p) { return words::load32(p); }
  // Names are short: compared in words, without a call of memcmp.
  static bool sameBytes(std::string_view a, std::string_view b) {
    size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
      for (; n > 8; n -= 8, p += 8, q += 8) {
        if (load64(p) != load64(q)) return false;
      }
      return load64(p + n - 8) == load64(q + n - 8);
    }
    if (n >= 4) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != q[i]) return false;
    }
    return true;
  }

  static uint64_t step(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0x87C37B91114253D5ull;
    return (h << 31) | (h >> 33);
  }

  void grow() {
    size_t oldCapacity = slots_ == nullptr ? 0 : mask_ + 1;
    size_t capacity = oldCapacity == 0 ? 1024 : 2 * oldCapacity;
    std::unique_ptr<NameFacts[]> old = std::move(slots_);
    slots_ = std::make_unique<NameFacts[]>(capacity);
    mask_ = capacity - 1;
    // An entry that lands farther than a probe reaches is simply not found
    // again: its name is then looked up directly.
    for (size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].name.data() == nullptr) continue;
      size_t j = old[i].hash & mask_;
      while (slots_[j].name.data() != nullptr) j = (j + 1) & mask_;
      slots_[j] = old[i];
    }
  }

  std::unique_ptr<NameFacts[]> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_NAME_CACHE_H_
