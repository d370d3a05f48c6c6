// An independent reader of a Rap file into a tree, for checking the decoder:
// it shares no code with src/decoder, so that a fault in the decoder's reading
// or writing shows up as a difference between this tree and the one that
// config_reader reads back from the decoder's text.
//
// The tree keeps what the text must show: the enum table, every class with
// its base and its entries in file order, values by kind, arrays with nested
// arrays, external references, deletes and array appends. Reading is bounded
// on any input: class nesting and array nesting are limited, a body that is
// still being read is not entered again, and the number of entries read in
// all is limited by the file's size, so shared bodies cannot multiply the
// work without end. Every irregularity is recorded in `faults`.
#ifndef KOLVEX_TESTS_TOOLS_RAP_TREE_H_
#define KOLVEX_TESTS_TOOLS_RAP_TREE_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kolvex::test {

/// What an entry of a class body is. Shared by RapTree and ConfigTree.
enum class EntryKind {
  kClass,     // class Name : Base { ... };
  kValue,     // name = value;
  kArray,     // name[] = { ... };
  kAppend,    // name[] += { ... };
  kExternal,  // class Name;
  kDelete,    // delete Name;
};

/// The readable name of a kind, for failure messages.
const char* entryKindName(EntryKind kind);

/// One entry of a class body. `Value` is the value type of the tree: the
/// binary one for RapTree, the text one for ConfigTree.
template <typename Value>
struct BasicEntry {
  EntryKind kind = EntryKind::kValue;
  std::string name;
  /// kClass: the base class, empty for none.
  std::string base;
  /// kClass: the entries of the class's body, in file order.
  std::vector<BasicEntry> body;
  /// kValue: the value; kArray and kAppend: the literal (an array value).
  Value value;
};

/// One constant of the enum table.
struct EnumConstant {
  std::string name;
  int32_t value = 0;
};

/// A value or array element as the file holds it.
struct RapValue {
  enum class Kind { kString, kFloat, kInt32, kInt64, kArray, kUnknown };
  Kind kind = Kind::kUnknown;
  /// kString: the text's bytes.
  std::string text;
  float floatValue = 0;
  int32_t int32Value = 0;
  int64_t int64Value = 0;
  /// kArray: the elements.
  std::vector<RapValue> elements;
  /// The type code as read (also for kUnknown, a code without a layout).
  uint8_t code = 0;
};

using RapEntry = BasicEntry<RapValue>;

struct RapTree {
  /// The header is the ArmA form; nothing else is read otherwise.
  bool armaHeader = false;
  /// The enum offset points into the file (the table is read).
  bool hasEnumTable = false;
  /// The enum table's count as stored (0 or less: no constants).
  int32_t enumCount = 0;
  std::vector<EnumConstant> enums;
  std::string rootBase;
  std::vector<RapEntry> root;
  /// Everything that did not read cleanly, in reading order, each with the
  /// byte offset where it was found.
  std::vector<std::string> faults;
};

struct RapTreeLimits {
  /// Deepest class nesting (the root at 0) and deepest array nesting.
  int maxNesting = 1000;
  /// Entries and elements read in all stop at base + perByte * file size.
  uint64_t itemBase = 1u << 20;
  uint64_t itemsPerByte = 4;
};

/// Reads the Rap file `data` into a tree. Returns false only when the header
/// is not the ArmA form; everything else that goes wrong is a fault, and the
/// tree holds what was read up to it.
bool readRapTree(std::span<const uint8_t> data, RapTree* tree,
                 const RapTreeLimits& limits = RapTreeLimits());

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_RAP_TREE_H_
