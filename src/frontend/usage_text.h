// The usage text, shown by the command line and by the dialog mode when no
// dialog can be shown.
#ifndef KOLVEX_FRONTEND_USAGE_TEXT_H_
#define KOLVEX_FRONTEND_USAGE_TEXT_H_

#include <string_view>

namespace kolvex {

/// The usage text shown without a file argument in a command shell.
extern const std::string_view kUsageText;

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_USAGE_TEXT_H_
