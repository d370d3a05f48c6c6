#include "platform/temporaries.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace kolvex::platform::temporaries {

namespace {

// A slot is free (0), being filled or emptied (1), or holds a path that a
// handler may remove (2). The path's bytes are written before the state
// becomes 2 and left alone until it is 0 again.
struct Slot {
  std::atomic<int> state{0};
  intptr_t folder = -1;
  char path[kPathBytes];
};

Slot slots[kSlots];
std::atomic<uint64_t> counter{0};

static_assert(std::atomic<int>::is_always_lock_free, "handlers read the states without a lock");

uint64_t mix(uint64_t x) {
  // splitmix64's finaliser: every input bit reaches every output bit.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::string nameFor(const std::string& path, uint64_t processSeed) {
  size_t slash = path.find_last_of("/\\");
  size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(0, baseStart);
  name.push_back('.');
  // File systems allow 255 bytes per name: the marks around the name need 15.
  name.append(path, baseStart, 200);
  name.append(".kolvex-");
  uint64_t ticks =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t bits = mix(processSeed ^ mix(ticks ^ mix(counter.fetch_add(1) + 1)));
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; ++i) {
    name.push_back(kLetters[bits % 62]);
    bits /= 62;
  }
  return name;
}

int enter(const std::string& path, intptr_t folder) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].folder = folder;
    slots[i].state.store(2);
    return i;
  }
  return -1;
}

void leave(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(0);
}

const char* pathAt(int i) {
  if (i < 0 || i >= kSlots || slots[i].state.load() != 2) return nullptr;
  return slots[i].path;
}

intptr_t folderAt(int i) {
  if (i < 0 || i >= kSlots || slots[i].state.load() != 2) return -1;
  return slots[i].folder;
}

}  // namespace kolvex::platform::temporaries
