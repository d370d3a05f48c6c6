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
#include <span>
#include <string_view>

#include "platform/words.h"

namespace kolvex {

/// The dictionaries' answers for one name, each filled in at its first use.
struct NameFacts {
  static constexpr int32_t kUnknown = -2;

  std::string_view name;
  uint64_t hash = 0;
  uint64_t words[2] = {0, 0};      // a name of up to 16 bytes, the bytes past it zero
  int32_t typeSection = kUnknown;  // -1: the name has no section
  int32_t soundIndex = kUnknown;
  int8_t boolean = -1;             // 0 or 1 once known
  uint32_t sectionRecordedIn = 0;  // the piece of work whose used list has it
  uint8_t commentsKnown = 0;       // one bit per comment section
  std::string_view comments[2];    // for properties and for arrays
};

namespace name_words {

struct KeepMasks {
  uint64_t masks[17][2];
};

// The bytes of the two words that a name of n bytes fills, for n = 0 to 16.
constexpr KeepMasks kKeepMasks = [] {
  KeepMasks keep{};
  for (size_t n = 0; n <= 16; ++n) {
    for (size_t i = 0; i < n; ++i) keep.masks[n][i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
  }
  return keep;
}();

}  // namespace name_words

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
    if (name.size() > kShortName) return findLong(name);
    // A short name is its two words and its length: no bytes to compare.
    uint64_t low;
    uint64_t high;
    shortWords(name, &low, &high);
    uint64_t hash = mix(low, high, name.size());
    // Most names are found in their first slot.
    if (slots_ != nullptr) {
      NameFacts& slot = slots_[hash & mask_];
      uint64_t differ =
          (slot.words[0] ^ low) | (slot.words[1] ^ high) | (slot.name.size() ^ name.size());
      if (differ == 0 && slot.name.data() != nullptr) return &slot;
    }
    return probe(name, hash);
  }

  /// Names within `bytes` (the input) are read sixteen bytes at a time
  /// where those bytes lie within it.
  void setReadable(std::span<const uint8_t> bytes) {
    readableBegin_ = reinterpret_cast<uintptr_t>(bytes.data());
    readableEnd_ = readableBegin_ + bytes.size();
  }

  size_t size() const { return count_; }

  /// A 64-bit hash of the bytes, every bit of every byte reaching the low
  /// bits that pick the slot. Most names are of up to 16 bytes: their two
  /// words (the bytes past the name zero) and their two products,
  /// independent of each other, then one mixing multiply.
  static uint64_t hashName(std::string_view name) {
    if (name.size() <= kShortName) {
      uint64_t low;
      uint64_t high;
      partialWords(name, &low, &high);
      return mix(low, high, name.size());
    }
    const char* p = name.data();
    size_t n = name.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xC2B2AE3D27D4EB4Full);
    for (; n > 16; n -= 8, p += 8) h = step(h, load64(p));
    return mix(h ^ load64(p), load64(p + n - 8), name.size());
  }

 private:
  static constexpr size_t kMaxProbe = 32;
  static constexpr size_t kShortName = 16;

  static uint64_t mix(uint64_t first, uint64_t last, size_t n) {
    uint64_t h = (first ^ 0x9E3779B97F4A7C15ull) * 0x87C37B91114253D5ull ^
                 (last ^ (n * 0xC2B2AE3D27D4EB4Full)) * 0x4CF5AD432745937Full;
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  }

  // The two words of a name of at most 16 bytes, the bytes past its end
  // zero, read byte by byte where needed.
  static void partialWords(std::string_view name, uint64_t* low, uint64_t* high) {
    size_t n = name.size();
    *low = words::loadPartial(name.data(), n < 8 ? n : 8);
    *high = n > 8 ? words::loadPartial(name.data() + 8, n - 8) : 0;
  }

  // partialWords, in two whole loads and two masks where the sixteen bytes
  // lie within the input.
  void shortWords(std::string_view name, uint64_t* low, uint64_t* high) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(name.data());
    if (at >= readableBegin_ && at + 16 <= readableEnd_) {
      const uint64_t* masks = name_words::kKeepMasks.masks[name.size()];
      *low = load64(name.data()) & masks[0];
      *high = load64(name.data() + 8) & masks[1];
    } else {
      partialWords(name, low, high);
    }
  }

  // find() for a name of more than 16 bytes.
  NameFacts* findLong(std::string_view name) {
    uint64_t hash = hashName(name);
    if (slots_ != nullptr) {
      NameFacts& slot = slots_[hash & mask_];
      if (slot.hash == hash && slot.name.data() != nullptr && sameBytes(slot.name, name)) {
        return &slot;
      }
    }
    return probe(name, hash);
  }

  // find() past the first slot: the probe on, and the adding of a name.
  // Kept out of line, so that find() stays small and saves no registers.
  [[gnu::noinline]] NameFacts* probe(std::string_view name, uint64_t hash) {
    if (slots_ == nullptr) grow();
    for (size_t probe = 0, i = hash & mask_; probe < kMaxProbe; ++probe, i = (i + 1) & mask_) {
      NameFacts& slot = slots_[i];
      if (slot.name.data() == nullptr) {
        if (count_ >= kMaxNames) return nullptr;
        if (fullAt(count_ + 1)) {
          grow();
          return find(name);
        }
        ++count_;
        slot.name = name.data() != nullptr ? name : std::string_view("", 0);
        slot.hash = hash;
        if (name.size() <= kShortName) partialWords(name, &slot.words[0], &slot.words[1]);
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

  // True when a table of the present size holding `names` names is to grow.
  // A few hundred names, as a large config has, stay at most an eighth of
  // the slots, so that few of them miss their first slot; beyond 8,192
  // slots, half of them, so that hostile numbers of names cost memory only
  // in proportion.
  bool fullAt(size_t names) const {
    size_t capacity = mask_ + 1;
    return (capacity < kSparseSlots ? 8 : 2) * names > capacity;
  }
  static constexpr size_t kSparseSlots = 8192;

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
  uintptr_t readableBegin_ = 0;
  uintptr_t readableEnd_ = 0;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_NAME_CACHE_H_
