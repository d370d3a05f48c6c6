// The operating-system services the tool needs, behind one small interface.
// Each function has one implementation per OS: platform-posix.cc and
// platform-win32.cc. Nothing outside this directory includes an OS header.
#ifndef KOLVEX_PLATFORM_PLATFORM_H_
#define KOLVEX_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::platform {

/// The separator the tool joins between a directory and a file name.
extern const char kPathSeparator;

/// True when the tool was started from a command shell. POSIX: standard input
/// is a terminal. Windows: the console title, read before the tool sets its
/// own, holds "cmd.exe". Requires: called before setConsoleTitle.
bool startedFromShell();

/// Shows `title` as the console's title (POSIX: the xterm title sequence, and
/// only when standard output is a terminal).
void setConsoleTitle(const std::string& title);

/// Writes `text` to standard output as the console's line convention wants it
/// (buffered; flushed by flushConsole and at exit).
void writeConsole(std::string_view text);
/// Flushes the console; false when any console text so far could not be
/// written (a closed pipe, a full disk).
bool flushConsole();

/// Switches standard input and output to binary mode where the OS has a text
/// mode. On POSIX, a write to a closed pipe (SIGPIPE) or beyond the file
/// size limit (SIGXFSZ) then fails like any failed write instead of ending
/// the process: the run goes on, the output that failed is dropped with its
/// temporary. Call once at start.
void initStdio();

/// Sets how the C library hands out large blocks, where it can be told:
/// on glibc, blocks of 1 MB or more are mappings of their own, given back
/// to the system when freed, and smaller ones come from the heap. By
/// default the library starts at 128 KB and raises that threshold to the
/// largest block freed so far: the workers' 256 KB text buffers were fresh
/// mappings until then, and the buffers of large bodies, doubled on the
/// way to some MB, stayed in each thread's heap once freed (60 MB more at
/// the peak of a 100 MB config of 1 to 2 MB classes). Call once at start.
void initMemory();

/// The full path of the running executable, or "" when it cannot be found.
std::string executablePath();

/// A monotonic counter: its current reading and its ticks per second.
int64_t counterTicks();
int64_t counterFrequency();

struct LocalTime {
  int year = 0;    // e.g. 2009
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60
};
/// The system clock in local time.
LocalTime localTime();

/// Reads the whole regular file at `path` into `data`. Fails (false) for a
/// path that does not exist, cannot be read, or is not a regular file (a
/// directory, FIFO or device), without blocking on it.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* data);

/// The bytes of a regular file, read-only, valid while the object lives.
class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual std::span<const uint8_t> bytes() const = 0;
};

/// Opens the regular file at `path` as a whole, refusing what readWholeFile
/// refuses, without blocking, into memory of its own (read, not mapped, so
/// that a file truncated meanwhile cannot crash the reader). Returns null
/// when it cannot; throws std::bad_alloc when the file is larger than the
/// memory the process can get, so that the caller can tell that apart.
/// A large file may be read in parts side by side, `readParts(size)` of
/// them (1 or less: in one piece).
std::unique_ptr<InputFile> openInputFile(const std::string& path,
                                         unsigned (*readParts)(uint64_t size));

/// True when `a` and `b` both exist and name the same file (same device and
/// inode, or the Windows equivalent).
bool sameFile(const std::string& a, const std::string& b);

/// True when `name`, the stem of a file to create in the current directory
/// (the caller appends an extension), cannot reach another directory: "/",
/// "\\", "." and ".." are refused, and on Windows also device names, ":" and
/// a trailing "." or blank. The empty stem is accepted.
bool isPlainFileName(std::string_view name);

/// A file of the process's own beside an output, for text that does not
/// fit in memory while the output is made: written once from start to end,
/// then copied into the output (OutputFile::writeScratch). Named like a
/// temporary of that output, and removed when the object dies, whatever
/// happened, and when a signal ends the process (see OutputFile).
/// The OS's own handle of a file; defined by each platform's files alone.
struct NativeFile;

class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  /// The OS's handle of a scratch file the platform made, so that an output
  /// can have the kernel copy it; null for one kept elsewhere (in memory),
  /// which an output reads back in blocks.
  virtual const NativeFile* native() const { return nullptr; }
  /// Appends all `size` bytes; false on any failure.
  virtual bool write(const void* data, size_t size) = 0;
  /// Bytes written so far.
  virtual uint64_t size() const = 0;
  /// Reads `size` bytes at `offset` of what was written into `data`; false
  /// on any failure or when they are not all there.
  virtual bool read(uint64_t offset, void* data, size_t size) = 0;
};

/// Creates a scratch file in the directory of `nearPath` (the output it
/// serves). Returns null when it cannot.
std::unique_ptr<ScratchFile> createScratchFile(const std::string& nearPath);

