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
  /// Decodes the class body at `offset`, entered by a class entry at
  /// `depth` below the root class body `ancestor`, into `record`; `cancel`
  /// stops the work.
  virtual void decode(uint64_t offset, int32_t depth, uint64_t ancestor,
                      const std::atomic<bool>* cancel, BodyRecord* record) = 0;
};

/// Makes a worker's decoder; called on the worker's thread.
using BodyDecoderMaker = std::function<std::unique_ptr<BodyDecoder>()>;

/// The decoder for sinks of type Sink, made by `makeSink` over the writer
/// of the worker's block. `bodyLimit` bounds one body's output; `crlf`
/// converts its line ends to CR LF as it is written.
template <EntrySink Sink>
class WalkBodyDecoder : public BodyDecoder {
 public:
  using SinkMaker = std::function<std::unique_ptr<Sink>(TextWriter&)>;
  WalkBodyDecoder(std::span<const uint8_t> data, const SinkMaker& makeSink, int32_t maxNesting,
                  uint64_t bodyLimit, bool crlf)
      : in_(data),
        block_(crlf),
        out_(&block_),
        sink_(makeSink(out_)),
        walk_(in_, *sink_, maxNesting, bodyLimit) {}

  void decode(uint64_t offset, int32_t depth, uint64_t ancestor, const std::atomic<bool>* cancel,
              BodyRecord* record) override {
    recorder_.start(record, depth, ancestor, cancel);
    walk_.walkBody(recorder_, offset, depth);
    out_.flush();
    record->textBytes = out_.bytesWritten();
    record->text = block_.take();
    out_.restart();
    recorder_.finish(!walk_.stopped());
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
