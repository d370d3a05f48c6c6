// Windows implementation of the file access of PBO packing and unpacking.
#include "platform/file_access.h"

#include <algorithm>

#include "platform/port.h"

namespace kolvex::platform {

const bool kUtf8FileNames = false;

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochOffset = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

int64_t unixTime(const FILETIME& time) {
  int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 |
                                       time.dwLowDateTime);
  return (ticks - kEpochOffset) / kTicksPerSecond;
}

PathKind kindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kFile;
}

class Win32FileReader : public FileReader {
 public:
  Win32FileReader(HANDLE handle, uint64_t size, int64_t time)
      : handle_(handle), size_(size), time_(time) {}
  ~Win32FileReader() override { CloseHandle(handle_); }
  Win32FileReader(const Win32FileReader&) = delete;
  Win32FileReader& operator=(const Win32FileReader&) = delete;

  uint64_t size() const override { return size_; }
  int64_t modificationTime() const override { return time_; }

  bool read(void* data, size_t size, size_t* got) override {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
    DWORD n = 0;
    if (!ReadFile(handle_, data, piece, &n, nullptr)) return false;
    position_ += n;
    *got = n;
    return true;
  }

  bool readAt(uint64_t offset, void* data, size_t size) override {
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0) {
      DWORD piece = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD n = 0;
      if (!ReadFile(handle_, out, piece, &n, &at) || n == 0) return false;
      out += n;
      offset += n;
      size -= n;
    }
    // A read with an offset moves the file pointer: put it back for read().
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(position_);
    return SetFilePointerEx(handle_, back, nullptr, FILE_BEGIN) != 0;
  }

 private:
  HANDLE handle_;
  uint64_t size_;
  int64_t time_;
  uint64_t position_ = 0;
};

}  // namespace

bool listFolder(const std::string& path, std::vector<FolderItem>* items) {
  items->clear();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    items->push_back({name, kindOf(found.dwFileAttributes)});
  } while (FindNextFileA(search, &found));
  bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return ok;
}

namespace {

std::unique_ptr<FileReader> openReader(const std::string& path, DWORD flags) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  uint64_t size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return std::make_unique<Win32FileReader>(handle, size, unixTime(info.ftLastWriteTime));
}

}  // namespace

std::unique_ptr<FileReader> openFileReader(const std::string& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, then refused
  // as one, never followed.
  return openReader(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::unique_ptr<FileReader> openInputReader(const std::string& path) { return openReader(path, 0); }

bool fileInfo(const std::string& path, uint64_t* size, int64_t* modificationTime) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  *modificationTime = unixTime(data.ftLastWriteTime);
  return true;
}

}  // namespace kolvex::platform
