// The tool's entry: banner, console title, command line and usage text.
#ifndef KOLVEX_FRONTEND_COMMAND_LINE_H_
#define KOLVEX_FRONTEND_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "decoder/decode_options.h"
#include "frontend/usage_text.h"

namespace kolvex {

/// The first console line: the banner, a contact address, and an empty line.
extern const std::string_view kBannerLine;

/// The options among `args` from index 2 on: "-s", "-nc" and "-json",
/// exact texts only; everything else is passed over.
DecodeOptions parseOptions(const std::vector<std::string>& args);

/// True when "-list" stands among `args` from index 2 on: the PBO of
/// argument 1 is listed instead of unpacked (also when "-pack" is given:
/// the listing writes nothing).
bool listRequested(const std::vector<std::string>& args);

/// True when `args` hold "-pack" from index 2 on (exact text): the folder
/// of argument 1 is packed into a PBO instead of read.
bool wantsPack(const std::vector<std::string>& args);

/// Runs the tool once. "--help", "-h", "/?" or "--version" as the first
/// argument, when no file has that name, print their text. Returns the exit
/// code: 1 when a file given on the command line was not decoded whole (a
/// fault read, the output limit reached, a root class file not made) or,
/// for a PBO or a folder, anything was not written or not decoded whole;
/// with -pack, when the PBO was not written; with -list, when the PBO was
/// not listed; 0 otherwise.
int runEntry(const std::vector<std::string>& args);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_COMMAND_LINE_H_
