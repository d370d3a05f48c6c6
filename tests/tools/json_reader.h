// A strict JSON reader for tests (RFC 8259): it accepts exactly one value
// with optional whitespace around it, and refuses everything the grammar
// does not allow (a trailing comma, a raw control character or invalid
// UTF-8 in a string, a lone surrogate escape, "01", "1.", NaN). Objects keep
// their members in order, duplicates included; numbers keep their text.
#ifndef KOLVEX_TESTS_TOOLS_JSON_READER_H_
#define KOLVEX_TESTS_TOOLS_JSON_READER_H_

#include <string>
#include <string_view>
#include <vector>

namespace kolvex::test {

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  /// kNumber: the number's text; kString: the string, unescaped, in UTF-8.
  std::string text;
  /// kArray: the elements.
  std::vector<JsonValue> elements;
  /// kObject: the members, in order.
  std::vector<JsonMember> members;
};

/// A member of an object: its name and value.
struct JsonMember {
  std::string first;
  JsonValue second;
};

/// Reads `text` as one JSON document into `value`. Returns "" when it is
/// well formed, else what is wrong and at which byte.
std::string readJson(std::string_view text, JsonValue* value);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_JSON_READER_H_
