// A file read into memory in parts side by side: how it is split, which
// thread reads which part and where the input ends are the same on every
// system; only the read of one part is the system's.
#ifndef KOLVEX_PLATFORM_READ_PARTS_H_
#define KOLVEX_PLATFORM_READ_PARTS_H_

#include <cstdint>
#include <functional>

namespace kolvex::platform {

/// Reads a file of `size` bytes in `parts` parts (at least one, at most 64,
/// never more than its bytes), part k being the bytes from k * size / parts
/// to the next part's start, each by `readPart(k, offset, bytes)`, which
/// gives the bytes it read (fewer at the file's end) or -1 on an error. The
/// first part is read on the calling thread, the others on threads of
/// their own where the system gives them. Returns the bytes read without a
/// gap (a file that shrank meanwhile ends where the first part came up
/// short), or -1 when a part failed.
int64_t readInParts(uint64_t size, unsigned parts,
                    const std::function<int64_t(unsigned, uint64_t, uint64_t)>& readPart);

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_READ_PARTS_H_
