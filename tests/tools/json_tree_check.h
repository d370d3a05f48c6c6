// Checks a JSON document of a Rap file against the test's own reading of
// that file (rap_tree.h): every member, in order, as the JSON output is to
// show it.
#ifndef KOLVEX_TESTS_TOOLS_JSON_TREE_CHECK_H_
#define KOLVEX_TESTS_TOOLS_JSON_TREE_CHECK_H_

#include <string>
#include <string_view>

#include "tools/json_reader.h"
#include "tools/rap_tree.h"

namespace kolvex::test {

/// "" when `document` is well-formed JSON that shows exactly `tree`: the
/// enum table as "#enum", bases as "#base", entries in file order, strings
/// in UTF-8 (well-formed sequences kept, other bytes as Windows-1252),
/// floats that read back as the same bits (null when not finite), integers
/// exactly. Else the first difference, with its path.
std::string checkJsonAgainstTree(std::string_view document, const RapTree& tree);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_JSON_TREE_CHECK_H_
