/*
 * Walks a parsed JSON document and a RapTree in step and stops at the first difference. root
 * handles the optional enum table and passes the members after it to body, which pairs the rest
 * with the tree's entries by position. entry picks the check for an entry's kind and goes back to
 * body for a nested class, so the walk recurses as deep as the tree does. A check that fails
 * returns false through its callers, while the text for the caller waits in the shared error
 * string.
 */
#include "tools/json_tree_check.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dictionaries/cp1252.h"

namespace kolvex::test {

namespace {

using Kind = JsonValue::Kind;

// Texts of the tree go through this conversion before they are compared or put in a path, because
// the JSON side holds UTF-8.
std::string utf8(std::string_view bytes) {
  std::string out;
  appendUtf8FromMixed(bytes, &out);
  return out;
}

class Checker {
 public:
  // Empty as long as no difference has been found.
  std::string error;

  // Keeps the first message only. It returns false so that a check can report and leave in one
  // statement.
  bool fail(const std::string& path, const std::string& what) {
    if (error.empty()) error = path + ": " + what;
    return false;
  }

  bool scalar(const std::string& path, const JsonValue& json, const RapValue& value) {
    switch (value.kind) {
      case RapValue::Kind::kString:
        if (json.kind != Kind::kString) return fail(path, "not a string");
        if (json.text != utf8(value.text)) return fail(path, "string \"" + json.text + "\"");
        return true;
      case RapValue::Kind::kFloat:
        return floatValue(path, json, value.floatValue);
      case RapValue::Kind::kInt32:
        return integer(path, json, value.int32Value);
      case RapValue::Kind::kInt64:
        return integer(path, json, value.int64Value);
      case RapValue::Kind::kArray:
        return array(path, json, value.elements);
      case RapValue::Kind::kUnknown:
        break;
    }
    // Only a value of unknown kind gets here, and null is what the document must show for it.
    if (json.kind != Kind::kNull) return fail(path, "not null");
    return true;
  }

  bool floatValue(const std::string& path, const JsonValue& json, float value) {
    // JSON has no notation for infinities or NaN, so this case comes before the number test.
    if (!std::isfinite(value)) {
      if (json.kind != Kind::kNull) return fail(path, "not null for a float that is not finite");
      return true;
    }
    if (json.kind != Kind::kNumber) return fail(path, "not a number");
    // Without this test a float 5 written as "5" would read back correctly and yet look like an
    // integer. "5.0" and "5e+10" pass.
    if (json.text.find_first_of(".e") == std::string::npos) {
      return fail(path, "float " + json.text + " without a point or exponent");
    }
    float back = std::strtof(json.text.c_str(), nullptr);
    // Comparing bits is stricter than ==, which holds 0.0 and -0.0 to be equal and would let a
    // lost sign pass.
    if (std::memcmp(&back, &value, sizeof value) != 0) {
      return fail(path, "float " + json.text + " reads back as another float");
    }
    return true;
  }

  bool integer(const std::string& path, const JsonValue& json, int64_t value) {
    // The digits are compared as text, so "1.0" does not pass for 1, and a large 64-bit value is
    // not rounded by going through a double.
    if (json.kind != Kind::kNumber || json.text != std::to_string(value)) {
      return fail(path, "not the integer " + std::to_string(value) + ": " + json.text);
    }
    return true;
  }

  bool array(const std::string& path, const JsonValue& json, const std::vector<RapValue>& values) {
    if (json.kind != Kind::kArray) return fail(path, "not an array");
    // The loop below indexes both lists with one counter, so the sizes must agree first.
    if (json.elements.size() != values.size()) {
      return fail(path, std::to_string(json.elements.size()) + " elements, not " +
                            std::to_string(values.size()));
    }
    for (size_t i = 0; i < values.size(); ++i) {
      // Nested arrays add to the path: the first element of the third element of a shows as
      // "/a[2][0]".
      if (!scalar(path + "[" + std::to_string(i) + "]", json.elements[i], values[i])) return false;
    }
    return true;
  }

