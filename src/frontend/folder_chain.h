// The folders on the way to the files of a run, held open: each is reached
// from the one above it, never by a path from the top (see
// platform::Folder), and the folders of one file stay open for the next,
// so that a run over sorted names opens each folder about once while
// holding no more handles than the deepest path has components.
#ifndef KOLVEX_FRONTEND_FOLDER_CHAIN_H_
#define KOLVEX_FRONTEND_FOLDER_CHAIN_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directories.h"

namespace kolvex {

class FolderChain {
 public:
  /// Folders below `base`, which outlives the chain; with `make`, missing
  /// ones are made.
  FolderChain(platform::Folder& base, bool make) : base_(base), make_(make) {}

  /// The folder `components` below the base (the base itself for none);
  /// null when one of them cannot be made or opened, or is a link or a file.
  platform::Folder* reach(const std::vector<std::string_view>& components);

 private:
  platform::Folder& base_;
  bool make_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<platform::Folder>> open_;
};

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_FOLDER_CHAIN_H_
