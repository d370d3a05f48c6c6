// What decoding a class body does to the decode besides writing its text.
//
// A body's text goes to a TextWriter; everything else it does goes through
// BodyEffects: the console lines it writes, the type sections it uses (the
// preamble defines them in the order of first use), the bodies it enters
// (a body already open is a cycle and is refused), and the bytes it charges
// to the output budget without writing them (input read silently, the text
// of finished root class files). The walk through the file applies these
// effects as they happen (DecodeEffects); a worker thread decoding a body
// ahead of the walk records them (BodyRecorder into a BodyRecord), and the
// walk replays the record in order when it takes the worker's output. Whether
// a record may be replayed is decided in one place, canReplay().
#ifndef KOLVEX_DECODER_BODY_EFFECTS_H_
#define KOLVEX_DECODER_BODY_EFFECTS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decoder/text_writer.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

/// The class bodies open on the way from the root to the body being read:
/// entering one of them again would be a cycle. They are opened and closed
/// like a stack, and the path is short in every real file, so the first
/// kShallow are kept in a small array that is searched whole; deeper ones
/// (a hostile file nests up to the nesting bound) are also kept hashed, so
/// that a lookup never scans more than the array.
class OpenBodies {
 public:
  /// Adds `offset`; false (and nothing added) when it is open already.
  bool open(uint64_t offset) {
    if (contains(offset)) return false;
    if (path_.size() >= kShallow) deep_.insert(offset);
    path_.push_back(offset);
    return true;
  }
  /// Removes `offset`, normally the last opened.
  void close(uint64_t offset) {
    if (!path_.empty() && path_.back() == offset) {
      if (path_.size() > kShallow) deep_.erase(offset);
      path_.pop_back();
      return;
    }
    for (size_t i = path_.size(); i-- > 0;) {
      if (path_[i] != offset) continue;
      // Out of order: the bodies after it move down one place, into or
      // out of the array, so the hashed set is made again from the rest.
      path_.erase(path_.begin() + static_cast<std::ptrdiff_t>(i));
      deep_.clear();
      for (size_t j = kShallow; j < path_.size(); ++j) deep_.insert(path_[j]);
      return;
    }
  }
  bool contains(uint64_t offset) const {
    size_t shallow = path_.size() < kShallow ? path_.size() : kShallow;
    for (size_t i = 0; i < shallow; ++i) {
      if (path_[i] == offset) return true;
    }
    return path_.size() > kShallow && deep_.contains(offset);
  }
  size_t size() const { return path_.size(); }
  /// True when the bodies open are `bodies`, opened in that order.
  bool equals(std::span<const uint64_t> bodies) const {
    return std::equal(path_.begin(), path_.end(), bodies.begin(), bodies.end());
  }
  void clear() {
    path_.clear();
    deep_.clear();
  }

 private:
  static constexpr size_t kShallow = 16;
  std::vector<uint64_t> path_;
  std::unordered_set<uint64_t> deep_;  // path_[kShallow] on
};

class BodyEffects {
 public:
  virtual ~BodyEffects() = default;

  /// Writes console text (whole lines); it counts against the budget.
  void console(std::string_view text) {
    spent_ += text.size();
    emitConsole(text);
  }
  /// Writes console text that the budget does not count (the lines about
  /// the enum table, told before any body is read).
  void notice(std::string_view text) { emitConsole(text); }
  /// Counts `bytes` against the output budget without writing them.
  void charge(uint64_t bytes) { spent_ += bytes; }
  /// Console text and charged bytes so far.
  uint64_t spent() const { return spent_; }

  /// Records that the body's text used type section `section`.
  virtual void useSection(std::string_view section) = 0;

  /// Marks the body at `offset` open; false when it is open already.
  bool openBody(uint64_t offset) { return open_.open(offset); }
  void closeBody(uint64_t offset) { open_.close(offset); }
  const OpenBodies& openBodies() const { return open_; }

  /// True when the work is to stop at the next entry.
  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

 protected:
  virtual void emitConsole(std::string_view text) = 0;

  uint64_t spent_ = 0;
  OpenBodies open_;
  const std::atomic<bool>* cancel_ = nullptr;
};

