// Float texts as strings, through the calls the decoder writes them with.
#ifndef KOLVEX_TESTS_TOOLS_FLOAT_STRINGS_H_
#define KOLVEX_TESTS_TOOLS_FLOAT_STRINGS_H_

#include <string>

namespace kolvex::test {

/// What writeFloatText writes for `value`.
std::string floatText(float value);
/// What writeDecibelText writes for `value`.
std::string decibelText(float value);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_FLOAT_STRINGS_H_
