// How a worker decodes one body ahead of the walk, for any sink: a
// BodyDecoder runs the walk over the body into a sink of the decode's kind
// writing into a block of its own, and fills the body's record with the
// block and the effects. The pool makes one decoder per worker and knows
// nothing of the sink; the one virtual call is per body, not per entry.
#ifndef KOLVEX_DECODER_BODY_DECODER_H_
#define KOLVEX_DECODER_BODY_DECODER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "decoder/body_effects.h"
#include "decoder/rap_format.h"
#include "decoder/rap_walk.h"
#include "decoder/text_writer.h"

namespace kolvex {

class BodyDecoder {
 public:
  virtual ~BodyDecoder() = default;
  /// Decodes the class body (or run of entries) at `place` into `record`
  /// as the walk would there, giving at most `outputBudget` bytes of output
  /// and console (the job's share of the workers' window); `cancel` stops
  /// the work.
  virtual void decode(const BodyPlace& place, uint64_t outputBudget,
                      const std::atomic<bool>* cancel, BodyRecord* record) = 0;
};

/// Makes a worker's decoder; called on the worker's thread.
using BodyDecoderMaker = std::function<std::unique_ptr<BodyDecoder>()>;

/// The decoder for sinks of type Sink, made by `makeSink` over the writer
/// of the worker's block. `crlf` converts a body's line ends to CR LF as it
/// is written.
template <EntrySink Sink>
class WalkBodyDecoder : public BodyDecoder {
 public:
  using SinkMaker = std::function<std::unique_ptr<Sink>(TextWriter&)>;
  WalkBodyDecoder(std::span<const uint8_t> data, const SinkMaker& makeSink, int32_t maxNesting,
                  bool crlf)
      : in_(data),
        block_(crlf),
        out_(&block_),
        sink_(makeSink(out_)),
        walk_(in_, *sink_, maxNesting, 0) {}

  void decode(const BodyPlace& place, uint64_t outputBudget, const std::atomic<bool>* cancel,
              BodyRecord* record) override {
    walk_.setOutputBudget(outputBudget);
    recorder_.start(record, place, cancel);
    uint64_t faults = walk_.faultsTold();
    if (place.entries > 0) {
      walk_.walkRun(recorder_, place);
      record->runEnd = walk_.runEnd();
    } else {
      walk_.walkBody(recorder_, place);
    }
    record->faults = walk_.faultsTold() - faults;
    out_.flush();
    record->textBytes = out_.bytesWritten();
    record->text = block_.take();
    out_.restart();
    // A run that met an entry the walk does not know ended its body there,
    // which only the walk can write.
    recorder_.finish(!walk_.stopped() && !walk_.aborted());
  }

 private:
  Reader in_;
  BodyRecorder recorder_;
  BlockText block_;
  TextWriter out_;
  std::unique_ptr<Sink> sink_;
  RapWalk<Sink> walk_;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_BODY_DECODER_H_
