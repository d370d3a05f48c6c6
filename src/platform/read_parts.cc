/*
 * Cuts the size into contiguous ranges, runs the callback on them at once, and adds up the counts
 * after the helper threads have ended.
 */
#include "platform/read_parts.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace kolvex::platform {

int64_t readInParts(uint64_t size, unsigned parts,
                    const std::function<int64_t(unsigned, uint64_t, uint64_t)>& readPart) {
  constexpr unsigned kMostParts = 64;
  // An empty file still gets one part, of zero bytes.
  parts =
      static_cast<unsigned>(std::clamp<uint64_t>(std::min<uint64_t>(parts, size), 1, kMostParts));
  std::vector<uint64_t> starts(parts + 1);
  // 10 bytes in 3 parts start at 0, 3 and 6, with 10 as the end.
  for (unsigned i = 0; i <= parts; ++i) starts[i] = size * i / parts;
  std::vector<int64_t> got(parts, 0);
  auto read = [&](unsigned i) { got[i] = readPart(i, starts[i], starts[i + 1] - starts[i]); };
  if (parts > 1) {
    // Leaving this block joins the helpers, so `got` is complete before it is summed.
    std::unique_ptr<WorkerThreads> helpers =
        startThreads(parts - 1, [&](unsigned i) { read(i + 1); });
    // Parts the system gave no thread for are read here.
    for (unsigned i = helpers->count() + 1; i < parts; ++i) read(i);
    read(0);
  } else {
    read(0);
  }
  uint64_t done = 0;
  for (unsigned i = 0; i < parts; ++i) {
    if (got[i] < 0) return -1;
    done += static_cast<uint64_t>(got[i]);
    // Counts of 3, 2, 4 for those parts give 5; later parts, even failed ones, are ignored.
    if (static_cast<uint64_t>(got[i]) < starts[i + 1] - starts[i]) break;
  }
  return static_cast<int64_t>(done);
}

}  // namespace kolvex::platform
