// Windows implementation of the platform services (ANSI calls throughout:
// names and texts are 8-bit and passed on without conversion).
#include "platform/port.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/read_parts.h"

namespace kolvex::platform {

const char kPathSeparator = '\\';

namespace {

// Owns a Win32 file handle for the length of one scope.
class Win32Handle {
 public:
  explicit Win32Handle(HANDLE handle) : handle_(handle) {}
  ~Win32Handle() { reset(); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes the handle; false when CloseHandle reports a failure.
  bool reset() {
    if (!valid()) return true;
    BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE handle_;
};

// ReadFile and WriteFile take a 32-bit count: larger transfers go in pieces.
constexpr DWORD kMaxTransfer = 1u << 30;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// True for the names Windows maps to a device in every directory: CON, PRN,
// AUX, NUL, COM1-COM9 and LPT1-LPT9 in any case. The system only looks at
// the part before the first dot, with trailing blanks dropped, so "nul.hpp"
// and "Con .x.hpp" are devices too.
bool isDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (equalsIgnoringAsciiCase(base, device)) return true;
  }
  if (base.size() == 4 &&
      (equalsIgnoringAsciiCase(base.substr(0, 3), "COM") || equalsIgnoringAsciiCase(base.substr(0, 3), "LPT"))) {
    unsigned char digit = static_cast<unsigned char>(base[3]);
    // Windows also reserves COM and LPT with the superscript digits 1, 2 and
    // 3 (0xB9, 0xB2, 0xB3 in the ANSI code page 1252).
    if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return true;
  }
  return false;
}

}  // namespace

bool startedFromShell() {
  // GetConsoleTitleA returns 0 when there is no title to read (no console
  // attached, or an empty one, as under Wine without a terminal); the buffer
  // is then left as it was, so it is not looked at.
  char title[512];
  DWORD length = GetConsoleTitleA(title, sizeof title);
  if (length == 0) return false;
  title[sizeof title - 1] = '\0';
  return std::strstr(title, "cmd.exe") != nullptr;
}

void setConsoleTitle(const std::string& title) { SetConsoleTitleA(title.c_str()); }

void writeConsole(std::string_view text) {
  // Standard output is in binary mode (initStdio), so the line ends of a
  // Windows console program are written here: every "\n" becomes "\r\n", as
  // the C runtime's text mode would do. One write per message: the C
  // runtime does not buffer a stream that is a console.
  std::string converted;
  converted.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') converted.push_back('\r');
    converted.push_back(c);
  }
  std::fwrite(converted.data(), 1, converted.size(), stdout);
}

bool flushConsole() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

void initStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void initMemory() {
  // The Windows heap gives large blocks back to the system by itself.
}

std::string executablePath() {
  char path[2048];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that fills the buffer was cut (and may lack its terminator).
  if (length == 0 || length >= sizeof path) return "";
  return std::string(path, length);
}

int64_t counterTicks() {
  LARGE_INTEGER ticks;
  if (!QueryPerformanceCounter(&ticks)) return 0;
  return ticks.QuadPart;
}

int64_t counterFrequency() {
  LARGE_INTEGER frequency;
  // Never fails on Windows XP and later; 1 keeps a division by it harmless.
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 1;
  return frequency.QuadPart;
}

LocalTime localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  return t;
}

