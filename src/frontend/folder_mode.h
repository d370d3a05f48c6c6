// A folder as the input: every ArmA Rap file below it is decoded beside
// itself and every PBO below it unpacked beside itself.
#ifndef KOLVEX_FRONTEND_FOLDER_MODE_H_
#define KOLVEX_FRONTEND_FOLDER_MODE_H_

#include <string>

#include "decoder/decode_options.h"
#include "decoder/decode_world.h"

namespace kolvex {

/// Walks the folder `root`: the list of its files is taken first, then
/// every ArmA Rap file is decoded beside itself under outputName's name,
/// every PBO unpacked beside itself, other Rap forms reported and all other
/// files left alone. Ends with the count line. Returns the exit code: 0
/// when everything was written whole and no fault was read, 1 otherwise.
int runFolderMode(const std::string& root, DecodeOptions options, const DecodeWorld& world);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_FOLDER_MODE_H_