/// How a finished output takes its name.
enum class CommitMode {
  /// A file of that name is replaced (POSIX rename; Windows MoveFileExA
  /// with MOVEFILE_REPLACE_EXISTING).
  kReplace,
  /// The output is placed only when nothing has that name: an existing file
  /// stays and the output is dropped. The test and the placing are one step
  /// (Linux renameat2 RENAME_NOREPLACE, or link and unlink where the file
  /// system lacks it; Windows MoveFileExA without MOVEFILE_REPLACE_EXISTING),
  /// so a file made meanwhile by another program is never replaced either.
  kNoReplace,
};

enum class CommitResult {
  kCommitted,
  /// kNoReplace only: the name exists; nothing was changed.
  kExists,
  /// A write, flush, close or rename failed; nothing was changed.
  kFailed,
};

/// An output being made, in binary mode. Its bytes go to a temporary file in
/// the final name's directory, named ".NAME.kolvex-XXXXXX" (XXXXXX never the
/// same for two outputs, in one process or several), and take the final name
/// only in commit(), when they are complete and flushed. An output destroyed
/// without a successful commit removes its temporary, so a file that had the
/// name before stays exactly as it was. SIGINT, SIGTERM and SIGHUP (on
/// Windows the console's control events) remove the temporaries of the
/// outputs and scratch files alive at that moment before the process ends
/// as the signal would have ended it. Writes go straight to the OS; the
/// caller buffers.
/// A run of bytes to be written, one of several handed over at once.
struct OutputPiece {
  const char* data;
  size_t size;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  /// Appends all `size` bytes; false on any failure.
  virtual bool write(const void* data, size_t size) = 0;
  /// Appends all `pieces` in order, in as few system calls as the OS
  /// allows; false on any failure. By default, one write per piece.
  virtual bool writePieces(std::span<const OutputPiece> pieces) {
    for (const OutputPiece& piece : pieces) {
      if (!write(piece.data, piece.size)) return false;
    }
    return true;
  }
  /// Appends the whole content of `scratch` (copied by the kernel where the
  /// OS can); false on any failure.
  virtual bool writeScratch(ScratchFile& scratch) = 0;
  /// Gives the file the modification time `seconds` (since 1970, UTC),
  /// through its open handle, so that it keeps it when it takes its name.
  /// Requires: the last write done. False when the system refuses it (the
  /// file is written all the same); by default, outputs have no such time.
  virtual bool setModificationTime(int64_t seconds) {
    (void)seconds;
    return false;
  }
  /// Flushes and closes the temporary and gives it the final name as `mode`
  /// tells. Whatever the result, the output is finished afterwards: no
  /// temporary is left, and further calls return kFailed.
  virtual CommitResult commit(CommitMode mode = CommitMode::kReplace) = 0;
};

/// Starts an output to be placed at `path`. Returns null, and changes
/// nothing, when `path` could not be written: an existing file there that
/// cannot be opened for writing (read-only, a directory, held by another
/// program on Windows), or a directory where no file can be created. A file
/// at `path` keeps its content until commit(); the new file gets the old
/// one's permission bits (POSIX). A link at `path` is written through: the
/// file it names is replaced and the link stays. An existing device or FIFO
/// has nothing to keep and is written directly (commit in kNoReplace mode
/// then reports kExists).
std::unique_ptr<OutputFile> createOutputFile(const std::string& path);

/// The number of processors this process may run on; at least 1.
unsigned processorCount();

/// Gives the memory at `data` its pages now, in one call, instead of one
/// page fault at the first touch of each of its pages: for large buffers
/// about to be filled whole. Only a hint; where the system has no such
/// call it does nothing.
void prefaultMemory(void* data, size_t size);

/// Threads started together; the destructor waits until all have finished.
class WorkerThreads {
 public:
  virtual ~WorkerThreads() = default;
  /// How many threads are running the work (fewer than asked when the OS
  /// refused some).
  virtual unsigned count() const = 0;
};

/// Starts `count` threads, the i-th running `work(i)`. Never null; threads
/// the OS refuses are simply not there (count() tells).
std::unique_ptr<WorkerThreads> startThreads(unsigned count, std::function<void(unsigned)> work);

/// A lock and a condition that threads wait on together.
class Monitor {
 public:
  Monitor();
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void lock();
  void unlock();
  /// Releases the lock until notifyAll is called (or spuriously), then
  /// takes it again. Requires: locked by this thread.
  void wait();
  void notifyAll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Holds a Monitor's lock for one scope.
class MonitorLock {
 public:
  explicit MonitorLock(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
  ~MonitorLock() { monitor_.unlock(); }
  MonitorLock(const MonitorLock&) = delete;
  MonitorLock& operator=(const MonitorLock&) = delete;

 private:
  Monitor& monitor_;
};

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_PLATFORM_H_
