// Outputs made relative to an open folder: what the POSIX folders
// (folders-posix.cc) take from the POSIX outputs (output_file-posix.cc).
// Included by those two files alone.
#ifndef KOLVEX_PLATFORM_POSIX_FILES_H_
#define KOLVEX_PLATFORM_POSIX_FILES_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace kolvex::platform {

/// An output to be placed at `name` in the open folder `dir` (a plain name,
/// no "/"), its temporary made there too and every step relative to `dir`,
/// of which the output keeps its own copy. Null when it cannot be made.
std::unique_ptr<OutputFile> createNewFileAt(int dir, const std::string& name);

/// A scratch file in the open folder `dir`, named after `nearName`.
std::unique_ptr<ScratchFile> createScratchFileAt(int dir, const std::string& nearName);

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_POSIX_FILES_H_
