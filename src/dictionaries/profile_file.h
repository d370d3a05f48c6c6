// A reader of profile (INI) files that answers as the Windows profile
// functions GetPrivateProfileStringA, GetPrivateProfileIntA and
// GetPrivateProfileSectionA do, parsed once into hash maps so that a query
// costs no file access and no scan.
#ifndef KOLVEX_DICTIONARIES_PROFILE_FILE_H_
#define KOLVEX_DICTIONARIES_PROFILE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

class ProfileFile {
 public:
  /// An absent file: every query gives its default.
  ProfileFile();
  ~ProfileFile();
  ProfileFile(ProfileFile&&) noexcept;
  ProfileFile& operator=(ProfileFile&&) noexcept;

  /// Parses the bytes of a profile file.
  static ProfileFile parse(std::string_view bytes);

  /// Reads and parses the file at `path`; an absent or unreadable file gives
  /// the empty profile.
  static ProfileFile load(const std::string& path);

  /// The value of `key` in `section` as GetPrivateProfileStringA returns it
  /// into a buffer large enough for it; nullopt when the section or the key is
  /// missing. The view lives as long as this object.
  std::optional<std::string_view> getString(std::string_view section,
                                            std::string_view key) const;

  /// GetPrivateProfileIntA: the key's value read as an integer, or
  /// `defaultValue` when the section or key is missing (or the value empty).
  int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

  /// The lines GetPrivateProfileSectionA lists for `section` into a buffer
  /// large enough for all of them, in file order; null when the section is
  /// missing.
  const std::vector<std::string>* getSection(std::string_view section) const;

 private:
  struct Data;
  Data* data_;
};

}  // namespace kolvex

#endif  // KOLVEX_DICTIONARIES_PROFILE_FILE_H_
