// Names of temporary files and the table of those alive, shared by the
// per-OS output files. The table has a fixed size and is read by signal
// handlers (POSIX) and console control handlers (Windows): a handler only
// walks it and removes the files it names, which is safe at any moment.
#ifndef KOLVEX_PLATFORM_TEMPORARIES_H_
#define KOLVEX_PLATFORM_TEMPORARIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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
/// full or the path too long. `folder`, when not -1, is the open folder
/// (a POSIX descriptor) the path is relative to.
int enter(const std::string& path, intptr_t folder = -1);
/// Takes the slot out of the table (nothing for -1).
void leave(int slot);

/// For the handlers: the path in slot `i`, or null when the slot is free.
const char* pathAt(int i);
/// For the handlers: the folder the path in slot `i` is relative to, or -1.
intptr_t folderAt(int i);

/// A temporary file that exists under its name while the object lives (and
/// is entered in the table for the handlers), unless it was renamed. `Os`
/// gives the handle type and the calls around it: Handle, invalid(),
/// installHandlers(), processSeed(), close(Handle) (false on a failure),
/// removeFile(const char*), and folder(), the open folder names are
/// relative to (-1 for none).
template <typename Os>
class Temporary {
 public:
  using Handle = typename Os::Handle;

  /// Creates a new temporary for `path`; valid() is false when it cannot.
  /// `open(name, &exists)` creates the file `name` only when nothing has
  /// that name, returning its handle, or invalid() with `exists` telling
  /// whether the name was taken (then another name is tried).
  template <typename Open>
  Temporary(const std::string& path, Os os, Open open) : os_(os) {
    Os::installHandlers();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = nameFor(path, Os::processSeed());
      // Entered before it exists, so that no moment is left in which a
      // signal would leave it behind.
      int slot = enter(name, os_.folder());
      bool exists = false;
      Handle handle = open(name, &exists);
      if (handle != Os::invalid()) {
        name_ = std::move(name);
        slot_ = slot;
        handle_ = handle;
        return;
      }
      leave(slot);
      if (!exists) return;
    }
  }
  ~Temporary() { remove(); }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool valid() const { return handle_ != Os::invalid(); }
  Handle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  const Os& os() const { return os_; }

  /// Closes the file; false when closing reported a failure.
  bool close() {
    if (!valid()) return true;
    bool ok = Os::close(handle_);
    handle_ = Os::invalid();
    return ok;
  }
  /// Closes and deletes the file (idempotent).
  void remove() {
    close();
    if (!name_.empty()) os_.removeFile(name_.c_str());
    forget();
  }
  /// The name is no longer the temporary's (renamed, or deleted already).
  void forget() {
    leave(slot_);
    slot_ = -1;
    name_.clear();
  }

 private:
  Os os_;
  std::string name_;
  int slot_ = -1;
  Handle handle_ = Os::invalid();
};

}  // namespace kolvex::platform::temporaries

#endif  // KOLVEX_PLATFORM_TEMPORARIES_H_
