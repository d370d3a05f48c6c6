// The counts of a PBO or folder run. Every file the run handles gives one
// outcome; the run adds them up in one loop and ends with their line.
#ifndef KOLVEX_FRONTEND_RUN_TALLY_H_
#define KOLVEX_FRONTEND_RUN_TALLY_H_

#include <string>

#include "decoder/decode_world.h"

namespace kolvex {

/// What became of one file of a run (an entry, a file of a folder) and of
/// the files made from it: the reasons are told on the console as they
/// happen.
struct Outcome {
  /// Files created and written whole.
  unsigned written = 0;
  /// Of those, main outputs of decoded Rap files.
  unsigned decoded = 0;
  /// Files refused, skipped, already there or failed.
  unsigned notWritten = 0;
  /// Of the decoded, outputs that do not hold the whole input: the decode
  /// told a fault of the body, reached the output limit, or made not every
  /// root class file. They are written and counted so; only the exit code
  /// tells.
  unsigned damaged = 0;
  /// PBOs whose closing checksum does not match their contents. Their
  /// entries are written and counted as usual; only the exit code tells.
  unsigned badChecksums = 0;

  Outcome& operator+=(const Outcome& other) {
    written += other.written;
    decoded += other.decoded;
    notWritten += other.notWritten;
    damaged += other.damaged;
    badChecksums += other.badChecksums;
    return *this;
  }
};

/// The sum of a run's outcomes.
using RunTally = Outcome;

/// The last console line of a run: "N files written (D decoded), M not
/// written".
std::string tallyLine(const RunTally& tally);

/// Ends a run: writes its count line on `console` and returns its exit
/// code, 0 when everything was written whole, no fault was read and every
/// PBO's checksum matched, 1 otherwise.
int endRun(const RunTally& tally, Console& console);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_RUN_TALLY_H_
