// POSIX implementation of the platform services (Linux first).
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/read_parts.h"

namespace kolvex::platform {

const char kPathSeparator = '/';

bool startedFromShell() { return isatty(STDIN_FILENO) == 1; }

void setConsoleTitle(const std::string& title) {
  if (isatty(STDOUT_FILENO) != 1) return;
  // OSC 0: set icon name and window title; BEL ends it (xterm and friends).
  std::string sequence = "\033]0;" + title + "\007";
  writeConsole(sequence);
  flushConsole();
}

void writeConsole(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool flushConsole() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

void initStdio() {
  // Ignored, not handled: the write that would have raised the signal
  // returns EPIPE or EFBIG, and the caller treats it as the failure it is.
  // An ignored signal stays ignored across exec, which the tool never does.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void initMemory() {
#if defined(__GLIBC__)
  // 1 MB: the workers' shared text buffers (256 KB) come from their heaps
  // instead of fresh mappings that fault their pages in one by one; the
  // buffers of large bodies are given back once freed. Free memory at the
  // top of a heap is given back past twice that, as glibc's own rule
  // keeps it. All processors: mission 50 0.089 -> 0.069 s, groups 100
  // peak 410 -> 350 MB, the 100 MB bench config the same.
  constexpr int kLargeBlock = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TRIM_THRESHOLD, 2 * kLargeBlock);
#endif
}

std::string executablePath() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  return path;
}

int64_t counterTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t counterFrequency() { return 1000000000; }

LocalTime localTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

namespace {

// Owns a file descriptor for the length of one scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>* data) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the
  // fstat below then refuses everything that is not a regular file.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  data->clear();
  data->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < data->size()) {
    ssize_t n = ::read(fd.get(), data->data() + done, data->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<size_t>(n);
  }
  data->resize(done);
  return true;
}

namespace {

class BufferInputFile : public InputFile {
 public:
  BufferInputFile(std::unique_ptr<uint8_t[]> data, size_t size)
      : data_(std::move(data)), size_(size) {}
  std::span<const uint8_t> bytes() const override { return {data_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

// Reads up to `length` bytes at `offset` into `to`: the number read (fewer
// where the file ends sooner), or -1 on an error.
int64_t readRange(int fd, uint8_t* to, uint64_t offset, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, to + done, static_cast<size_t>(length - done),
                        static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Memory and swap together: no file larger than this could be read into the
// process either, so it is refused up front rather than mapped and then
// paged in for minutes (a sparse file of hundreds of gigabytes, say).
uint64_t memoryLimit() {
  struct sysinfo info;
  if (::sysinfo(&info) != 0) return UINT64_MAX;
  return (static_cast<uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

}  // namespace

std::unique_ptr<InputFile> openInputFile(const std::string& path,
                                         unsigned (*readParts)(uint64_t size)) {
  // As in readWholeFile: O_NONBLOCK so that a FIFO does not block the open,
  // then only regular files.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return nullptr;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > memoryLimit() || size >= SIZE_MAX) throw std::bad_alloc();
  // The file is read, not mapped: a mapping dies with SIGBUS when another
  // process truncates the file during the decode, a read just gets fewer
  // bytes. The buffer is not zero-filled first, since the read overwrites it.
  std::unique_ptr<uint8_t[]> data =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size) + 1);
  // A large file is read in parts on several threads, as many as the
  // caller's policy gives: most of a read's time goes to giving the buffer
  // its pages, which the threads do side by side.
  constexpr uint64_t kPrefaultBytes = 1 << 20;
  auto readPart = [&](unsigned, uint64_t offset, uint64_t bytes) {
    // Faulting in the fresh buffer page by page costs more than the copy
    // out of the page cache; each part's pages are asked for at once.
    if (size >= kPrefaultBytes) prefaultMemory(data.get() + offset, bytes);
    return readRange(fd.get(), data.get() + offset, offset, bytes);
  };
  int64_t done = readInParts(size, readParts != nullptr ? readParts(size) : 1, readPart);
  if (done < 0) return nullptr;
  return std::make_unique<BufferInputFile>(std::move(data), static_cast<size_t>(done));
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isPlainFileName(std::string_view name) {
  if (name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos;
}

// Older C library headers lack it; kernels before 5.14 refuse it, and the
// pages then come at first touch as before.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void prefaultMemory(void* data, size_t size) {
  // A page is given at every fault, cleared, and charged to the process
  // one at a time; asked for in one call, the kernel does the same work
  // without entering and leaving a fault handler per page. Only whole
  // pages inside the buffer are asked for.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t start = reinterpret_cast<uintptr_t>(data);
  uintptr_t first = (start + page - 1) & ~(page - 1);
  uintptr_t end = (start + size) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

unsigned processorCount() {
  // The processors this process may run on (taskset, a container's CPU
  // set), not all the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

class PosixThreads : public WorkerThreads {
 public:
  PosixThreads(unsigned count, std::function<void(unsigned)> work) : work_(std::move(work)) {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this, i] { work_(i); });
      } catch (const std::system_error&) {
        break;  // the OS has no more threads to give
      } catch (const std::bad_alloc&) {
        break;  // nor the memory for one
      }
    }
  }
  ~PosixThreads() override {
    for (std::thread& thread : threads_) thread.join();
  }
  unsigned count() const override { return static_cast<unsigned>(threads_.size()); }

 private:
  std::function<void(unsigned)> work_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<WorkerThreads> startThreads(unsigned count, std::function<void(unsigned)> work) {
  return std::make_unique<PosixThreads>(count, std::move(work));
}

struct Monitor::State {
  std::mutex mutex;
  std::condition_variable condition;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() = default;
void Monitor::lock() {
  // The lock is held only for a few loads and stores at a time, while the
  // threads that want it are many: a thread that finds it taken tries
  // again for a moment before it sleeps, as being put to sleep and woken
  // costs far more than the wait (most of the context switches of a run
  // on all processors were threads sleeping on it).
  constexpr int kTries = 1000;
  for (int i = 0; i < kTries; ++i) {
    if (state_->mutex.try_lock()) return;
  }
  state_->mutex.lock();
}
void Monitor::unlock() { state_->mutex.unlock(); }
void Monitor::wait() {
  // The caller holds the mutex; the condition needs it as a unique_lock.
  std::unique_lock<std::mutex> held(state_->mutex, std::adopt_lock);
  state_->condition.wait(held);
  held.release();
}
void Monitor::notifyAll() { state_->condition.notify_all(); }

}  // namespace kolvex::platform
