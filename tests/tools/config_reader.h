// A small reader of config text as the decoder writes it, for checking the
// decoder: it reads the text back into the tree shape of rap_tree.h, so that
// the two trees of one file can be compared.
//
// It reads:
//   // comment                       comment lines, and a trailing comment
//                                    after any statement's ";"
//   #define ..., #include ...        directive lines (kept as they stand)
//   enum { NAME = -1, ... };         the enum block
//   : Base                           the root body's base, before its entries
//   class Name : Base { ... };       classes, with or without base and body
//   class Name {};  class Name;      empty classes and external references
//   delete Name;
//   name = value;
//   name[] = {...};  name[] += {...};
// Values stand right after " = " (leading blanks belong to the value, as
// the writer keeps them); in arrays an element stands right after "{" or
// ", ". A value is quoted ("..." with "" for one quote inside) or bare: a
// bare value runs to the ";" of its line, a bare element to the next "," or
// "}". Inside a bare value too a quote character stands doubled. Line ends
// are LF or CR LF.
#ifndef KOLVEX_TESTS_TOOLS_CONFIG_READER_H_
#define KOLVEX_TESTS_TOOLS_CONFIG_READER_H_

#include <string>
#include <string_view>
#include <vector>

#include "tools/rap_tree.h"

namespace kolvex::test {

/// A value or array element as the text holds it.
struct ConfigValue {
  bool isArray = false;
  /// The value's text with its doubled quote characters undoubled and
  /// without the enclosing quotes: for a float "1e+006.0", for a string the
  /// string itself.
  std::string text;
  /// The text stood between double quotes.
  bool quoted = false;
  /// isArray: the elements.
  std::vector<ConfigValue> elements;
};

using ConfigEntry = BasicEntry<ConfigValue>;

struct ConfigTree {
  /// The "#define" and "#include" lines, in order, without their line end.
  std::vector<std::string> directives;
  /// An enum block stood in the text.
  bool hasEnumBlock = false;
  std::vector<EnumConstant> enums;
  std::string rootBase;
  std::vector<ConfigEntry> root;
};

/// Reads `text` into `tree`. Returns false on the first thing that is not
/// config text of the forms above, with `error` naming the line ("line 12:
/// ..."); the tree then holds what was read before it.
bool readConfig(std::string_view text, ConfigTree* tree, std::string* error);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_CONFIG_READER_H_