namespace {

// readWholeFile, telling in `tooLarge` a file that does not fit in memory.
// Opens `path` for reading when it is a disk file and tells its size; an
// invalid handle otherwise, with `*tooLarge` set when the file is larger
// than this process could hold.
HANDLE openDiskFile(const std::string& path, uint64_t* size, bool* tooLarge) {
  *tooLarge = false;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  // Devices (NUL, CON, COM1, ...) and pipes do open, but are not disk files:
  // GetFileType refuses them before any read could block on them.
  Win32Handle file(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return INVALID_HANDLE_VALUE;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info;
  // Raw volumes and disks ("\\.\C:") are FILE_TYPE_DISK too, but have no
  // file information of their own.
  if (!GetFileInformationByHandle(file.get(), &info)) return INVALID_HANDLE_VALUE;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return INVALID_HANDLE_VALUE;
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(file.get(), &bytes) || bytes.QuadPart < 0) return INVALID_HANDLE_VALUE;
  if (static_cast<uint64_t>(bytes.QuadPart) >= std::numeric_limits<size_t>::max()) {
    *tooLarge = true;
    return INVALID_HANDLE_VALUE;
  }
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return file.release();
}

// Reads up to `size` bytes at `offset` of `file` into `data`: the bytes
// read (fewer at the file's end), -1 on an error.
int64_t readRange(HANDLE file, uint8_t* data, uint64_t offset, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    uint64_t left = size - done;
    DWORD chunk = left > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(left);
    // The offset goes with each read, so that reads of one file on several
    // threads need no shared file position.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    if (!ReadFile(file, data + done, chunk, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;  // the file shrank
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool readWhole(const std::string& path, std::vector<uint8_t>* data, bool* tooLarge) {
  uint64_t size = 0;
  Win32Handle file(openDiskFile(path, &size, tooLarge));
  if (!file.valid()) return false;
  try {
    data->clear();
    data->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    data->clear();
    *tooLarge = true;
    return false;
  }
  int64_t got = readRange(file.get(), data->data(), 0, size);
  if (got < 0) return false;
  data->resize(static_cast<size_t>(got));
  return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>* data) {
  bool tooLarge = false;
  return readWhole(path, data, &tooLarge);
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

}  // namespace

std::unique_ptr<InputFile> openInputFile(const std::string& path,
                                         unsigned (*readParts)(uint64_t size)) {
  uint64_t size = 0;
  bool tooLarge = false;
  Win32Handle file(openDiskFile(path, &size, &tooLarge));
  if (!file.valid()) {
    if (tooLarge) throw std::bad_alloc();
    return nullptr;
  }
  // Not zero-filled first: the read overwrites it.
  std::unique_ptr<uint8_t[]> data =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size) + 1);
  // A large file is read in parts on several threads, as many as the
  // caller's policy gives: most of a read's time goes to giving the buffer
  // its pages, which the threads do side by side. The system does the
  // reads of one handle opened for synchronous use one after another, so
  // each part but the first reads through a handle of its own, opened
  // again from the first (ReOpenFile: the same file, whatever its path
  // names by now).
  auto readPart = [&](unsigned part, uint64_t offset, uint64_t bytes) {
    Win32Handle own(part == 0
                        ? INVALID_HANDLE_VALUE
                        : ReOpenFile(file.get(), GENERIC_READ, kShareAll, FILE_ATTRIBUTE_NORMAL));
    // Without a handle of its own the part shares the first: the same
    // bytes, one read after another.
    HANDLE from = own.valid() ? own.get() : file.get();
    return readRange(from, data.get() + offset, offset, bytes);
  };
  int64_t done = readInParts(size, readParts != nullptr ? readParts(size) : 1, readPart);
  if (done < 0) return nullptr;
  return std::make_unique<BufferInputFile>(std::move(data), static_cast<size_t>(done));
}

bool sameFile(const std::string& a, const std::string& b) {
  // A file is the same when its volume serial number and file index are:
  // that sees through different spellings, short names and links alike.
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 only queries attributes; backup semantics lets directories open.
    Win32Handle file(CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && GetFileInformationByHandle(file.get(), info) != 0;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!identify(a, &ia) || !identify(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty()) return true;
  if (name == "." || name == "..") return false;
  // "/" and "\" reach another directory; ":" names a drive ("C:x") or an
  // alternate data stream ("x:stream").
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  // Windows drops trailing dots and blanks from a name, so "x." or "x " would
  // not be the file the name says.
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

void prefaultMemory(void* /*data*/, size_t /*size*/) {
  // Committed memory gets its pages at first touch; Windows has no call
  // that gives them to a private buffer ahead of time.
}

unsigned processorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors == 0 ? 1 : info.dwNumberOfProcessors;
}

namespace {

class Win32Threads : public WorkerThreads {
 public:
  Win32Threads(unsigned count, std::function<void(unsigned)> work) : work_(std::move(work)) {
    starts_.reserve(count);
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      starts_.push_back({this, i});
      // The same stack as a POSIX thread gets by default: the decode
      // recurses once per nesting level of the file, up to its limit.
      HANDLE thread = CreateThread(nullptr, kStackBytes, &Win32Threads::run, &starts_.back(),
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (thread == nullptr) break;  // the OS has no more threads to give
      threads_.push_back(thread);
    }
  }
  ~Win32Threads() override {
    for (HANDLE thread : threads_) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  unsigned count() const override { return static_cast<unsigned>(threads_.size()); }

 private:
  static constexpr SIZE_T kStackBytes = 8 << 20;
  struct Start {
    Win32Threads* owner;
    unsigned index;
  };
  static DWORD WINAPI run(LPVOID parameter) {
    Start* start = static_cast<Start*>(parameter);
    start->owner->work_(start->index);
    return 0;
  }

  std::function<void(unsigned)> work_;
  std::vector<Start> starts_;  // reserved up front: the threads hold pointers into it
  std::vector<HANDLE> threads_;
};

}  // namespace

std::unique_ptr<WorkerThreads> startThreads(unsigned count, std::function<void(unsigned)> work) {
  return std::make_unique<Win32Threads>(count, std::move(work));
}

struct Monitor::State {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() = default;
void Monitor::lock() { AcquireSRWLockExclusive(&state_->lock); }
void Monitor::unlock() { ReleaseSRWLockExclusive(&state_->lock); }
void Monitor::wait() { SleepConditionVariableSRW(&state_->condition, &state_->lock, INFINITE, 0); }
void Monitor::notifyAll() { WakeAllConditionVariable(&state_->condition); }

}  // namespace kolvex::platform
