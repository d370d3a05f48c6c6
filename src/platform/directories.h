// Folders: telling a folder from a file, listing a folder's files, creating
// folders one component at a time. One implementation per OS:
// directories-posix.cc and directories-win32.cc.
#ifndef KOLVEX_PLATFORM_DIRECTORIES_H_
#define KOLVEX_PLATFORM_DIRECTORIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvex::platform {

/// What a path names, without following a symbolic link at its end.
enum class PathKind {
  kMissing,  // nothing of that name
  kFile,     // a regular file
  kFolder,   // a folder
  kLink,     // a symbolic link (or, on Windows, a junction or other reparse point)
  kOther,    // a device, FIFO, socket, ...
};

/// What `path` names; a link is kLink whatever it points to.
PathKind pathKind(const std::string& path);

/// True when `path` is a folder or a link to one (the name a user gave on
/// the command line may be a link).
bool isFolder(const std::string& path);

/// True when something of that name exists (a dangling link included).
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

/// Creates the folder `path` unless it exists. Returns true when `path` is
/// then a folder that is not a link; false when it cannot be created or
/// exists as a file, a link or anything else. Requires: its parent exists.
bool makeFolder(const std::string& path);

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_DIRECTORIES_H_