  // A member `{"key": true}` (extern, delete).
  bool marker(const std::string& path, const JsonValue& json, const char* key) {
    // The count is tested before members[0] is read, so an empty object fails here without being
    // indexed.
    if (json.kind != Kind::kObject || json.members.size() != 1 || json.members[0].first != key ||
        json.members[0].second.kind != Kind::kTrue) {
      return fail(path, std::string("not {\"") + key + "\": true}");
    }
    return true;
  }

  bool entry(const std::string& path, const JsonValue& json, const RapEntry& e) {
    switch (e.kind) {
      case EntryKind::kClass:
        // Starts at member 0, since only the root object can have "#enum" in front.
        return body(path, json, 0, e.base, e.body);
      case EntryKind::kValue:
        return scalar(path, json, e.value);
      case EntryKind::kArray:
        return array(path, json, e.value.elements);
      case EntryKind::kAppend:
        // Only the wrapping object is checked here; array then makes sure that the member's value
        // is an array.
        if (json.kind != Kind::kObject || json.members.size() != 1 ||
            json.members[0].first != "#append") {
          return fail(path, "not {\"#append\": [...]}");
        }
        return array(path + "/#append", json.members[0].second, e.value.elements);
      case EntryKind::kExternal:
        return marker(path, json, "#extern");
      case EntryKind::kDelete:
        return marker(path, json, "#delete");
    }
    return fail(path, "unknown kind");
  }

  // The object of a body whose members start at `first` (after "#enum").
  bool body(const std::string& path, const JsonValue& json, size_t first, const std::string& base,
            const std::vector<RapEntry>& entries) {
    if (json.kind != Kind::kObject) return fail(path, "not an object");
    size_t at = first;
    if (!base.empty()) {
      if (at >= json.members.size() || json.members[at].first != "#base" ||
          json.members[at].second.kind != Kind::kString ||
          json.members[at].second.text != utf8(base)) {
        return fail(path, "no \"#base\": \"" + utf8(base) + "\" first");
      }
      ++at;
    }
    // The subtraction cannot wrap: root passes 1 only after it has found a first member, and at
    // moves past "#base" only when that member exists. A root of 4 members with both "#enum" and
    // "#base" leaves 2 for the entries.
    if (json.members.size() - at != entries.size()) {
      return fail(path, std::to_string(json.members.size() - at) + " members, not " +
                            std::to_string(entries.size()));
    }
    for (const RapEntry& e : entries) {
      // Members are taken by position, not looked up by name, so a changed order is a difference
      // too.
      const auto& [name, value] = json.members[at++];
      std::string inner = path + "/" + utf8(e.name);
      if (name != utf8(e.name)) return fail(inner, "named \"" + name + "\"");
      if (!entry(inner, value, e)) return false;
    }
    return true;
  }

  bool root(const JsonValue& json, const RapTree& tree) {
    if (json.kind != Kind::kObject) return fail("", "the document is not an object");
    size_t first = 0;
    // With no enums in the tree nothing is skipped, so a "#enum" member in the document stays
    // among those that body compares with the entries.
    if (!tree.enums.empty()) {
      if (json.members.empty() || json.members[0].first != "#enum" ||
          json.members[0].second.kind != Kind::kObject) {
        return fail("", "no \"#enum\" first");
      }
      const JsonValue& table = json.members[0].second;
      if (table.members.size() != tree.enums.size()) return fail("#enum", "another count");
      for (size_t i = 0; i < tree.enums.size(); ++i) {
        std::string path = "#enum/" + utf8(tree.enums[i].name);
        if (table.members[i].first != utf8(tree.enums[i].name)) return fail(path, "another name");
        if (!integer(path, table.members[i].second, tree.enums[i].value)) return false;
      }
      first = 1;
    }
    return body("", json, first, tree.rootBase, tree.root);
  }
};

}  // namespace

std::string checkJsonAgainstTree(std::string_view document, const RapTree& tree) {
  JsonValue json;
  std::string error = readJson(document, &json);
  if (!error.empty()) return "not well-formed JSON: " + error;
  Checker checker;
  // The result can be dropped: each false starts in fail, whose message is never empty because it
  // contains at least the colon.
  checker.root(json, tree);
  return checker.error;
}

}  // namespace kolvex::test
