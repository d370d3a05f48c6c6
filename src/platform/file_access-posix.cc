// POSIX implementation of the file access of PBO packing and unpacking.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_access.h"

namespace kolvex::platform {

const bool kUtf8FileNames = true;

namespace {

PathKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::kFile;
  if (S_ISDIR(mode)) return PathKind::kFolder;
  if (S_ISLNK(mode)) return PathKind::kLink;
  return PathKind::kOther;
}

class PosixFileReader : public FileReader {
 public:
  PosixFileReader(int fd, const struct stat& st) : fd_(fd), size_(static_cast<uint64_t>(st.st_size)),
                                                   time_(st.st_mtim.tv_sec) {}
  ~PosixFileReader() override { ::close(fd_); }
  PosixFileReader(const PosixFileReader&) = delete;
  PosixFileReader& operator=(const PosixFileReader&) = delete;

  uint64_t size() const override { return size_; }
  int64_t modificationTime() const override { return time_; }

  bool read(void* data, size_t size, size_t* got) override {
    for (;;) {
      ssize_t n = ::read(fd_, data, size);
      if (n >= 0) {
        *got = static_cast<size_t>(n);
        return true;
      }
      if (errno != EINTR) return false;
    }
  }

  bool readAt(uint64_t offset, void* data, size_t size) override {
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0) {
      ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
  int64_t time_;
};

}  // namespace

bool listFolder(const std::string& path, std::vector<FolderItem>* items) {
  items->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    FolderItem item;
    item.name = entry->d_name;
    item.kind = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOf(st.st_mode)
                                                                            : PathKind::kMissing;
    items->push_back(std::move(item));
    errno = 0;
  }
  bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

namespace {

std::unique_ptr<FileReader> openReader(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFileReader>(fd, st);
}

}  // namespace

std::unique_ptr<FileReader> openFileReader(const std::string& path) {
  return openReader(path, O_NOFOLLOW);
}

std::unique_ptr<FileReader> openInputReader(const std::string& path) { return openReader(path, 0); }

bool fileInfo(const std::string& path, uint64_t* size, int64_t* modificationTime) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  *modificationTime = st.st_mtim.tv_sec;
  return true;
}

}  // namespace kolvex::platform
