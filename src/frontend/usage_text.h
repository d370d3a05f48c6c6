// The usage text, shown by the command line and by the dialog mode when no
// dialog can be shown, and the texts of --help and --version.
#ifndef KOLVEX_FRONTEND_USAGE_TEXT_H_
#define KOLVEX_FRONTEND_USAGE_TEXT_H_

#include <string_view>

namespace kolvex {

/// The usage text shown without a file argument in a command shell.
extern const std::string_view kUsageText;

/// The lines --help adds after the usage text: PBO and folder input, the
/// options beyond -s and -nc (-json, -list, -pack), with examples.
extern const std::string_view kMoreUsageText;

/// The text of --version: "Kolvex 1.05" and the line of the build (system,
/// processor, compiler, build type).
extern const std::string_view kVersionText;

/// True when `argument` (the first one) asks for the usage text: "--help",
/// "-h" or "/?".
bool isHelpArgument(std::string_view argument);

/// True when `argument` (the first one) is "--version".
bool isVersionArgument(std::string_view argument);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_USAGE_TEXT_H_
