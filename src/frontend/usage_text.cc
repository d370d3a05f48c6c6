#include "frontend/usage_text.h"

namespace kolvex {

const std::string_view kUsageText =
    "Usage:\n"
    "  Kolvex.exe (filename) [-s] [-nc]\n"
    "  filename is Rap encoded file to decode\n"
    "  -s parameter outputs all root subclasses to\n"
    "     separate files with include from main output\n"
    "  -nc parameter disables automatic commenting\n\n";

}  // namespace kolvex
