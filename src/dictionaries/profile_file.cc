// Placeholder: answers as an absent file until the real parser lands.
#include "dictionaries/profile_file.h"

namespace kolvex {

struct ProfileFile::Data {};

ProfileFile::ProfileFile() : data_(nullptr) {}
ProfileFile::~ProfileFile() { delete data_; }
ProfileFile::ProfileFile(ProfileFile&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
ProfileFile& ProfileFile::operator=(ProfileFile&& other) noexcept {
  std::swap(data_, other.data_);
  return *this;
}
ProfileFile ProfileFile::parse(std::string_view) { return ProfileFile(); }
ProfileFile ProfileFile::load(const std::string&) { return ProfileFile(); }
std::optional<std::string_view> ProfileFile::getString(std::string_view, std::string_view) const {
  return std::nullopt;
}
int32_t ProfileFile::getInt(std::string_view, std::string_view, int32_t defaultValue) const {
  return defaultValue;
}
const std::vector<std::string>* ProfileFile::getSection(std::string_view) const { return nullptr; }

}  // namespace kolvex
