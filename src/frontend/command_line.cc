#include "frontend/command_line.h"

#include "decoder/hosts.h"
#include "frontend/dialog_mode.h"
#include "frontend/folder_mode.h"
#include "frontend/pack_mode.h"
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
    SystemHost host;
    // A build script must be able to tell that no output was made: 1 when
    // anything was not written.
    exitCode = wantsPack(args) ? runPackMode(args[1], host)
                               : decodeInput(args[1], parseOptions(args), host);
  } else if (fromShell) {
    platform::writeConsole(kUsageText);
  } else {
    exitCode = runDialogMode();
  }
  platform::flushConsole();
  return exitCode;
}

}  // namespace kolvex
