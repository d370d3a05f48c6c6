// Windows folders held open: a handle per folder that refuses reparse
// points and shares no delete access, so that no folder on the way to a
// file can be renamed, removed or replaced by a link while it is held; the
// names below it are then safe to use as paths.
#include "platform/directories.h"
#include "platform/port.h"

namespace kolvex::platform {

namespace {

std::string joined(const std::string& base, const std::string& name) {
  return base + kPathSeparator + name;
}

// Opens the folder at `path`; with `ownName`, a reparse point there (a
// link, a junction) is refused rather than followed.
HANDLE openFolderHandle(const std::string& path, bool ownName) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ownName ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle =
      CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info;
  bool folder = GetFileInformationByHandle(handle, &info) &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (!ownName || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  if (!folder) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

class Win32Folder : public Folder {
 public:
  Win32Folder(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  ~Win32Folder() override { CloseHandle(handle_); }
  Win32Folder(const Win32Folder&) = delete;
  Win32Folder& operator=(const Win32Folder&) = delete;

  std::unique_ptr<Folder> makeFolder(const std::string& name) override {
    std::string path = joined(path_, name);
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return nullptr;
    }
    return openFolder(name);
  }

  std::unique_ptr<Folder> openFolder(const std::string& name) override {
    std::string path = joined(path_, name);
    HANDLE handle = openFolderHandle(path, true);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Folder>(std::move(path), handle);
  }

  bool exists(const std::string& name) override {
    return GetFileAttributesA(joined(path_, name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::unique_ptr<OutputFile> createFile(const std::string& name) override {
    return createOutputFile(joined(path_, name));
  }

  std::unique_ptr<ScratchFile> createScratch(const std::string& nearName) override {
    return createScratchFile(joined(path_, nearName));
  }

 private:
  std::string path_;
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<Folder> openFolder(const std::string& path) {
  HANDLE handle = openFolderHandle(path, false);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32Folder>(path, handle);
}

}  // namespace kolvex::platform
