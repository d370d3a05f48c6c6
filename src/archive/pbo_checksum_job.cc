#include "archive/pbo_checksum_job.h"

namespace kolvex {

PboChecksumJob::PboChecksumJob(platform::FileReader& file, const PboHeaders& headers)
    : file_(file), headers_(headers) {
  // The thread writes result_ alone; the joins in result() and the
  // destructor order that before any read of it.
  thread_ =
      platform::startThreads(1, [this](unsigned) { result_ = checkPboChecksum(file_, headers_); });
}

PboChecksumJob::~PboChecksumJob() { thread_.reset(); }

PboChecksum PboChecksumJob::result() {
  if (!done_) {
    bool ran = thread_ && thread_->count() == 1;
    thread_.reset();  // waits for the thread
    if (!ran) result_ = checkPboChecksum(file_, headers_);
    done_ = true;
  }
  return result_;
}

}  // namespace kolvex
