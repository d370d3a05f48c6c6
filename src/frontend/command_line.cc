#include "frontend/command_line.h"

#include <cstdio>

#include "decoder/thread_policy.h"
#include "frontend/dialog_mode.h"
#include "frontend/input_kind.h"
#include "frontend/list_mode.h"
#include "frontend/pack_mode.h"
#include "frontend/system_world.h"
#include "frontend/usage_text.h"
#include "kolvex/version.h"
#include "platform/directories.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// Standard error, where the banner and the messages go when standard
// output holds a JSON document. Standard error stays in text mode on
// Windows, so its line ends need no conversion.
void writeErrors(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Lists the PBO named by the first argument; with -json the document alone
// goes to standard output, the messages to standard error.
int listInput(const std::string& path, bool json) {
  ListOutput output;
  output.listing = platform::writeConsole;
  output.messages = json ? writeErrors : platform::writeConsole;
  return runListMode(
      path, json, [&path] { return platform::openInputFile(path, &inputReadParts); }, output);
}

}  // namespace

const std::string_view kBannerLine =
    "Kolvex v" KOLVEX_VERSION " by Ostrand <ostrand@kolvex.dev>\n\n";

DecodeOptions parseOptions(const std::vector<std::string>& args) {
  DecodeOptions options = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "-s") options |= kSeparateRootClasses;
    if (args[i] == "-nc") options |= kNoAutoComments;
    if (args[i] == "-json") options |= kJsonOutput;
  }
  return options;
}

bool listRequested(const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "-list") return true;
  }
  return false;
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
  DecodeOptions options = parseOptions(args);
  // A file named like a request for help is decoded like any other.
  bool asksForText = args.size() >= 2 && (isHelpArgument(args[1]) || isVersionArgument(args[1])) &&
                     !platform::pathExists(args[1]);
  bool list = args.size() >= 2 && !asksForText && listRequested(args);
  // `kolvex x.pbo -list -json | jq .`: standard output holds the document
  // alone.
  bool jsonOnConsole = list && (options & kJsonOutput) != 0;
  if (jsonOnConsole) {
    writeErrors(kBannerLine);
  } else {
    platform::writeConsole(kBannerLine);
  }
  int exitCode = 0;
  if (asksForText) {
    if (isVersionArgument(args[1])) {
      platform::writeConsole(kVersionText);
    } else {
      platform::writeConsole(kUsageText);
      platform::writeConsole(kMoreUsageText);
    }
  } else if (list) {
    exitCode = listInput(args[1], jsonOnConsole);
  } else if (args.size() >= 2) {
    SystemWorld system;
    // A build script must be able to tell that no output was made: 1 when
    // anything was not written.
    exitCode = wantsPack(args) ? runPackMode(args[1], system.world().console)
                               : decodeInput(args[1], options, system.world());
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