/// Where the walk meets a body decoded ahead of it: the depth of the class
/// entry that enters it, the bodies open above it (root class's first) and
/// the names of the classes on the way to it, without its own and with it.
/// Views of the job plan and the input, which outlive the decode.
///
/// Or a run of entries (`entries` of them): the entries of one body from
/// the class entry at entryStart on, at `depth`, with the body holding them
/// open last in openAbove and its class's name in `name`.
struct BodyPlace {
  uint64_t offset = 0;
  uint64_t entryEnd = 0;  // where the class entry entering it ends
  int32_t depth = 0;
  std::span<const uint64_t> openAbove;
  std::span<const std::string_view> namesAbove;
  std::string_view name;
  int32_t entries = 0;  // a run's; 0 for a body
  uint64_t entryStart = 0;
  int32_t firstIndex = 0;    // of the run's first entry in its body
  bool afterMember = false;  // something precedes it in the body
};

/// A body decoded ahead of the walk: its text and the record of its
/// effects, in the order they happened within each kind.
struct BodyRecord {
  TextBlock text;
  uint64_t textBytes = 0;                        // the text's size before line-end conversion
  std::string console;                           // its console lines, in order
  uint64_t faults = 0;                           // the faults they tell
  uint64_t charged = 0;                          // bytes charged besides the console text
  std::vector<std::string> usedSections;         // in order of first use
  int32_t depth = 0;                             // the depth it was decoded at
  std::span<const uint64_t> openAbove;           // the bodies open above it then (the source's)
  std::span<const std::string_view> namesAbove;  // the classes' names on the way to it
  std::string_view name;                         // and its own
  bool complete = false;  // not cut short (its own limit, cancellation, memory)
  // A run's: its entries (0 for a body), its first's index in its body and
  // where the input is read on from after its last.
  int32_t entries = 0;
  int32_t firstIndex = 0;
  uint64_t runEnd = 0;
};

/// The walk's effects: console lines to the host's console, sections into
/// the decode's list.
class DecodeEffects : public BodyEffects {
 public:
  DecodeEffects(std::function<void(std::string_view)> console, UsedTypeSections* used)
      : emit_(std::move(console)), used_(used) {}
  void useSection(std::string_view section) override { used_->add(section); }

 private:
  void emitConsole(std::string_view text) override { emit_(text); }

  std::function<void(std::string_view)> emit_;
  UsedTypeSections* used_;
};

/// A worker's effects, recorded into a BodyRecord. One recorder serves one
/// body after another.
class BodyRecorder : public BodyEffects {
 public:
  /// Starts recording into `record` a body decoded at `place`, with the
  /// bodies open that the walk will have open where it meets the body;
  /// `cancel` stops the work. What `place` views outlives the record.
  void start(BodyRecord* record, const BodyPlace& place, const std::atomic<bool>* cancel);
  /// Ends the record; `complete` tells that the body was decoded whole.
  void finish(bool complete);
  void useSection(std::string_view section) override;

 private:
  void emitConsole(std::string_view text) override { record_->console.append(text); }

  BodyRecord* record_ = nullptr;
  UsedTypeSections sections_;
};

/// Bodies decoded ahead of the walk (by worker threads).
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// The record of the body at `offset`, entered by a class entry at
  /// `depth` that ends at `entryEnd`, with the bodies `open` open; or the
  /// record of a run of entries from that class entry on. Null when the
  /// walk is to decode it itself. Asked for every class body the walk
  /// enters.
  virtual std::unique_ptr<BodyRecord> take(uint64_t offset, int32_t depth, uint64_t entryEnd,
                                           const OpenBodies& open) = 0;
};

/// Whether the walk may write `record` in place of decoding its body itself:
/// true when the walk's own decode of the body would give the same text and
/// effects. `open` is the walk's open bodies, `openNames` the names of its
/// open classes (the body's own last), `spent` all it has counted against
/// `budget` so far (text included). For a run of entries, `index` is the
/// index of the entry the walk is at in its body and `count` the body's
/// entry count, and the names end with the class of that body.
bool canReplay(const BodyRecord& record, int32_t depth, const OpenBodies& open,
               std::span<const std::string_view> openNames, uint64_t spent, uint64_t budget,
               int32_t index = 0, int32_t count = 0);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_BODY_EFFECTS_H_
