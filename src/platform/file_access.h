// What packing and unpacking PBOs need of files beyond the other services:
// a folder's items with their kinds (links told, never followed), a file
// read in pieces or at an offset with its size and modification time. One
// implementation per OS: file_access-posix.cc and file_access-win32.cc.
#ifndef KOLVEX_PLATFORM_FILE_ACCESS_H_
#define KOLVEX_PLATFORM_FILE_ACCESS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/directories.h"

namespace kolvex::platform {

/// True where file names are bytes that the system shows as UTF-8 (POSIX);
/// false where the tool's calls take names in the ANSI code page (the
/// Windows build's "A" functions), which Windows-1252 names already suit.
extern const bool kUtf8FileNames;

/// What a name in a folder is, a symbolic link at its end not followed.
enum class PathKind {
  kMissing,  // nothing of that name
  kFile,     // a regular file
  kFolder,   // a folder
  kLink,     // a symbolic link (or, on Windows, a junction or other reparse point)
  kOther,    // a device, FIFO, socket, ...
};

/// One name in a folder and what it is (a link is kLink whatever it names).
struct FolderItem {
  std::string name;
  PathKind kind = PathKind::kMissing;
};

/// The items of the folder `path`, "." and ".." left out, in no particular
/// order. False when it cannot be listed.
bool listFolder(const std::string& path, std::vector<FolderItem>* items);

/// A regular file open for reading.
class FileReader {
 public:
  virtual ~FileReader() = default;
  /// Its size and modification time (seconds since 1970, UTC) when opened.
  virtual uint64_t size() const = 0;
  virtual int64_t modificationTime() const = 0;
  /// Reads up to `size` bytes at the current position into `data`; sets
  /// `*got` (0 at the end of the file). False on a read error.
  virtual bool read(void* data, size_t size, size_t* got) = 0;
  /// Reads exactly `size` bytes at `offset`, the position left unchanged
  /// for read(); false on an error or when they are not all there. Two
  /// threads may call it at once (a checksum beside an unpack), as long as
  /// neither calls read().
  virtual bool readAt(uint64_t offset, void* data, size_t size) = 0;
};

/// Opens the regular file at `path`, not through a link at its end and
/// without blocking on a FIFO or device. Null when it cannot.
std::unique_ptr<FileReader> openFileReader(const std::string& path);

/// Opens the regular file at `path` as openFileReader does, but a link at
/// its end is followed: for an input the user named, or a folder's file the
/// walk listed through a link, which are read like any file. Null when it
/// cannot.
std::unique_ptr<FileReader> openInputReader(const std::string& path);

/// The size and modification time (seconds since 1970, UTC) of what
/// `path` names, a link at its end not followed; false when it cannot be
/// read.
bool fileInfo(const std::string& path, uint64_t* size, int64_t* modificationTime);

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_FILE_ACCESS_H_
