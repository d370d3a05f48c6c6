// What the walk over a Rap file reports, and what receives it.
//
// RapWalk (rap_walk.h) reads the file: the enum table, the root body, the
// class bodies in the order their entries name them, values, arrays and
// their elements. It keeps the rules that bound the work (nesting, cycles
// through bodies already open, the output budget, cancellation) and finds
// every fault, with the byte offset where it was read. It knows nothing of
// what the output looks like nor of the dictionaries: it calls a sink, one
// call per thing it reads, and the sink makes the output. The config text
// is one sink (TextSink, text_sink.h); a test builds a tree with another.
//
// A sink is a plain class that meets the EntrySink concept below; the walk
// is a template over it (RapWalk<Sink>), so every call is a direct one that
// the compiler can inline: there is no virtual call per entry.
//
// Order of calls for one class body (`depth` 0 is the root body, whose
// entries are the root classes):
//
//   beginBody(base, count, depth)
//     per entry: beginEntry(depth), then one of
//       beginClass(name, index, depth)  [the class's body: beginBody ...
//                                        endBody, emptyBody or replayBody]
//                                       endClass(depth)
//       value(name, scalar, depth)
//       beginArray(name, append, depth)  elements  endArray(depth)
//       externalClass(name, depth)
//       deleteEntry(name, depth)
//   endBody(count, depth, end)
//
// An array's elements: element(scalar, index, count) for a plain one;
// beginNestedArray() ... its elements ... endNestedArray(index, count) for a
// nested one. An element the walk cannot read is element() with a scalar of
// kind kUnknown, after the fault.
//
// Faults are told with fault(f) at the moment they are read, before the call
// for what they spoil (an unknown value is value() with kind kUnknown after
// its fault); the walk has written the fault's console line already
// (faultLine below), so a sink records it only where its output shows
// faults.
//
// Bodies decoded ahead on worker threads: a worker runs RapWalk<Sink> over a
// body with a sink of the same type writing into a TextBlock (bytes of any
// form: config text, JSON), its effects recorded in a BodyRecord
// (body_effects.h). When the walk meets that body it asks its BodySource for
// the record; where canReplay() allows, the walk applies the record's
// console lines and charges itself and calls replayBody(record) in place of
// beginBody ... endBody: the sink appends the block (and takes the record's
// type sections, if it keeps any). The walk's budget counts what the sink
// reports with produced().
//
// A worker may also decode a run of entries of one body, from a class
// entry to a later entry: its sink gets beginRun(afterMember) first
// (whether anything precedes the run in its body), then the calls of those
// entries as above but for the first beginEntry; the walk, at the run's
// first class entry after its beginEntry, calls replayBody(record) in place
// of all of them.
#ifndef KOLVEX_DECODER_ENTRY_SINK_H_
#define KOLVEX_DECODER_ENTRY_SINK_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kolvex {

class BodyEffects;
struct BodyRecord;

/// A value's datum or an array element, as the file holds it.
struct Scalar {
  enum Kind : uint8_t { kString, kFloat, kInt, kInt64, kUnknown };
  Kind kind = kUnknown;
  /// The type code as read (a value's datum type or an element's type).
  uint8_t code = 0;
  /// kString: the string's bytes, in place in the input (valid for the walk).
  std::string_view text;
  /// kFloat: the 32-bit float exactly as stored.
  float floatValue = 0;
  /// kInt and kInt64 (kInt fits in 32 bits).
  int64_t intValue = 0;
};

/// A fault the walk read, and where.
struct Fault {
  enum Kind : uint8_t {
    kUnknownEntryType,      // number: the code; the body ends there
    kUnknownValueType,      // number: the code
    kUnknownElementType,    // number: the code
    kElementsPastEnd,       // number: elements of the array not read
    kBodyNestedTooDeeply,   // number: the body's offset; written empty
    kBodyAlreadyOpen,       // number: the body's offset (a cycle); written empty
    kArrayNestedTooDeeply,  // number: the array's offset; read past, written empty
    kOutputLimit,           // number: the budget; the walk stops
    kEnumsPastEnd,          // number: constants read; the table ends there
    kBodyPastEnd,           // a class body's count lies past the end of input
    kArrayPastEnd,          // an array's count lies past the end of input
  };
  Kind kind = kUnknownEntryType;
  /// The byte of the input where the fault was read (the faulty code, or
  /// the end of input).
  uint64_t offset = 0;
  int64_t number = 0;
  /// For kEnumsPastEnd: the table's count.
  int64_t total = 0;
};

/// The console line (with its line end) the walk writes for `fault`; the
/// line after it tells where (placeLine).
struct FaultText {
  char text[160];
  size_t size = 0;
  std::string_view view() const { return std::string_view(text, size); }
};
FaultText faultLine(const Fault& fault);
/// "at byte N in A/B/C" (or "at byte N" at the root body): the fault's
/// offset and the names of the classes open there, from the root class
/// down; bytes below 0x20 and 0x7F in names are shown as \xHH.
std::string placeLine(uint64_t offset, std::span<const std::string_view> openClasses);

/// How a class body's entries ended.
enum class BodyEnd : uint8_t {
  kComplete,  // every entry read
  kStopped,   // the budget ran out or the work was cancelled
  kAborted,   // an unknown entry type ended it (after a fault)
};

/// What the walk calls. `depth` is the depth of the body the entry is in.
template <typename S>
concept EntrySink = requires(S sink, const S& constSink, std::string_view name,
                             const Scalar& scalar, const Fault& fault, int32_t n, bool flag,
                             BodyEffects& effects, BodyRecord&& record) {
  /// A piece of work starts (the root body, or one body on a worker):
  /// effects are where console lines, charges and open bodies go.
  sink.start(effects);
  /// All the output the piece has made so far, in bytes, besides what went
  /// through `effects` (the walk's budget is the sum of both).
  { constSink.produced() } -> std::convertible_to<uint64_t>;
  sink.beginBody(name, n, n);  // base (empty: none), entry count, depth
  sink.endBody(n, n, BodyEnd::kComplete);
  sink.emptyBody();  // a body refused (nesting, cycle): no entries read
  sink.replayBody(std::move(record));
  sink.beginRun(flag);  // on a worker, before a run of entries
  sink.beginEntry(n);
  sink.beginClass(name, n, n);  // name, index in its body, depth
  sink.endClass(n);
  sink.value(name, scalar, n);
  sink.beginArray(name, flag, n);  // name, append (+=), depth
  sink.endArray(n);
  sink.element(scalar, n, n);  // element, index, count
  sink.beginNestedArray();
  sink.endNestedArray(n, n);  // index, count of the enclosing array
  sink.externalClass(name, n);
  sink.deleteEntry(name, n);
  sink.beginEnums(n);  // count (> 0)
  sink.enumConstant(name, n);
  sink.endEnums();
  sink.fault(fault);
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_ENTRY_SINK_H_
