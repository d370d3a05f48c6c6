// The index of a profile file's sections and keys: names hashed and
// compared ignoring the case of ASCII letters, eight bytes at a time, in
// open-addressing tables of indices.
#ifndef KOLVEX_DICTIONARIES_PROFILE_INDEX_H_
#define KOLVEX_DICTIONARIES_PROFILE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/words.h"

namespace kolvex::profile_index {

// Names match ignoring the case of ASCII letters only: the profile
// functions fold A-Z and nothing else (0xC9 and 0xE9 stay apart). Lookups run
// for every value the decoder writes, so the folding works on eight bytes at
// a time.
// Adds 0x20 to every byte of `word` that is an ASCII capital. Per byte, the
// low seven bits plus 0x3F carry into the top bit from 'A' up, plus 0x25
// from past 'Z'; neither sum leaves its byte.
inline uint64_t foldWord(uint64_t word) {
  constexpr uint64_t kTop = words::kHighs;
  uint64_t low = word & ~kTop;
  uint64_t fromA = low + 0x3F3F3F3F3F3F3F3Full;
  uint64_t pastZ = low + 0x2525252525252525ull;
  uint64_t capitals = fromA & ~pastZ & ~word & kTop;
  return word | (capitals >> 2);
}

inline uint64_t mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

// The hash of `*name` cut at its first NUL, ignoring the case of ASCII
// letters; `*name` is cut as well. The NUL test rides on the words the hash
// loads anyway, so a query costs one pass over its bytes.
inline uint64_t foldedHash(std::string_view* name) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const size_t size = name->size();
  uint64_t h = 0;
  for (size_t i = 0; i < size; i += 8) {
    size_t count = size - i < 8 ? size - i : 8;
    uint64_t word = words::loadPartial(name->data() + i, count);
    // Bytes past the end count as non-zero for the test.
    uint64_t padded = count == 8 ? word : word | (~uint64_t{0} << (8 * count));
    uint64_t zeros = words::zeroBytes(padded);
    if (zeros != 0) {
      // The lowest flagged byte is the first NUL (flags above it may be
      // false, never below).
      size_t at = words::firstMarked(zeros);
      *name = name->substr(0, i + at);
      if (at == 0) break;
      word &= ~uint64_t{0} >> (64 - 8 * at);
      h = (h ^ foldWord(word)) * kMultiplier;
      h ^= h >> 29;
      break;
    }
    h = (h ^ foldWord(word)) * kMultiplier;
    h ^= h >> 29;
  }
  return mix(h ^ (name->size() * 0xC2B2AE3D27D4EB4Full));
}

// The characters the profile functions trim: space, tab, LF, VT, FF, CR and
// Ctrl-Z (an old end-of-file mark that editors leave behind). The no-break
// space 0xA0 and the other control characters stay.
constexpr bool isBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1a;
}

inline bool foldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i += 8) {
    if (foldWord(words::loadPartial(a.data() + i, a.size() - i)) !=
        foldWord(words::loadPartial(b.data() + i, b.size() - i)))
      return false;
  }
  return true;
}

// Open-addressing tables of indices side by side in one vector: each slot
// holds the upper half of a hash and an index plus one (0 marks a free
// slot). A profile gets one table for its sections and one for the keys of
// each section, so that a section's keys lie together: building the index
// of a dictionary of thousands of sections then walks its slots in order
// instead of missing the cache on every key. The caller checks the
// candidates a probe yields.
class IndexTables {
 public:
  struct Table {
    size_t first = 0;
    size_t mask = 0;
    bool empty = true;
  };

  /// The slots a table for `count` indices takes: at most half full.
  static size_t slotsFor(size_t count) {
    if (count == 0) return 0;
    size_t capacity = 4;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
  }

  /// Room for tables of `slots` slots in all, so that adding them does not
  /// copy the ones before over and over (tables are kept by their place,
  /// so a copy would only cost time).
  void reserve(size_t slots) { slots_.reserve(slots); }

  /// A new table for up to `count` indices.
  Table add(size_t count) {
    Table table;
    size_t capacity = slotsFor(count);
    if (capacity == 0) return table;
    table.first = slots_.size();
    table.mask = capacity - 1;
    table.empty = false;
    slots_.resize(slots_.size() + capacity, 0);
    return table;
  }

  /// Requires: `table` has room for one more index.
  void insert(const Table& table, uint64_t hash, uint32_t index) {
    size_t at = hash & table.mask;
    while (slots_[table.first + at] != 0) at = (at + 1) & table.mask;
    slots_[table.first + at] = (hash & ~uint64_t{0xFFFFFFFF}) | (uint64_t{index} + 1);
  }

  // Calls `matches(index)` for the indices stored in `table` under `hash`
  // until it returns true; returns that index, or -1.
  template <typename Matches>
  int64_t find(const Table& table, uint64_t hash, Matches&& matches) const {
    if (table.empty) return -1;
    const uint64_t tag = hash & ~uint64_t{0xFFFFFFFF};
    for (size_t at = hash & table.mask;; at = (at + 1) & table.mask) {
      uint64_t slot = slots_[table.first + at];
      if (slot == 0) return -1;
      if ((slot & ~uint64_t{0xFFFFFFFF}) == tag) {
        uint32_t index = static_cast<uint32_t>(slot & 0xFFFFFFFF) - 1;
        if (matches(index)) return index;
      }
    }
  }

 private:
  std::vector<uint64_t> slots_;
};

}  // namespace kolvex::profile_index

#endif  // KOLVEX_DICTIONARIES_PROFILE_INDEX_H_
