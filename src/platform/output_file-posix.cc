// POSIX outputs: a temporary beside the final name, renamed over it when
// complete (Linux first: copy_file_range, sendfile, renameat2).
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix_files.h"
#include "platform/temporaries.h"

namespace kolvex::platform {

namespace {

constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Bytes a copy moves at once when it reads and writes itself.
constexpr size_t kCopyBlock = 1 << 20;

// Removes the temporaries alive and ends the process as the signal would
// have ended it. Only async-signal-safe calls: unlink, unlinkat, sigaction,
// raise.
void removeTemporariesAndDie(int signal) {
  for (int i = 0; i < temporaries::kSlots; ++i) {
    const char* path = temporaries::pathAt(i);
    if (path == nullptr) continue;
    intptr_t folder = temporaries::folderAt(i);
    if (folder >= 0) {
      ::unlinkat(static_cast<int>(folder), path, 0);
    } else {
      ::unlink(path);
    }
  }
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  // The signal is blocked while its handler runs: it arrives, with the
  // default action, as soon as the handler returns.
  ::raise(signal);
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kRemovingSignals) {
      struct sigaction current = {};
      if (::sigaction(signal, nullptr, &current) != 0) continue;
      // A signal the parent had ignored (nohup, a background job) stays
      // ignored; one with a handler of the program's own is left to it.
      if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
      struct sigaction handler = {};
      handler.sa_handler = removeTemporariesAndDie;
      sigemptyset(&handler.sa_mask);
      for (int other : kRemovingSignals) sigaddset(&handler.sa_mask, other);
      ::sigaction(signal, &handler, nullptr);
    }
  });
}

uint64_t processSeed() {
  return static_cast<uint64_t>(::getpid()) << 32 ^ reinterpret_cast<uintptr_t>(&processSeed);
}

// The POSIX side of a temporary: descriptors, and names relative to the
// folder `dir` (the current directory for AT_FDCWD).
struct PosixFiles {
  using Handle = int;
  int dir = AT_FDCWD;
  static int invalid() { return -1; }
  static void installHandlers() { kolvex::platform::installHandlers(); }
  static uint64_t processSeed() { return kolvex::platform::processSeed(); }
  static bool close(int fd) { return ::close(fd) == 0; }
  void removeFile(const char* name) const { ::unlinkat(dir, name, 0); }
  intptr_t folder() const { return dir == AT_FDCWD ? -1 : dir; }
};

// A temporary file of `mode` in the folder `dir`, made only where nothing
// has its name (a link there included).
class Temporary : public temporaries::Temporary<PosixFiles> {
 public:
  Temporary(const std::string& path, mode_t mode, int dir = AT_FDCWD)
      : temporaries::Temporary<PosixFiles>(
            path, PosixFiles{dir}, [mode, dir](const std::string& name, bool* exists) {
              int fd = ::openat(dir, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                                mode);
              *exists = fd < 0 && errno == EEXIST;
              return fd;
            }) {}
  int fd() const { return handle(); }
  int dir() const { return os().dir; }
};

// An open folder that an output's names are relative to, its own copy of
// the descriptor: it lives as long as the output that needs it.
class FolderFd {
 public:
  explicit FolderFd(int dir) : fd_(dir == AT_FDCWD ? AT_FDCWD : ::fcntl(dir, F_DUPFD_CLOEXEC, 0)) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  bool valid() const { return fd_ >= 0 || fd_ == AT_FDCWD; }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes all of `pieces`, up to IOV_MAX of them and about 1 MB per call,
// going on after a write that took only part of them. The kernel is given
// no more per call than separate writes of the pieces would give it: one
// call of a hundred megabytes took seven times as long per byte (after a
// long copy of a scratch file, the page cache being full of dirty pages).
bool writeAllPieces(int fd, std::span<const OutputPiece> pieces) {
  constexpr size_t kMostPerCall = IOV_MAX < 1024 ? IOV_MAX : 1024;
  constexpr size_t kMostBytesPerCall = 1 << 20;
  iovec vector[kMostPerCall];
  size_t next = 0;  // the first piece not yet written whole
  size_t skip = 0;  // bytes of pieces[next] already written
  while (next < pieces.size()) {
    size_t count = 0;
    size_t bytes = 0;
    for (size_t i = next; i < pieces.size() && count < kMostPerCall; ++i) {
      size_t from = i == next ? skip : 0;
      size_t size = pieces[i].size - from;
      if (size == 0) continue;
      // A piece larger than a call's share goes alone.
      if (count > 0 && bytes + size > kMostBytesPerCall) break;
      vector[count].iov_base = const_cast<char*>(pieces[i].data + from);
      vector[count].iov_len = size;
      ++count;
      bytes += size;
    }
    if (count == 0) return true;  // only empty pieces were left
    ssize_t n = ::writev(fd, vector, static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Steps past what the kernel took, whole pieces and the start of one.
    size_t done = static_cast<size_t>(n);
    while (next < pieces.size() && done >= pieces[next].size - skip) {
      done -= pieces[next].size - skip;
      skip = 0;
      ++next;
    }
    skip += done;
  }
  return true;
}

}  // namespace

struct NativeFile {
  int fd = -1;
};

namespace {

class PosixScratchFile : public ScratchFile {
 public:
  explicit PosixScratchFile(const std::string& nearPath, int dir = AT_FDCWD)
      : file_(nearPath, 0600, dir) {
    // Nothing needs the name once the file is open: without it the file
    // goes with its last descriptor, however the process ends.
    if (file_.fd() >= 0 && ::unlinkat(dir, file_.name().c_str(), 0) == 0) file_.forget();
    native_.fd = file_.fd();
  }
  bool valid() const { return file_.fd() >= 0; }
  const NativeFile* native() const override { return &native_; }

