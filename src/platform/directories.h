// Folders: telling a folder from a file, listing a folder's files, and
// folders held open while a run makes files in them. One implementation per OS:
// directories-posix.cc and directories-win32.cc.
#ifndef KOLVEX_PLATFORM_DIRECTORIES_H_
#define KOLVEX_PLATFORM_DIRECTORIES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kolvex::platform {

/// True when `path` is a folder or a link to one (the name a user gave on
/// the command line may be a link).
bool isFolder(const std::string& path);

/// True when something (a link included, even a dangling one) has the name
/// `path`.
bool pathExists(const std::string& path);

/// What a listing passed over, and why.
struct PassedOver {
  enum Reason {
    kUnreadableFolder,  // a folder below the root that could not be read
    kFolderLink,        // a link to a folder (or a junction), not followed
    kUnreadableEntry,   // a name whose kind could not be told (too long a path)
  };
  /// Relative to the root, as the files are.
  std::string path;
  Reason reason;
};

/// The files below the folder `root`, recursively, as paths relative to it
/// with kPathSeparator between components, sorted bytewise. Symbolic links
/// to folders are not followed (nor listed); links to regular files are
/// listed. Returns false when `root` cannot be read. Folders below it that
/// cannot be read, names whose kind cannot be told, and links to folders go
/// to `passedOver`, sorted by path.
bool listFiles(const std::string& root, std::vector<std::string>* files,
               std::vector<PassedOver>* passedOver);

/// Reads the first `count` bytes of the regular file at `path` into
/// `bytes` (fewer when the file is shorter), without blocking on a FIFO or
/// device. False when it is not a regular file or cannot be read. Lets a
/// walk over a folder tell the files it decodes from the others without
/// reading every one whole.
bool readFileStart(const std::string& path, size_t count, std::vector<uint8_t>* bytes);

/// A folder held open while a run writes into it. Every name below it is
/// made relative to this handle, never by a path from the top: a folder
/// replaced by a link while the run goes on is never followed, and what is
/// written goes into the folder that was opened. POSIX holds a descriptor
/// (openat, mkdirat, renameat2 with O_NOFOLLOW and O_DIRECTORY); Windows
/// holds a handle that refuses reparse points and shares no delete access,
/// so that the folder can be neither renamed nor replaced while it is open.
class Folder {
 public:
  virtual ~Folder() = default;
  /// The folder `name` (one plain component) in this one, made when
  /// missing; null when it cannot be made or opened, or is anything but a
  /// folder (a link, a file).
  virtual std::unique_ptr<Folder> makeFolder(const std::string& name) = 0;
  /// The existing folder `name` in this one; null when there is none or it
  /// is a link.
  virtual std::unique_ptr<Folder> openFolder(const std::string& name) = 0;
  /// True when something (a dangling link included) has the name `name`.
  virtual bool exists(const std::string& name) = 0;
  /// An output to be placed at `name` in this folder (commit it with
  /// CommitMode::kNoReplace); null when it cannot be made.
  virtual std::unique_ptr<OutputFile> createFile(const std::string& name) = 0;
  /// A scratch file in this folder, for the output `nearName`.
  virtual std::unique_ptr<ScratchFile> createScratch(const std::string& nearName) = 0;
};

/// Opens the folder `path` (links on the way to it followed: it is the
/// user's to name); null when it is not a folder that can be opened.
std::unique_ptr<Folder> openFolder(const std::string& path);

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_DIRECTORIES_H_
