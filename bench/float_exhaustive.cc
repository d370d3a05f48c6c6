// Checks the float text of every one of the 2^32 float bit patterns against
// the slow reference, on a few threads. Takes about half an hour on four
// cores; run by hand after a change to the float formatter:
//   kolvex_float_exhaustive [THREADS]
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "decoder/body_writer.h"
#include "tools/float_reference.h"

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  if (threads == 0) threads = 1;
  std::atomic<uint64_t> mismatches{0};
  std::atomic<uint64_t> nextBlock{0};
  std::mutex printing;
  constexpr uint64_t kBlock = 1 << 20;
  auto work = [&] {
    for (;;) {
      uint64_t block = nextBlock.fetch_add(1);
      if (block * kBlock >= (1ull << 32)) return;
      for (uint64_t b = block * kBlock; b < (block + 1) * kBlock; ++b) {
        uint32_t bits = static_cast<uint32_t>(b);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        std::string fast = kolvex::floatText(f);
        std::string reference = kolvex::test::referenceFloatText(f);
        if (fast != reference && mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> lock(printing);
          std::printf("bits %08x: %s instead of %s\n", bits, fast.c_str(), reference.c_str());
        }
      }
      if (block % 256 == 255) {
        std::lock_guard<std::mutex> lock(printing);
        std::printf("%llu of 4096 blocks started\n", static_cast<unsigned long long>(block + 1));
        std::fflush(stdout);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  std::printf("%llu mismatches in 4294967296 floats\n",
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches.load() == 0 ? 0 : 1;
}