  bool write(const void* data, size_t size) override {
    if (!writeAll(file_.fd(), data, size)) return false;
    size_ += size;
    return true;
  }
  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, void* data, size_t size) override {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      ssize_t n = ::pread(file_.fd(), p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  Temporary file_;
  NativeFile native_;
  uint64_t size_ = 0;
};

// Copies `length` bytes from the start of `from` to `to`'s position: in the
// kernel where it can (copy_file_range, then sendfile), else by reads and
// writes.
bool copyFile(int from, int to, uint64_t length) {
  off_t offset = 0;
  uint64_t done = 0;
  bool kernelCopy = true;
  while (done < length && kernelCopy) {
    size_t chunk = length - done > (1u << 30) ? (1u << 30) : static_cast<size_t>(length - done);
    ssize_t n = ::copy_file_range(from, &offset, to, nullptr, chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      kernelCopy = false;
      break;
    }
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  bool sendFile = !kernelCopy;
  while (done < length && sendFile) {
    size_t chunk = length - done > (1u << 30) ? (1u << 30) : static_cast<size_t>(length - done);
    ssize_t n = ::sendfile(to, from, &offset, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
      sendFile = false;
      break;
    }
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  if (done == length) return true;
  constexpr size_t kBlock = kCopyBlock;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  while (done < length) {
    size_t chunk = length - done > kBlock ? kBlock : static_cast<size_t>(length - done);
    ssize_t n = ::pread(from, block.get(), chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !writeAll(to, block.get(), static_cast<size_t>(n))) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Copies the whole of `scratch` to `to`'s position: by the kernel when the
// platform made it, else read back in blocks.
bool copyScratch(ScratchFile& scratch, int to) {
  if (const NativeFile* native = scratch.native()) return copyFile(native->fd, to, scratch.size());
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  for (uint64_t at = 0; at < scratch.size();) {
    size_t chunk = scratch.size() - at > kCopyBlock ? kCopyBlock
                                                    : static_cast<size_t>(scratch.size() - at);
    if (!scratch.read(at, block.get(), chunk) || !writeAll(to, block.get(), chunk)) return false;
    at += chunk;
  }
  return true;
}

class PosixOutputFile : public OutputFile {
 public:
  // `path` relative to the folder `dir`, which the output keeps open.
  PosixOutputFile(std::string path, mode_t mode, int dir = AT_FDCWD)
      : path_(std::move(path)), folder_(dir), file_(path_, mode, folder_.get()) {}
  bool valid() const { return folder_.valid() && file_.fd() >= 0; }
  int fd() const { return file_.fd(); }

  bool write(const void* data, size_t size) override {
    if (file_.fd() < 0) return false;
    return writeAll(file_.fd(), data, size);
  }

  bool writePieces(std::span<const OutputPiece> pieces) override {
    if (file_.fd() < 0) return false;
    return writeAllPieces(file_.fd(), pieces);
  }

  bool writeScratch(ScratchFile& scratch) override {
    return file_.fd() >= 0 && copyScratch(scratch, file_.fd());
  }

  bool setModificationTime(int64_t seconds) override {
    if (file_.fd() < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    // On the descriptor: the time goes to the file written, whatever its
    // folder's path has become; the rename keeps it.
    return ::futimens(file_.fd(), times) == 0;
  }

  CommitResult commit(CommitMode mode) override {
    if (file_.fd() < 0) return CommitResult::kFailed;
    // No fsync: it would cost as much as writing the output once more (a
    // 160 MB output takes a quarter longer), and ext4 and btrfs already
    // write a file renamed over another before the rename counts.
    if (!file_.close()) {
      file_.remove();
      return CommitResult::kFailed;
    }
    CommitResult result = mode == CommitMode::kReplace ? rename() : renameNoReplace();
    if (result == CommitResult::kCommitted) {
      file_.forget();
    } else {
      file_.remove();
    }
    return result;
  }

 private:
  CommitResult rename() {
    int dir = folder_.get();
    return ::renameat(dir, file_.name().c_str(), dir, path_.c_str()) == 0 ? CommitResult::kCommitted
                                                                          : CommitResult::kFailed;
  }

  CommitResult renameNoReplace() {
    int dir = folder_.get();
    if (::renameat2(dir, file_.name().c_str(), dir, path_.c_str(), RENAME_NOREPLACE) == 0) {
      return CommitResult::kCommitted;
    }
    if (errno == EEXIST) return CommitResult::kExists;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return CommitResult::kFailed;
    // A file system without the flag: a hard link is made only where no
    // name is, and the temporary's own name goes afterwards.
    if (::linkat(dir, file_.name().c_str(), dir, path_.c_str(), 0) != 0) {
      return errno == EEXIST ? CommitResult::kExists : CommitResult::kFailed;
    }
    ::unlinkat(dir, file_.name().c_str(), 0);
    return CommitResult::kCommitted;
  }

  std::string path_;
  FolderFd folder_;  // outlives the temporary, whose name is relative to it
  Temporary file_;
};

// An existing device or FIFO, written directly.
class DeviceOutputFile : public OutputFile {
 public:
  explicit DeviceOutputFile(int fd) : fd_(fd) {}
  ~DeviceOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(const void* data, size_t size) override { return fd_ >= 0 && writeAll(fd_, data, size); }
  bool writeScratch(ScratchFile& scratch) override {
    return fd_ >= 0 && copyScratch(scratch, fd_);
  }
  CommitResult commit(CommitMode mode) override {
    if (fd_ < 0) return CommitResult::kFailed;
    int rc = ::close(fd_);
    fd_ = -1;
    if (mode == CommitMode::kNoReplace) return CommitResult::kExists;
    return rc == 0 ? CommitResult::kCommitted : CommitResult::kFailed;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ScratchFile> createScratchFile(const std::string& nearPath) {
  auto file = std::make_unique<PosixScratchFile>(nearPath);
  if (!file->valid()) return nullptr;
  return file;
}

std::unique_ptr<OutputFile> createOutputFile(const std::string& given) {
  // A link is written through, as opening it would: the file it names is
  // replaced, and the link stays.
  std::string path = given;
  struct stat st;
  if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(given.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  // A name the directory could not hold is refused now, not at the rename.
  size_t slash = path.find_last_of('/');
  if (path.size() - (slash == std::string::npos ? 0 : slash + 1) > NAME_MAX) return nullptr;
  // The new file is made as open(2) would make it (0666 less the umask);
  // one that replaces a file gets that file's permission bits.
  mode_t mode = 0666;
  bool replaces = false;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO has no content to keep and cannot be replaced:
      // it is written as it is.
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return nullptr;
      return std::make_unique<DeviceOutputFile>(fd);
    }
    // What would have refused to open the file for writing refuses the
    // output now, before any byte is made.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    ::close(fd);
    mode = st.st_mode & 07777;
    replaces = true;
  }
  auto file = std::make_unique<PosixOutputFile>(path, mode);
  if (!file->valid()) return nullptr;
  if (replaces) ::fchmod(file->fd(), mode);
  return file;
}

std::unique_ptr<OutputFile> createNewFileAt(int dir, const std::string& name) {
  // A name the folder could not hold is refused now, not at the rename.
  if (name.empty() || name.size() > NAME_MAX || name.find('/') != std::string::npos) return nullptr;
  auto file = std::make_unique<PosixOutputFile>(name, 0666, dir);
  if (!file->valid()) return nullptr;
  return file;
}

std::unique_ptr<ScratchFile> createScratchFileAt(int dir, const std::string& nearName) {
  auto file = std::make_unique<PosixScratchFile>(nearName, dir);
  if (!file->valid()) return nullptr;
  return file;
}

}  // namespace kolvex::platform
