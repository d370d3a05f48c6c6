// A small Rap encoder for tests: builds Rap files from readable C++, so that a
// fixture reads like the config it stands for.
//
//   RapFile file;
//   file.root().value("version", 2);
//   ClassBody& vehicle = file.root().addClass("Vehicle");
//   vehicle.value("speed", 10);
//   vehicle.addClass("Turret", "Base");
//   vehicle.external("Other");
//   file.root().array("hits", {1, 2.5f, "text", Array{3, 4}});
//   std::vector<uint8_t> bytes = file.encode();
//
// Bodies can be placed in any order, and raw bytes stand in where a test
// needs a broken file.
#ifndef KOLVEX_TESTS_TOOLS_RAP_ENCODER_H_
#define KOLVEX_TESTS_TOOLS_RAP_ENCODER_H_

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kolvex::test {

using Bytes = std::vector<uint8_t>;

/// The bytes of a CompressedInt for 0 <= value < 16384 (one or two bytes).
Bytes compressedInt(int32_t value);

struct Element;

/// An array literal: its elements, in order.
struct Array {
  Array() = default;
  Array(std::initializer_list<Element> elements);
  std::vector<Element> elements;
  /// When set, these bytes are written in place of the element count.
  std::optional<Bytes> rawCount;
};

/// A string element written with code 4 instead of 0.
struct Text {
  std::string text;
};
/// A 64-bit integer element (code 6).
struct Int64 {
  int64_t value;
};
/// Raw bytes standing for one element, its type byte included.
struct RawElement {
  Bytes bytes;
};

struct Element {
  Element(int32_t v) : value(v) {}
  Element(float v) : value(v) {}
  Element(const char* v) : value(std::string(v)) {}
  Element(std::string v) : value(std::move(v)) {}
  Element(Text v) : value(std::move(v)) {}
  Element(Int64 v) : value(v) {}
  Element(Array v) : value(std::move(v)) {}
  Element(RawElement v) : value(std::move(v)) {}
  std::variant<int32_t, float, std::string, Text, Int64, Array, RawElement> value;
};

class ClassBody;

/// One entry of a class body.
struct Entry {
  enum Kind {
    kClass,
    kValueString,
    kValueFloat,
    kValueInt,
    kValueText,
    kValueInt64,
    kArray,
    kAppend,
    kExternal,
    kDelete,
    kRaw
  };
  Kind kind = kRaw;
  std::string name;
  std::string text;
  float floatValue = 0;
  int64_t intValue = 0;
  Array array;
  ClassBody* body = nullptr;           // kClass
  std::optional<uint32_t> bodyOffset;  // kClass: a fixed offset in place of the body's
  int32_t flags = 1;                   // kAppend
  Bytes raw;                           // kRaw: the whole entry, type byte included
};

class ClassBody {
 public:
  explicit ClassBody(std::string base = "") : base_(std::move(base)) {}

  /// A nested class whose body is placed in the file later; returns it.
  ClassBody& addClass(const std::string& name, const std::string& base = "");
  /// A class entry that points to an existing body (bodies may be shared).
  void classEntry(const std::string& name, ClassBody& body);
  /// A class entry with a fixed body offset (e.g. outside the file).
  void classAt(const std::string& name, uint32_t offset);

  void value(const std::string& name, int32_t v);
  void value(const std::string& name, float v);
  void value(const std::string& name, const char* v);
  void value(const std::string& name, const std::string& v);
  void valueText(const std::string& name, const std::string& v);
  void valueInt64(const std::string& name, int64_t v);
  void array(const std::string& name, Array elements);
  void append(const std::string& name, Array elements, int32_t flags = 1);
  void external(const std::string& name);
  void remove(const std::string& name);  // a delete entry
  /// Raw bytes standing for one entry, its type byte included.
  void raw(Bytes bytes);

  /// Writes these bytes in place of the entry count.
  void setRawCount(Bytes bytes) { rawCount_ = std::move(bytes); }
  void setBase(std::string base) { base_ = std::move(base); }

  const std::string& base() const { return base_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::optional<Bytes>& rawCount() const { return rawCount_; }

 private:
  friend class RapFile;
  std::string base_;
  std::vector<Entry> entries_;
  std::optional<Bytes> rawCount_;
  std::deque<std::unique_ptr<ClassBody>>* pool_ = nullptr;
};

class RapFile {
 public:
  RapFile();

  ClassBody& root() { return *root_; }

  /// Adds a constant to the enum table (which is then written).
  void addEnum(const std::string& name, int32_t value);
  /// Writes an enum table even when it has no constants.
  void setEnumTable(bool present) { enumTable_ = present; }
  /// Writes these bytes as the enum table.
  void setRawEnumTable(Bytes bytes) { rawEnumTable_ = std::move(bytes); }
  /// Places the nested bodies after the root in reverse order, so that
  /// inner bodies lie before the bodies whose entries point to them.
  void setReverseBodies(bool reverse) { reverseBodies_ = reverse; }
  /// Bodies in depth-first order, each followed by the bodies below it
  /// before its next sibling's, as binarizers write them; by default
  /// breadth first.
  void setDepthFirst(bool depthFirst) { depthFirst_ = depthFirst; }

  Bytes encode() const;

 private:
  std::deque<std::unique_ptr<ClassBody>> pool_;
  ClassBody* root_;
  std::vector<std::pair<std::string, int32_t>> enums_;
  bool enumTable_ = false;
  std::optional<Bytes> rawEnumTable_;
  bool reverseBodies_ = false;
  bool depthFirst_ = false;
};

/// The 16-byte ArmA header with the given enum offset.
Bytes armaHeader(uint32_t enumOffset = 0);

void appendU32(Bytes* out, uint32_t v);
void appendString(Bytes* out, const std::string& text);
Bytes floatBytes(float v);

/// Adds `levels` levels below `start`, each a class "a" whose body is also
/// entered as "b": the text doubles at every level (2^levels visits of the
/// last one from a few bytes per level). Returns the last level's body.
ClassBody& addDoublingChain(ClassBody& start, int levels);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_RAP_ENCODER_H_
