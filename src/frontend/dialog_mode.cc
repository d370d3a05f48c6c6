#include "frontend/dialog_mode.h"

#include "frontend/command_line.h"
#include "platform/platform.h"

namespace kolvex {

int runDialogMode() {
  // No dialogs yet: the usage text tells what to do instead.
  platform::writeConsole(kUsageText);
  return 0;
}

}  // namespace kolvex
