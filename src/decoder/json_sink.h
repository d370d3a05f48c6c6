// The sink that makes JSON of what the walk reads: the file's data, with
// neither the dictionaries' names nor their comments.
//
// The document: the root body is an object whose first member is "#enum"
// (name to integer, in the table's order) when the file has constants. A
// class body is an object: "#base" first when the class has a base class,
// then the entries in file order: "name": value, "name": [elements] (nested
// arrays as arrays), "name": {"#append": [elements]} for x[] += {...},
// "Name": {body} for a class, {"#extern": true} for an external class and
// {"#delete": true} for a delete. Names that come twice are written twice,
// as they come. Members stand one to a line, indented with a tab per level;
// arrays on the line of their name; line ends are LF.
//
// The document stays well formed whatever the file holds: the walk closes
// every body and array it opens, also where it stops at a fault or the
// output budget, and what it cannot read is null.
#ifndef KOLVEX_DECODER_JSON_SINK_H_
#define KOLVEX_DECODER_JSON_SINK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "decoder/body_effects.h"
#include "decoder/entry_sink.h"
#include "decoder/rap_walk.h"
#include "decoder/text_writer.h"

namespace kolvex {

class JsonSink {
 public:
  /// Text goes to `out`.
  explicit JsonSink(TextWriter& out) : out_(out) {}

  /// Opens the document (the root object), before the walk's first call.
  void beginDocument() {
    out_.put('{');
    needComma_ = false;
  }

  // The calls of the walk (entry_sink.h).
  void start(BodyEffects&) {}
  uint64_t produced() const { return out_.bytesWritten(); }
  void beginBody(std::string_view base, int32_t count, int32_t depth);
  void endBody(int32_t count, int32_t depth, BodyEnd end);
  void emptyBody() {
    out_.write("{}");
    needComma_ = true;
  }
  void replayBody(BodyRecord&& record);
  // A member after another starts with its comma.
  void beginRun(bool afterMember) { needComma_ = afterMember; }
  void beginEntry(int32_t) {}
  void beginClass(std::string_view name, int32_t, int32_t depth) { key(name, depth); }
  void endClass(int32_t) {}
  void value(std::string_view name, const Scalar& value, int32_t depth) {
    key(name, depth);
    scalar(value);
  }
  void beginArray(std::string_view name, bool append, int32_t depth);
  void endArray(int32_t depth);
  void element(const Scalar& element, int32_t, int32_t) {
    if (needComma_) out_.write(", ");
    scalar(element);
    needComma_ = true;
  }
  void beginNestedArray() {
    if (needComma_) out_.write(", ");
    out_.put('[');
    needComma_ = false;
  }
  void endNestedArray(int32_t, int32_t) {
    out_.put(']');
    needComma_ = true;
  }
  void externalClass(std::string_view name, int32_t depth) {
    key(name, depth);
    out_.write("{\"#extern\": true}");
  }
  void deleteEntry(std::string_view name, int32_t depth) {
    key(name, depth);
    out_.write("{\"#delete\": true}");
  }
  void beginEnums(int32_t count);
  void enumConstant(std::string_view name, int32_t value);
  void endEnums();
  // The walk has told the fault on the console; the document shows it
  // only by what is missing (or null).
  void fault(const Fault&) {}

 private:
  // Starts the member `name` of the object of the body at `depth`: the
  // comma after the member before, its line and indent, the name.
  void key(std::string_view name, int32_t depth);
  // Ends the object of the body at `depth`: its last member's line end and
  // the brace at the body's own indent.
  void closeObject(int32_t depth);
  void string(std::string_view bytes);
  void scalar(const Scalar& value);

  TextWriter& out_;
  // True when the object or array being written holds a member or element
  // already: the next one needs a comma first.
  bool needComma_ = false;
  // The array entry being read is an append (x[] += {...}).
  bool append_ = false;
  std::string escaped_;  // room for strings that need converting
  // The texts of floats written lately, by their bits: configs repeat
  // their floats, and the shortest form is costly to find.
  struct FloatMemo {
    uint64_t key = 0;  // the bits plus 2^32; 0 for none
    char text[16];     // 16 bytes for writeShort
    uint8_t size = 0;
  };
  // 128 KB: on the heap, not on the stack the walk's recursion needs.
  static constexpr int kFloatMemoBits = 12;
  std::unique_ptr<FloatMemo[]> floats_ = std::make_unique<FloatMemo[]>(1 << kFloatMemoBits);
};

// Made once, in json_sink.cc, where the sink's calls can be inlined into it.
extern template class RapWalk<JsonSink>;
using JsonWalk = RapWalk<JsonSink>;

}  // namespace kolvex

#endif  // KOLVEX_DECODER_JSON_SINK_H_
