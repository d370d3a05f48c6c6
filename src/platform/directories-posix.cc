// POSIX implementation of the folder services.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/directories.h"
#include "platform/platform.h"

namespace kolvex::platform {

namespace {

// Owns an open directory stream for one scope.
class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~DirectoryStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

std::string joined(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return base + kPathSeparator + name;
}

// Lists `relative` (below `root`) into `files`. An explicit stack instead of
// recursion: a tree may be deeper than the stack is tall. Links to folders
// are never entered, so no cycle can keep it going.
void listTree(const std::string& root, std::vector<std::string>* files,
              std::vector<PassedOver>* passedOver) {
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();
    DirectoryStream dir(joined(root, relative));
    if (dir.get() == nullptr) {
      passedOver->push_back({relative, PassedOver::kUnreadableFolder});
      continue;
    }
    while (dirent* entry = ::readdir(dir.get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = joined(relative, name);
      std::string full = joined(root, path);
      struct stat st;
      if (::lstat(full.c_str(), &st) != 0) {
        // Past the path limit, say: what it is, the walk cannot see.
        passedOver->push_back({path, entry->d_type == DT_DIR ? PassedOver::kUnreadableFolder
                                                             : PassedOver::kUnreadableEntry});
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        files->push_back(path);
      } else if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(full.c_str(), &target) != 0) continue;
        if (S_ISREG(target.st_mode)) files->push_back(path);
        if (S_ISDIR(target.st_mode)) passedOver->push_back({path, PassedOver::kFolderLink});
      }
    }
  }
}

}  // namespace

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool listFiles(const std::string& root, std::vector<std::string>* files,
               std::vector<PassedOver>* passedOver) {
  files->clear();
  passedOver->clear();
  {
    DirectoryStream dir(root);
    if (dir.get() == nullptr) return false;
  }
  listTree(root, files, passedOver);
  std::sort(files->begin(), files->end());
  std::sort(passedOver->begin(), passedOver->end(),
            [](const PassedOver& a, const PassedOver& b) { return a.path < b.path; });
  return true;
}

bool readFileStart(const std::string& path, size_t count, std::vector<uint8_t>* bytes) {
  bytes->clear();
  // O_NONBLOCK: a FIFO without a writer must not block the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes->resize(count);
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::read(fd, bytes->data() + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);
  }
  ::close(fd);
  return ok;
}

}  // namespace kolvex::platform
