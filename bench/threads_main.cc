// The decode alone, in memory, of a Rap file on one thread and with the
// workers the tool would start here, and how the threads shared it: for
// telling the decode's own time from the input and output path's, which
// the whole tool's figures hold too.
//
//   kolvex_bench_threads INPUT [RUNS]
//
// Prints, for one thread and for the workers, the median wall time of RUNS
// runs (default 5) and the report of the last: workers, bodies from
// workers, bodies decoded again, the most text held and its bound, the
// per-body limit and the window's slots.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder/decode_driver.h"
#include "platform/platform.h"
#include "tools/memory_host.h"

int main(int argc, char** argv) {
  using namespace kolvex;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s INPUT [RUNS]\n", argv[0]);
    return 2;
  }
  int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<uint8_t> bytes;
  if (!platform::readWholeFile(argv[1], &bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  for (int32_t workers : {0, -1}) {
    std::vector<double> times;
    DecodeReport report;
    for (int r = 0; r < runs; ++r) {
      MemoryHost host;
      host.inputs["in.bin"] = bytes;
      DecodeLimits limits;
      limits.workerThreads = workers;
      auto start = std::chrono::steady_clock::now();
      decodeFile("in.bin", 0, host, limits, &report);
      times.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-7s %.3f s  workers %u, from workers %" PRIu64 ", again %" PRIu64
                ", held %" PRIu64 " of %" PRIu64 ", body limit %" PRIu64 ", slots %" PRIu64 "\n",
                workers == 0 ? "one" : "threads", times[times.size() / 2], report.workerThreads,
                report.bodiesFromWorkers, report.bodiesDecodedAgain, report.peakHeldBytes,
                report.heldLimit, report.bodyLimit, report.windowSlots);
  }
  return 0;
}
