// The walk over a Rap file's bytes: it reads the structures in the order the
// output shows them and tells a sink each one (entry_sink.h). It runs the
// same way on the decode's own thread and on a worker decoding a body ahead
// of it: what differs is only where the effects go (body_effects.h).
#ifndef KOLVEX_DECODER_RAP_WALK_H_
#define KOLVEX_DECODER_RAP_WALK_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "decoder/body_effects.h"
#include "decoder/entry_sink.h"
#include "decoder/rap_format.h"
#include "platform/compiler.h"

namespace kolvex {

/// The most text an element of the plain types (string, float, integer)
/// gives per input byte it takes, its separator included: a float takes 5
/// bytes for at most 32 characters and ", ", an int64 9 for at most 22, a
/// string of n bytes n + 2 for at most 2n + 4 (quotes, every quote character
/// doubled). A nested array gives its braces and separator, 4 bytes, for at
/// least 2 (its type and count), besides the text of its elements.
inline constexpr uint64_t kMostTextPerElementByte = 8;
/// How far the element checks may be left to an earlier one, in input bytes,
/// whatever the budget: cancelled work still stops within this much input.
inline constexpr uint64_t kMostUncheckedBytes = 64 * 1024;

template <EntrySink Sink>
class RapWalk {
 public:
  /// `outputBudget` bounds everything the walk's work gives: what the sink
  /// produces plus the console lines and charges in the effects.
  RapWalk(Reader& in, Sink& sink, int32_t maxNesting, uint64_t outputBudget)
      : in_(in), sink_(sink), maxNesting_(maxNesting), outputBudget_(outputBudget) {}

  /// Sets the bound `outputBudget` of the constructor for the work from
  /// now on: a worker's job gets what the workers' window has free for it.
  void setOutputBudget(uint64_t outputBudget) {
    outputBudget_ = outputBudget;
    checkedTo_ = 0;
  }

  /// Class bodies (and runs of entries) are taken from `source` where it
  /// has a record that canReplay accepts; null decodes every body here.
  void setSource(BodySource* source) { source_ = source; }

  /// The enum table at `offset` (the header's), when it lies in the file;
  /// otherwise the console says so. Its console lines are not charged.
  void walkEnums(BodyEffects& effects, uint64_t offset);
  /// The root body at the reader's position.
  void walkRoot(BodyEffects& effects) {
    begin(effects);
    parseClass(0);
  }
  /// The class body at `offset`, as a class entry at `depth` enters it
  /// (an entry of a root class's body is at depth 1).
  void walkBody(BodyEffects& effects, uint64_t offset, int32_t depth) {
    begin(effects);
    enterBody(offset, depth + 1);
  }
  /// The same for a body decoded ahead of the walk, with the names of the
  /// classes open where the walk meets it, for the faults it tells.
  void walkBody(BodyEffects& effects, const BodyPlace& place) {
    begin(effects);
    openNames_.assign(place.namesAbove.begin(), place.namesAbove.end());
    openNames_.push_back(place.name);
    // Where the walk reads when it enters the body: a body it refuses there
    // is told at that byte.
    in_.seek(place.entryEnd);
    enterBody(place.offset, place.depth + 1);
  }
  /// A run of entries decoded ahead of the walk (place.entries > 0): the
  /// entries from the class entry at place.entryStart on, as the walk reads
  /// them in their body after its call of beginEntry for the first. Ends
  /// where the walk reads on after them (runEnd()).
  void walkRun(BodyEffects& effects, const BodyPlace& place);
  uint64_t runEnd() const { return runEnd_; }
  /// True when the last run ended at an entry of a type the walk does not
  /// know, which ends the body holding it.
  bool aborted() const { return aborted_; }

  /// Bodies taken from the source, and ones it had that were not usable.
  uint64_t bodiesFromWorkers() const { return bodiesFromWorkers_; }
  uint64_t bodiesDecodedAgain() const { return bodiesDecodedAgain_; }
  /// True once the output budget ran out or the work was cancelled.
  bool stopped() const { return stopped_; }
  /// The faults told so far (the output limit included).
  uint64_t faultsTold() const { return faultsTold_; }

 private:
  void begin(BodyEffects& effects) {
    effects_ = &effects;
    openNames_.clear();
    arrayDepth_ = 0;
    stopped_ = false;
    aborted_ = false;
    sink_.start(effects);
  }
  uint64_t spent() const { return effects_->spent() + sink_.produced(); }
  // Tested before every entry and element: inline, with the rare case out
  // of line. What is spent never shrinks within a piece of work, and a
  // cancelled piece stays cancelled: once stopped, one of the two first
  // tests holds, so the common case needs no test of stopped_.
  bool overBudget() {
    if (spent() <= outputBudget_ && !effects_->cancelled()) return false;
    return stopAt();
  }
  KOLVEX_NOINLINE bool stopAt();
  // Tells a fault: its line, then where it was read (not for the output
  // limit, which stops the walk wherever it is).
  KOLVEX_NOINLINE void report(Fault::Kind kind, uint64_t offset, int64_t number) {
    Fault fault;
    fault.kind = kind;
    fault.offset = offset < in_.size() ? offset : in_.size();
    fault.number = number;
    effects_->console(faultLine(fault).view());
    if (kind != Fault::kOutputLimit) effects_->console(placeLine(fault.offset, openNames_));
    ++faultsTold_;
    sink_.fault(fault);
  }
  int32_t readCount();
  bool parseClass(int32_t depth);
  template <bool kRun>
  BodyEnd walkEntries(int32_t depth, int32_t from, int32_t to, int32_t count);
  void enterBody(uint64_t offset, int32_t depth);
  bool replay(std::unique_ptr<BodyRecord> record, int32_t depth, int32_t index, int32_t count);
  int32_t walkClass(const EntryHead& entry, int32_t index, int32_t depth, int32_t count);
  void walkValue(const EntryHead& entry, uint64_t start, int32_t depth);
  void walkArray(int32_t depth);
  void walkElements();
  void checkElements();

  Reader& in_;
  Sink& sink_;
  int32_t maxNesting_;
  uint64_t outputBudget_;
  BodySource* source_ = nullptr;
  BodyEffects* effects_ = nullptr;
  int32_t arrayDepth_ = 0;
  // The input position before which array elements need no look at the
  // budget or the end of input; 0 where they must look.
  uint64_t checkedTo_ = 0;
  uint64_t bodiesFromWorkers_ = 0;
  uint64_t bodiesDecodedAgain_ = 0;
  uint64_t faultsTold_ = 0;
  // The names of the classes open, from the root class down: where a
  // fault is.
  std::vector<std::string_view> openNames_;
  bool stopped_ = false;
  bool aborted_ = false;
  uint64_t runEnd_ = 0;
};

}  // namespace kolvex

#include "decoder/rap_walk_inl.h"  // IWYU pragma: export

#endif  // KOLVEX_DECODER_RAP_WALK_H_
