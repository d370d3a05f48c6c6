// POSIX folders held open: every step relative to a descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/directories.h"
#include "platform/posix_files.h"

namespace kolvex::platform {

namespace {

// O_NOFOLLOW with O_DIRECTORY: a link of that name fails the open (ELOOP or
// ENOTDIR) instead of leading elsewhere.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

class PosixFolder : public Folder {
 public:
  explicit PosixFolder(int fd) : fd_(fd) {}
  ~PosixFolder() override { ::close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  std::unique_ptr<Folder> makeFolder(const std::string& name) override {
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
    return openFolder(name);
  }

  std::unique_ptr<Folder> openFolder(const std::string& name) override {
    int fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolder>(fd);
  }

  bool exists(const std::string& name) override {
    struct stat st;
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  std::unique_ptr<OutputFile> createFile(const std::string& name) override {
    return createNewFileAt(fd_, name);
  }

  std::unique_ptr<ScratchFile> createScratch(const std::string& nearName) override {
    return createScratchFileAt(fd_, nearName);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Folder> openFolder(const std::string& path) {
  int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFolder>(fd);
}

}  // namespace kolvex::platform
