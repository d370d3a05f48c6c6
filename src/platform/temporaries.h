// Names of temporary files and the table of those alive, shared by the
// per-OS output files. The table has a fixed size and is read by signal
// handlers (POSIX) and console control handlers (Windows): a handler only
// walks it and removes the files it names, which is safe at any moment.
#ifndef KOLVEX_PLATFORM_TEMPORARIES_H_
#define KOLVEX_PLATFORM_TEMPORARIES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kolvex::platform::temporaries {

/// Slots in the table; more temporaries than this at once still work, they
/// are only not removed when a signal ends the process.
inline constexpr int kSlots = 32;
/// Longest path a slot holds, terminator included.
inline constexpr size_t kPathBytes = 4096;

/// A name for a temporary of `path` in its directory: the directory part,
/// ".", the file name (cut to 200 bytes), ".kolvex-" and six letters or
/// digits, new for every call. `processSeed` tells this process from others
/// (its id, mixed in with a clock and a counter).
std::string nameFor(const std::string& path, uint64_t processSeed);

/// Enters `path` into the table; returns its slot, or -1 when the table is
/// full or the path too long.
int enter(const std::string& path);
/// Takes the slot out of the table (nothing for -1).
void leave(int slot);

/// For the handlers: the path in slot `i`, or null when the slot is free.
const char* pathAt(int i);

}  // namespace kolvex::platform::temporaries

#endif  // KOLVEX_PLATFORM_TEMPORARIES_H_
