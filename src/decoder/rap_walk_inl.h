// The walk's member functions: a template, so in a header of their own that
// only rap_walk.h includes.
#ifndef KOLVEX_DECODER_RAP_WALK_INL_H_
#define KOLVEX_DECODER_RAP_WALK_INL_H_

#include "decoder/rap_walk.h"

namespace kolvex {

template <EntrySink Sink>
void RapWalk<Sink>::walkEnums(BodyEffects& effects, uint64_t offset) {
  begin(effects);
  if (offset == 0 || offset >= in_.size()) {
    effects.notice("No define block\n");
    return;
  }
  uint64_t resume = in_.tell();
  in_.seek(offset);
  int32_t count = in_.readI32();
  if (count > 0) {
    sink_.beginEnums(count);
    for (int32_t k = 0; k < count; ++k) {
      if (in_.atEnd()) {
        // A count beyond what the file holds: the constants end with the data.
        Fault fault;
        fault.kind = Fault::kEnumsPastEnd;
        fault.offset = in_.tell();
        fault.number = k;
        fault.total = count;
        effects.notice(faultLine(fault).view());
        effects.notice(placeLine(fault.offset, {}));
        ++faultsTold_;
        sink_.fault(fault);
        break;
      }
      std::string_view name;
      readString(in_, &name);
      sink_.enumConstant(name, in_.readI32());
    }
    sink_.endEnums();
  }
  in_.seek(resume);
}

// Out of the class, so that only the files instantiating the walk make it
// (and the entry loop it runs, with the sink's calls).
template <EntrySink Sink>
void RapWalk<Sink>::walkRun(BodyEffects& effects, const BodyPlace& place) {
  begin(effects);
  openNames_.assign(place.namesAbove.begin(), place.namesAbove.end());
  openNames_.push_back(place.name);
  sink_.beginRun(place.afterMember);
  in_.seek(place.entryStart);
  int32_t to = place.firstIndex + place.entries;
  aborted_ = walkEntries<true>(place.depth, place.firstIndex, to, to) == BodyEnd::kAborted;
  runEnd_ = in_.tell();
}

template <EntrySink Sink>
bool RapWalk<Sink>::stopAt() {
  if (stopped_) return true;
  stopped_ = true;
  if (!effects_->cancelled()) {
    report(Fault::kOutputLimit, in_.tell(), static_cast<int64_t>(outputBudget_));
  }
  return true;
}

template <EntrySink Sink>
int32_t RapWalk<Sink>::readCount() {
  // A count takes at most 3 bytes in any file an encoder wrote; the bytes of
  // a longer one are charged. Input read without making output of its own
  // is charged to the output budget as if it were written: a body shared by
  // many class entries is read again at every visit, and bytes that cost
  // time but no output would escape it.
  constexpr uint64_t kPlainCountBytes = 3;
  uint64_t start = in_.tell();
  int32_t count = readCompressedInt(in_);
  uint64_t used = in_.tell() - start;
  if (used > kPlainCountBytes) {
    effects_->charge(used);
    checkedTo_ = 0;
  }
  return count;
}

// Writes a worker's record in place of the walk's own decode, where
// canReplay allows.
template <EntrySink Sink>
bool RapWalk<Sink>::replay(std::unique_ptr<BodyRecord> record, int32_t depth, int32_t index,
                           int32_t count) {
  if (!canReplay(*record, depth, effects_->openBodies(), openNames_, spent(), outputBudget_, index,
                 count)) {
    ++bodiesDecodedAgain_;
    return false;
  }
  if (!record->console.empty()) effects_->console(record->console);
  faultsTold_ += record->faults;
  effects_->charge(record->charged);
  sink_.replayBody(std::move(*record));
  ++bodiesFromWorkers_;
  return true;
}

template <EntrySink Sink>
bool RapWalk<Sink>::parseClass(int32_t depth) {
  std::string_view baseName;
  readString(in_, &baseName);
  // A body at the end of input (of a file cut short) has no count: it is
  // read as empty.
  if (in_.atEnd()) report(Fault::kBodyPastEnd, in_.tell(), 0);
  int32_t entryCount = readCount();
  sink_.beginBody(baseName, entryCount, depth);
  BodyEnd end = walkEntries<false>(depth, 0, entryCount, entryCount);
  sink_.endBody(entryCount, depth, end);
  return end == BodyEnd::kComplete;
}

// The entries `from` to `to` of a body of `count` entries at `depth`; for
// a run, without the beginEntry of the first (the walk's own, made before
// it took the run).
template <EntrySink Sink>
template <bool kRun>
KOLVEX_ALWAYS_INLINE BodyEnd RapWalk<Sink>::walkEntries(int32_t depth, int32_t from, int32_t to,
                                                        int32_t count) {
  // Held in a register: text stores may alias the member.
  Sink& sink = sink_;
  for (int32_t i = from; i < to; ++i) {
    if (overBudget()) return BodyEnd::kStopped;
    if (!kRun || i != from) sink.beginEntry(depth);
    uint64_t start = in_.tell();
    EntryHead entry = readEntryHead(in_);
    switch (entry.type) {
      case kClassEntry:
        // A run taken from a worker holds this entry and later ones.
        i += walkClass(entry, i, depth, count) - 1;
        break;
      case kValueEntry:
        walkValue(entry, start, depth);
        break;
      case kArrayEntry:
      case kArrayAppendEntry:
        sink.beginArray(entry.name, entry.type == kArrayAppendEntry, depth);
        walkArray(depth);
        break;
      case kExternalClassEntry:
        sink.externalClass(entry.name, depth);
        break;
      case kDeleteEntry:
        sink.deleteEntry(entry.name, depth);
        break;
      default:
        report(Fault::kUnknownEntryType, start, entry.type);
        return BodyEnd::kAborted;
    }
  }
  return BodyEnd::kComplete;
}

// Enters the body at `offset` as the body at `depth`: refused when nested
// too deeply or already open (a cycle).
template <EntrySink Sink>
void RapWalk<Sink>::enterBody(uint64_t offset, int32_t depth) {
  if (depth > maxNesting_) {
    report(Fault::kBodyNestedTooDeeply, in_.tell(), static_cast<int64_t>(offset));
  } else if (!effects_->openBody(offset)) {
    report(Fault::kBodyAlreadyOpen, in_.tell(), static_cast<int64_t>(offset));
  } else {
    in_.seek(offset);
    parseClass(depth);
    effects_->closeBody(offset);
    return;
  }
  // The class keeps its place in the output, with an empty body.
  sink_.emptyBody();
}

// The class entry `entry`, entry `index` of a body of `count` at `depth`:
// the entries it stands for, 1, or a run's when a worker's run from it is
// taken.
template <EntrySink Sink>
int32_t RapWalk<Sink>::walkClass(const EntryHead& entry, int32_t index, int32_t depth,
                                 int32_t count) {
  uint64_t resume = in_.tell();
  // The body, or a run of entries from here, may have been decoded ahead
  // by a worker, at any depth.
  std::unique_ptr<BodyRecord> record;
  if (source_ != nullptr) {
    record = source_->take(entry.bodyOffset, depth, resume, effects_->openBodies());
    if (record && record->entries > 0) {
      int32_t entries = record->entries;
      uint64_t runEnd = record->runEnd;
      if (replay(std::move(record), depth, index, count)) {
        in_.seek(runEnd);
        return entries;
      }
    }
  }
  sink_.beginClass(entry.name, index, depth);
  openNames_.push_back(entry.name);
  if (!record || !replay(std::move(record), depth, 0, 0)) enterBody(entry.bodyOffset, depth + 1);
  openNames_.pop_back();
  sink_.endClass(depth);
  in_.seek(resume);
  return 1;
}

// Written into the entry loop, its one caller: most entries are values, and the
// call would save and restore the registers of both for each.
template <EntrySink Sink>
KOLVEX_ALWAYS_INLINE void RapWalk<Sink>::walkValue(const EntryHead& entry, uint64_t start,
                                                   int32_t depth) {
  // Held in a register: text stores may alias the member.
  Sink& sink = sink_;
  Scalar value;
  value.code = entry.valueType;
  switch (entry.valueType) {
    // Each case tells the sink itself, as the elements do (walkElements):
    // the sink's own switch on the kind then folds away.
    case kValueString:
    case kValueText: {
      value.kind = Scalar::kString;
      value.text = readStringDatum(in_);
      sink.value(entry.name, value, depth);
      break;
    }
    case kValueFloat:
      value.kind = Scalar::kFloat;
      value.floatValue = in_.readF32();
      sink.value(entry.name, value, depth);
      break;
    case kValueInt:
      value.kind = Scalar::kInt;
      value.intValue = in_.readI32();
      sink.value(entry.name, value, depth);
      break;
    case kValueInt64:
      value.kind = Scalar::kInt64;
      value.intValue = in_.readI64();
      sink.value(entry.name, value, depth);
      break;
    default:
      // The datum type follows the entry's type code.
      report(Fault::kUnknownValueType, start + 1, entry.valueType);
      sink.value(entry.name, value, depth);
      break;
  }
}

template <EntrySink Sink>
void RapWalk<Sink>::checkElements() {
  // Called where the budget holds and the input does not end. Elements
  // that start before the position kept find both still so, as long as
  // nothing but the output of arrays was made since: each element before
  // them took at least its output's share of input, and none of them
  // reached the end of input (the position lies within it).
  uint64_t at = in_.tell();
  uint64_t room = (outputBudget_ - spent()) / kMostTextPerElementByte;
  uint64_t until = at + (room < kMostUncheckedBytes ? room : kMostUncheckedBytes);
  checkedTo_ = until < in_.size() ? until : in_.size();
}

// An array entry's literal, from its count on.
template <EntrySink Sink>
KOLVEX_ALWAYS_INLINE void RapWalk<Sink>::walkArray(int32_t depth) {
  checkedTo_ = 0;
  walkElements();
  sink_.endArray(depth);
}

template <EntrySink Sink>
void RapWalk<Sink>::walkElements() {
  // Held in a register: text stores may alias the member.
  Sink& sink = sink_;
  // As a body's, an array's count at the end of input is read as 0. The
  // count is read first, which moves nothing there: only a count of 0 needs
  // the test.
  uint64_t countAt = in_.tell();
  int32_t count = readCount();
  if (count == 0 && countAt >= in_.size()) report(Fault::kArrayPastEnd, countAt, 0);
  // The budget and the end of input are looked at before an element only
  // where an earlier look, in this array or an outer one, does not settle
  // them already (see checkElements). After console text or a charge the
  // next element looks again.
  for (int32_t i = 0; i < count; ++i) {
    if (in_.tell() >= checkedTo_) {
      if (overBudget()) break;
      if (in_.atEnd()) {
        // Every further element would read as the code 255 at the end of
        // input: one fault stands for all of them.
        report(Fault::kElementsPastEnd, in_.tell(), count - i);
        break;
      }
      checkElements();
    }
    // Here the input holds the element's type: it does not end before the
    // point the checks settled.
    uint64_t start = in_.tell();
    Scalar element;
    element.code = in_.readPresentByte();
    switch (element.code) {
      // Each case tells the sink itself: with the kind known where the
      // call is inlined, the sink's own switch on it folds away.
      case kElementString:
      case kElementText: {
        element.kind = Scalar::kString;
        element.text = readStringDatum(in_);
        sink.element(element, i, count);
        break;
      }
      case kElementFloat:
        element.kind = Scalar::kFloat;
        element.floatValue = in_.readF32();
        sink.element(element, i, count);
        break;
      case kElementInt:
        element.kind = Scalar::kInt;
        element.intValue = in_.readI32();
        sink.element(element, i, count);
        break;
      case kElementInt64:
        element.kind = Scalar::kInt64;
        element.intValue = in_.readI64();
        sink.element(element, i, count);
        break;
      case kElementArray:
        sink.beginNestedArray();
        if (arrayDepth_ + 1 >= maxNesting_) {
          uint64_t at = in_.tell();
          report(Fault::kArrayNestedTooDeeply, start, static_cast<int64_t>(at));
          skipArrayBody(in_);
          effects_->charge(in_.tell() - at);
          checkedTo_ = 0;
        } else {
          ++arrayDepth_;
          walkElements();
          --arrayDepth_;
        }
        sink.endNestedArray(i, count);
        break;
      default:
        report(Fault::kUnknownElementType, start, element.code);
        checkedTo_ = 0;
        sink.element(element, i, count);
        break;
    }
  }
}

}  // namespace kolvex

#endif  // KOLVEX_DECODER_RAP_WALK_INL_H_
