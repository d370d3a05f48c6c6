/*
 * Turns a run's summed counts into its closing console line and exit code.
 */
#include "frontend/run_tally.h"

#include <cstdio>

namespace kolvex {

std::string tallyLine(const RunTally& tally) {
  char line[160];
  std::snprintf(line, sizeof line, "%u %s written (%u decoded), %u not written\n", tally.written,
                tally.written == 1 ? "file" : "files", tally.decoded, tally.notWritten);
  return line;
}

int endRun(const RunTally& tally, Console& console) {
  console.write(tallyLine(tally));
  // With 3 written, 0 not written and 1 damaged, the line shows no trouble but the code is 1.
  return tally.notWritten == 0 && tally.damaged == 0 && tally.badChecksums == 0 ? 0 : 1;
}

}  // namespace kolvex
