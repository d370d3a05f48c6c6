/*
 * Walks from the base to a file's folder one component at a time, reusing the handles the previous
 * call left open.
 */
#include "frontend/folder_chain.h"

namespace kolvex {

platform::Folder* FolderChain::reach(const std::vector<std::string_view>& components) {
  size_t kept = 0;
  while (kept < names_.size() && kept < components.size() && names_[kept] == components[kept]) {
    ++kept;
  }
  // Going from a/b/c to a/d keeps 1: b and c are closed before d is opened.
  names_.resize(kept);
  open_.resize(kept);
  while (open_.size() < components.size()) {
    platform::Folder& parent = open_.empty() ? base_ : *open_.back();
    std::string name(components[open_.size()]);
    std::unique_ptr<platform::Folder> next =
        make_ ? parent.makeFolder(name) : parent.openFolder(name);
    if (!next) return nullptr;
    names_.push_back(std::move(name));
    open_.push_back(std::move(next));
  }
  return open_.empty() ? &base_ : open_.back().get();
}

}  // namespace kolvex
