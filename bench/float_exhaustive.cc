// Checks the float text of float bit patterns against the slow reference,
// on a few threads; by default all 2^32 of them, which takes hours (the
// reference's long expansions of small values are slow). Run by hand after
// a change to the float formatter:
//   kolvex_float_exhaustive [THREADS [FIRST_BITS LAST_BITS]]
// FIRST_BITS and LAST_BITS (hexadecimal, LAST excluded) choose a range, e.g.
// 0 7F800000 for every positive finite float.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/float_strings.h"
#include "tools/float_reference.h"

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  if (threads == 0) threads = 1;
  uint64_t first = argc > 3 ? std::strtoull(argv[2], nullptr, 16) : 0;
  uint64_t last = argc > 3 ? std::strtoull(argv[3], nullptr, 16) : 1ull << 32;
  if (last > (1ull << 32)) last = 1ull << 32;
  std::atomic<uint64_t> mismatches{0};
  std::atomic<uint64_t> nextBlock{0};
  std::mutex printing;
  constexpr uint64_t kBlock = 1 << 20;
  auto work = [&] {
    for (;;) {
      uint64_t block = nextBlock.fetch_add(1);
      uint64_t from = first + block * kBlock;
      if (from >= last) return;
      uint64_t to = from + kBlock < last ? from + kBlock : last;
      for (uint64_t b = from; b < to; ++b) {
        uint32_t bits = static_cast<uint32_t>(b);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        std::string fast = kolvex::test::floatText(f);
        std::string reference = kolvex::test::referenceFloatText(f);
        if (fast != reference && mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> lock(printing);
          std::printf("bits %08x: %s instead of %s\n", bits, fast.c_str(), reference.c_str());
        }
      }
      if (block % 64 == 63) {
        std::lock_guard<std::mutex> lock(printing);
        std::printf("up to bits %08llx started\n", static_cast<unsigned long long>(to));
        std::fflush(stdout);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  std::printf("%llu mismatches in the %llu floats from bits %08llx to %08llx\n",
              static_cast<unsigned long long>(mismatches.load()),
              static_cast<unsigned long long>(last - first), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(last - 1));
  return mismatches.load() == 0 ? 0 : 1;
}
