// Windows implementation of the folder services (ANSI calls, as everywhere
// in the tool: names are 8-bit and passed on unchanged).
#include <algorithm>

#include "platform/directories.h"
#include "platform/platform.h"
#include "platform/port.h"

namespace kolvex::platform {

namespace {

// Owns a FindFirstFile search for one scope.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::string joined(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return base + kPathSeparator + name;
}

// What a directory entry is.
enum class PathKind {
  kFile,    // a regular file
  kFolder,  // a folder
  kLink,    // a symbolic link, a junction or another reparse point
  kOther,   // a device
};

PathKind kindOf(DWORD attributes) {
  // Symbolic links and junctions are both reparse points: either may lead
  // out of the folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kFile;
}

// Lists one folder of the tree; false when it cannot be read.
bool listOne(const std::string& root, const std::string& relative, std::vector<std::string>* files,
             std::vector<std::string>* pending, std::vector<PassedOver>* passedOver) {
  WIN32_FIND_DATAA found;
  FindHandle find(FindFirstFileA((joined(root, relative) + "\\*").c_str(), &found));
  if (find.get() == INVALID_HANDLE_VALUE) return false;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = joined(relative, name);
    PathKind kind = kindOf(found.dwFileAttributes);
    if (kind == PathKind::kFolder) {
      pending->push_back(path);
    } else if (kind == PathKind::kFile) {
      files->push_back(path);
    } else if (kind == PathKind::kLink && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files->push_back(path);  // a link to a file is read where it points
    } else if (kind == PathKind::kLink) {
      passedOver->push_back({path, PassedOver::kFolderLink});
    }
  } while (FindNextFileA(find.get(), &found));
  return true;
}

}  // namespace

bool isFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool pathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool listFiles(const std::string& root, std::vector<std::string>* files,
               std::vector<PassedOver>* passedOver) {
  files->clear();
  passedOver->clear();
  std::vector<std::string> pending;
  if (!listOne(root, "", files, &pending, passedOver)) return false;
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();
    if (!listOne(root, relative, files, &pending, passedOver)) {
      passedOver->push_back({relative, PassedOver::kUnreadableFolder});
    }
  }
  std::sort(files->begin(), files->end());
  std::sort(passedOver->begin(), passedOver->end(),
            [](const PassedOver& a, const PassedOver& b) { return a.path < b.path; });
  return true;
}

bool readFileStart(const std::string& path, size_t count, std::vector<uint8_t>* bytes) {
  bytes->clear();
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Only disk files: a console, pipe or device could block the read.
  bool ok = GetFileType(handle) == FILE_TYPE_DISK;
  if (ok) {
    bytes->resize(count);
    DWORD got = 0;
    ok = ReadFile(handle, bytes->data(), static_cast<DWORD>(count), &got, nullptr) != 0;
    bytes->resize(ok ? got : 0);
  }
  CloseHandle(handle);
  return ok;
}

}  // namespace kolvex::platform
