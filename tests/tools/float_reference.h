// A slow, plain reference for the float text of config values, written
// step by step from the rules, to check the decoder's fast formatter
// against: the exact decimal expansion of the widened value, rounded to 17
// significant digits and then to 6 (each time up from a 5), "%g"'s choice of
// fixed or exponent form with three-digit exponents, and ".0" after an
// integral value within the int32 range.
#ifndef KOLVEX_TESTS_TOOLS_FLOAT_REFERENCE_H_
#define KOLVEX_TESTS_TOOLS_FLOAT_REFERENCE_H_

#include <string>

namespace kolvex::test {

/// The float text of `value`, computed the slow way.
std::string referenceFloatText(float value);

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_FLOAT_REFERENCE_H_
