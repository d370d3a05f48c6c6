#include "frontend/command_line.h"

#include "frontend/dialog_mode.h"
#include "frontend/input_kind.h"
#include "frontend/pack_mode.h"
#include "frontend/system_world.h"
#include "frontend/usage_text.h"
#include "kolvex/version.h"
#include "platform/platform.h"

namespace kolvex {

const std::string_view kBannerLine =
    "Kolvex v" KOLVEX_VERSION " by Ostrand <ostrand@kolvex.dev>\n\n";

DecodeOptions parseOptions(const std::vector<std::string>& args) {
  DecodeOptions options = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "-s") options |= kSeparateRootClasses;
    if (args[i] == "-nc") options |= kNoAutoComments;
  }
  return options;
}

bool wantsPack(const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "-pack") return true;
  }
  return false;
}

int runEntry(const std::vector<std::string>& args) {
  bool fromShell = platform::startedFromShell();
  platform::setConsoleTitle(std::string(kBanner));
  platform::writeConsole(kBannerLine);
  int exitCode = 0;
  if (args.size() >= 2) {
    SystemWorld system;
    // A build script must be able to tell that no output was made: 1 when
    // anything was not written.
    exitCode = wantsPack(args) ? runPackMode(args[1], system.world().console)
                               : decodeInput(args[1], parseOptions(args), system.world());
  } else if (fromShell) {
    platform::writeConsole(kUsageText);
  } else {
    exitCode = runDialogMode();
  }
  // A console that could not take the lines (a closed pipe) leaves a run
  // whose report was lost: that is a failure too.
  if (!platform::flushConsole() && args.size() >= 2) exitCode = 1;
  return exitCode;
}

}  // namespace kolvex
