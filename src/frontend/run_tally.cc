#include "frontend/run_tally.h"

#include <cstdio>

namespace kolvex {

std::string tallyLine(const RunTally& tally) {
  char line[160];
  std::snprintf(line, sizeof line, "%u %s written (%u decoded), %u not written\n", tally.written,
                tally.written == 1 ? "file" : "files", tally.decoded, tally.notWritten);
  return line;
}

}  // namespace kolvex
