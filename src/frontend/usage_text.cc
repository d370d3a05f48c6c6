#include "frontend/usage_text.h"

#include "kolvex/version.h"

namespace kolvex {

const std::string_view kUsageText =
    "Usage:\n"
    "  Kolvex.exe (filename) [-s] [-nc]\n"
    "  filename is Rap encoded file to decode\n"
    "  -s parameter outputs all root subclasses to\n"
    "     separate files with include from main output\n"
    "  -nc parameter disables automatic commenting\n\n";

const std::string_view kMoreUsageText =
    "  filename may also be a PBO archive, unpacked into a folder named\n"
    "     after it with its Rap entries decoded (config.bin into\n"
    "     config.cpp), or a folder, whose Rap files are decoded and\n"
    "     whose PBOs are unpacked beside themselves\n"
    "  -json parameter writes JSON of the file's data instead of config\n"
    "     text: config.bin gives config.json (in a PBO or a folder\n"
    "     mission.sqm gives mission.sqm.json)\n"
    "  -list parameter lists the entries of a PBO instead of unpacking\n"
    "     it; with -json as one JSON document on standard output\n"
    "  -pack parameter packs the folder given as filename into NAME.pbo\n"
    "     in the current directory, NAME the folder's own name\n"
    "  --help, -h or /? shows this text, --version the version\n"
    "\n"
    "Examples:\n"
    "  Kolvex.exe config.bin -s\n"
    "  Kolvex.exe addon.pbo -list\n"
    "  Kolvex.exe addon -pack\n"
    "  Kolvex.exe addon.pbo -list -json | jq -r \".entries[].name\"\n"
    "  Kolvex.exe config.bin -json && jq \".CfgPatches | keys\" config.json\n\n";

const std::string_view kVersionText = "Kolvex " KOLVEX_VERSION "\n" KOLVEX_BUILD_LINE "\n";

bool isHelpArgument(std::string_view argument) {
  return argument == "--help" || argument == "-h" || argument == "/?";
}

bool isVersionArgument(std::string_view argument) { return argument == "--version"; }

}  // namespace kolvex
