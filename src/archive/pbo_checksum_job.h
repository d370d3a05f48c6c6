// The closing checksum of a PBO read from its file, computed on a thread of
// its own while the entries are written: the SHA-1 of a large PBO then costs no
// time beside the unpack (700 MB take about half a second on one core).
#ifndef KOLVEX_ARCHIVE_PBO_CHECKSUM_JOB_H_
#define KOLVEX_ARCHIVE_PBO_CHECKSUM_JOB_H_

#include <memory>

#include "archive/pbo_format.h"
#include "archive/pbo_stream.h"
#include "platform/platform.h"

namespace kolvex {

class PboChecksumJob {
 public:
  /// Starts checkPboChecksum(file, headers). Requires: `file` and
  /// `headers` live until result() returns or the job is destroyed, and
  /// nothing calls file.read() meanwhile (readAt() may be called).
  PboChecksumJob(platform::FileReader& file, const PboHeaders& headers);
  ~PboChecksumJob();
  PboChecksumJob(const PboChecksumJob&) = delete;
  PboChecksumJob& operator=(const PboChecksumJob&) = delete;

  /// The outcome, once the thread is done (computed here when the system
  /// refused the thread).
  PboChecksum result();

 private:
  platform::FileReader& file_;
  const PboHeaders& headers_;
  PboChecksum result_ = PboChecksum::kNone;
  bool done_ = false;
  std::unique_ptr<platform::WorkerThreads> thread_;
};

}  // namespace kolvex

#endif  // KOLVEX_ARCHIVE_PBO_CHECKSUM_JOB_H_
