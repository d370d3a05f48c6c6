// Windows outputs: a temporary beside the final name, moved over it with
// MoveFileExA when complete.
#include "platform/port.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/temporaries.h"

namespace kolvex::platform {

namespace {

// WriteFile and ReadFile take a 32-bit count: larger transfers go in pieces.
constexpr DWORD kMaxTransfer = 1u << 30;

// Runs on a thread of its own when the console is closed or Ctrl+C or
// Ctrl+Break is pressed. The temporaries are open with FILE_SHARE_DELETE:
// deleting them marks them, and they go when the process's handles close.
// Returning FALSE lets the default handler end the process as usual.
BOOL WINAPI removeTemporaries(DWORD) {
  for (int i = 0; i < temporaries::kSlots; ++i) {
    if (const char* path = temporaries::pathAt(i)) DeleteFileA(path);
  }
  return FALSE;
}

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(removeTemporaries, TRUE); });
}

uint64_t processSeed() {
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^
         static_cast<uint64_t>(ticks.QuadPart) ^ reinterpret_cast<uintptr_t>(&processSeed);
}

bool writeAll(HANDLE handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

// The Windows side of a temporary: handles.
struct Win32Files {
  using Handle = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void installHandlers() { installHandler(); }
  static uint64_t processSeed() { return kolvex::platform::processSeed(); }
  static bool close(HANDLE handle) { return CloseHandle(handle) != 0; }
  static void removeFile(const char* name) { DeleteFileA(name); }
  static intptr_t folder() { return -1; }
};

// A temporary file opened with `access` and CreateFileA's `flags`
// (FILE_FLAG_DELETE_ON_CLOSE for a scratch file), made only where nothing
// has its name.
class Temporary : public temporaries::Temporary<Win32Files> {
 public:
  Temporary(const std::string& path, DWORD access, DWORD flags)
      : temporaries::Temporary<Win32Files>(
            path, Win32Files(), [access, flags](const std::string& name, bool* exists) {
              HANDLE handle = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, flags, nullptr);
              DWORD error = GetLastError();
              *exists = handle == INVALID_HANDLE_VALUE &&
                        (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
              return handle;
            }) {}
};

class Win32ScratchFile : public ScratchFile {
 public:
  explicit Win32ScratchFile(const std::string& nearPath)
      : file_(nearPath, GENERIC_READ | GENERIC_WRITE,
              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE) {
    // The system deletes it with its handle, however the process ends.
    if (file_.valid()) file_.forget();
  }
  bool valid() const { return file_.valid(); }
  HANDLE handle() const { return file_.handle(); }

  bool write(const void* data, size_t size) override {
    if (!writeAll(file_.handle(), data, size)) return false;
    size_ += size;
    return true;
  }
  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, void* data, size_t size) override {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      DWORD chunk = size > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(size);
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      if (!ReadFile(file_.handle(), p, chunk, &got, &at) || got == 0) return false;
      p += got;
      offset += got;
      size -= got;
    }
    return true;
  }

 private:
  Temporary file_;
  uint64_t size_ = 0;
};

class Win32OutputFile : public OutputFile {
 public:
  explicit Win32OutputFile(std::string path)
      : path_(std::move(path)), file_(path_, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL) {}
  bool valid() const { return file_.valid(); }

  bool write(const void* data, size_t size) override {
    return file_.valid() && writeAll(file_.handle(), data, size);
  }

  bool writeScratch(ScratchFile& scratch) override {
    if (!file_.valid()) return false;
    constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
    for (uint64_t at = 0; at < scratch.size();) {
      size_t chunk = scratch.size() - at > kBlock ? kBlock : static_cast<size_t>(scratch.size() - at);
      if (!scratch.read(at, block.get(), chunk) || !writeAll(file_.handle(), block.get(), chunk)) {
        return false;
      }
      at += chunk;
    }
    return true;
  }

  bool setModificationTime(int64_t seconds) override {
    if (!file_.valid()) return false;
    // 100-nanosecond intervals since 1601; before 1601 cannot be told.
    constexpr int64_t kSecondsFrom1601 = 11644473600;
    if (seconds < -kSecondsFrom1601) return false;
    uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601) * 10000000u;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // On the open handle, after the last write, so that closing it and the
    // move keep the time.
    return SetFileTime(file_.handle(), nullptr, nullptr, &time) != 0;
  }

  CommitResult commit(CommitMode mode) override {
    if (!file_.valid()) return CommitResult::kFailed;
    if (!file_.close()) {
      file_.remove();
      return CommitResult::kFailed;
    }
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (mode == CommitMode::kReplace) flags |= MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExA(file_.name().c_str(), path_.c_str(), flags)) {
      file_.forget();
      return CommitResult::kCommitted;
    }
    DWORD error = GetLastError();
    file_.remove();
    if (mode == CommitMode::kNoReplace &&
        (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return CommitResult::kExists;
    }
    return CommitResult::kFailed;
  }

 private:
  std::string path_;
  Temporary file_;
};

}  // namespace

std::unique_ptr<ScratchFile> createScratchFile(const std::string& nearPath) {
  auto file = std::make_unique<Win32ScratchFile>(nearPath);
  if (!file->valid()) return nullptr;
  return file;
}

std::unique_ptr<OutputFile> createOutputFile(const std::string& path) {
  // A name the directory could not hold is refused now, not at the move.
  size_t slash = path.find_last_of("/\\");
  if (path.size() - (slash == std::string::npos ? 0 : slash + 1) > 255) return nullptr;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return nullptr;
    // What would have refused to open the file for writing (read-only, held
    // by another program without sharing) refuses the output now, before
    // any byte is made; the file itself is not touched.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return nullptr;
    CloseHandle(probe);
  }
  auto file = std::make_unique<Win32OutputFile>(path);
  if (!file->valid()) return nullptr;
  return file;
}

}  // namespace kolvex::platform
