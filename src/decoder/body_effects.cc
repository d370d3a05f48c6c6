#include "decoder/body_effects.h"

namespace kolvex {

void BodyRecorder::start(BodyRecord* record, const BodyPlace& place,
                         const std::atomic<bool>* cancel) {
  record_ = record;
  record_->depth = place.depth;
  record_->openAbove = place.openAbove;
  record_->namesAbove = place.namesAbove;
  record_->name = place.name;
  record_->entries = place.entries;
  record_->firstIndex = place.firstIndex;
  spent_ = 0;
  open_.clear();
  for (uint64_t body : place.openAbove) open_.open(body);
  cancel_ = cancel;
  sections_.clear();
}

void BodyRecorder::finish(bool complete) {
  record_->complete = complete;
  record_->charged = spent_ - record_->console.size();
  record_->usedSections = sections_.entries();
  record_ = nullptr;
}

void BodyRecorder::useSection(std::string_view section) { sections_.add(section); }

// A body's text and effects are a function of the input's bytes, the depth
// it is entered at, the options and the dictionaries, and of two things
// around it: which bodies are open when it is entered (an open one met
// again is refused as a cycle) and whether the output budget runs out
// within it. The workers decode with the decode's own options and
// dictionaries (one const object), at the depth the walk meets the body,
// with the bodies open that the walk has open there: the root class's body
// and the bodies of the classes down to the body's own (the root body
// itself is never entered, so never open). So the walk's decode would give
// the worker's text and effects when
//   - the worker finished the body (not stopped by its own limit,
//     cancellation or memory),
//   - it was decoded at the walk's depth,
//   - the walk's open bodies are exactly the ones the worker had, and
//   - all of the body's bytes fit in what is left of the budget: the budget
//     is checked at every entry against a total that only grows, so if the
//     final total fits, no check within the body would have stopped it.
// A run of entries is the same but for its first entry's place: the walk
// must be at that entry of the same body (the last of the open bodies), and
// the body must hold all of the run's entries; what the output writes
// before a member depends only on whether one precedes it there.
// The dictionaries' answers depend only on a name and the dictionaries;
// type sections are added to the walk's list in the body's order of first
// use, and sections the walk has already used stay where they are, as in a
// walk through the body itself.
bool canReplay(const BodyRecord& record, int32_t depth, const OpenBodies& open,
               std::span<const std::string_view> openNames, uint64_t spent, uint64_t budget,
               int32_t index, int32_t count) {
  if (!record.complete || record.depth != depth) return false;
  if (record.entries > 0 && (record.firstIndex != index || record.entries > count - index)) {
    return false;
  }
  // Console lines are faults, each told with the names of the classes open
  // where it was read: the worker's lines are the walk's when it had the
  // walk's names. Without faults, the names above a body do not change
  // its text.
  if (!record.console.empty()) {
    if (openNames.size() != record.namesAbove.size() + 1 || openNames.back() != record.name ||
        !std::equal(record.namesAbove.begin(), record.namesAbove.end(), openNames.begin())) {
      return false;
    }
  }
  if (!open.equals(record.openAbove)) return false;
  uint64_t more = record.textBytes + record.console.size() + record.charged;
  return spent <= budget && more <= budget - spent;
}

}  // namespace kolvex
