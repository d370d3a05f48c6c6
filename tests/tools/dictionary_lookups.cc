/*
 * Each helper loads the dictionary it is given and then puts its question to it, so a test needs
 * no load call of its own.
 */
#include "tools/dictionary_lookups.h"

namespace kolvex::test {

std::string_view typeNameOf(TypeDictionary& types, std::string_view name, int32_t value,
                            UsedTypeSections* used) {
  types.load();
  std::string_view text = types.symbolIn(types.propertySection(name), value);
  if (!text.empty()) {
    used->add(name);
    return text;
  }
  // A property's own section wins; only 0 and 1 can read as booleans.
  if ((value == 0 || value == 1) && types.isBooleanProperty(name)) {
    used->add(kBooleansSection);
    return value == 1 ? "true" : "false";
  }
  // A value such as 2 without a symbol ends here, and used stays as it was, since a section is
  // recorded only when it gave the text.
  return "";
}

int32_t soundIndexOf(TypeDictionary& types, std::string_view arrayName) {
  types.load();
  return types.soundIndex(arrayName);
}

std::string_view commentOf(CommentDictionary& comments, std::string_view key,
                           std::string_view section) {
  comments.load();
  return comments.commentIn(comments.sectionNumber(section), key);
}

}  // namespace kolvex::test
