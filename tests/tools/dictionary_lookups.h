// The dictionaries' answers to one question each, put together from the
// calls the decoder makes (load, then the const queries), for tests.
#ifndef KOLVEX_TESTS_TOOLS_DICTIONARY_LOOKUPS_H_
#define KOLVEX_TESTS_TOOLS_DICTIONARY_LOOKUPS_H_

#include <cstdint>
#include <string_view>

#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex::test {

/// The text written in place of integer `value` of property `name`: the
/// symbol from the property's own section, else "true"/"false" for 1/0 of
/// a property "_BOOLEANS_" lists, else "". A non-empty result records its
/// section (`name`, or "_BOOLEANS_") in `used`.
std::string_view typeNameOf(TypeDictionary& types, std::string_view name, int32_t value,
                            UsedTypeSections* used);
/// The element of arrays named `arrayName` written in decibels, or -1.
int32_t soundIndexOf(TypeDictionary& types, std::string_view arrayName);
/// The comment for `key` in `section`, or "".
std::string_view commentOf(CommentDictionary& comments, std::string_view key,
                           std::string_view section);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_DICTIONARY_LOOKUPS_H_
