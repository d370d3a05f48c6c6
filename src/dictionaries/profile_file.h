// A reader of profile (INI) files that answers as the Windows profile
// functions GetPrivateProfileStringA, GetPrivateProfileIntA and
// GetPrivateProfileSectionA do, parsed once into hash maps so that a query
// costs no file access and no scan.
//
// The rules, as those functions apply them:
// - Lines end at CR, LF or any run of them. Blanks (space, tab, LF, VT, FF,
//   CR and Ctrl-Z; not the no-break space 0xA0) around a line, a name and a
//   value are dropped.
// - "[name]" starts a section; the name runs to the last "]" of the line and
//   is trimmed. A "[" line without "]" is an ordinary line. Lines before the
//   first header belong to a section named "".
// - Other lines are key=value, split at the first "="; a line without "="
//   is a key without a value, which a string query cannot find.
// - Section and key names match without regard to the case of ASCII letters
//   (bytes 0x80 and up match only themselves); the query is trimmed too. The
//   first section of a name wins (later ones of the same name are never
//   searched) and within it the first key of a name wins.
// - A value whose first and last characters are the same quote (" or ') is
//   returned without them. ";" starts no comment within a query's reach, but
//   section listings leave out lines whose key starts with ";". "#" is an
//   ordinary character.
// - A NUL byte ends the name or value it stands in.
// - A file that starts with the UTF-8 or a UTF-16 byte-order mark is
//   converted to Windows-1252; characters that code page lacks become "?"
//   (one per UTF-16 unit). Other files are taken as bytes.
//
// Where this reader may differ from a given Windows: the rules above are the
// ones observed under Wine. Where Windows-1252 lacks a character, the real
// conversion picks a similar one; this reader does so for Latin Extended-A
// ("A" for U+0100), the typographic spaces and hyphens, and puts "?" for the
// rest (the real call has stand-ins for some Greek, IPA and fullwidth forms
// too). Such a space at either end of a name or value is trimmed here and
// kept by the real call.
#ifndef KOLVEX_DICTIONARIES_PROFILE_FILE_H_
#define KOLVEX_DICTIONARIES_PROFILE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictionaries/profile_index.h"

namespace kolvex {

/// A quick negative answer for the keys of one section: whether a query
/// may find a key there, from a few bytes of the query and its length,
/// without hashing it. A fresh filter holds everything.
class KeyFilter {
 public:
  /// False only when no key of the section matches `key` as a query
  /// matches. Requires: `key` holds no NUL byte.
  bool mayHold(std::string_view key) const {
    if (bits_.empty() || key.empty()) return true;
    // Blanks around a query are trimmed before it is matched: such a query
    // is not filtered.
    if (profile_index::isBlank(static_cast<unsigned char>(key.front())) ||
        profile_index::isBlank(static_cast<unsigned char>(key.back()))) {
      return true;
    }
    size_t bit = place(key);
    return (bits_[bit / 64] >> (bit % 64) & 1) != 0;
  }

 private:
  friend class ProfileFile;
  static constexpr size_t kBits = 1 << 15;

  // The length and the first, middle and last bytes, ASCII letters folded
  // to small ones as the matching folds them.
  static size_t place(std::string_view key) {
    auto folded = [](char c) -> uint64_t {
      unsigned char b = static_cast<unsigned char>(c);
      return b >= 'A' && b <= 'Z' ? b + 0x20u : b;
    };
    uint64_t h = folded(key.front()) | folded(key[key.size() / 2]) << 8 | folded(key.back()) << 16 |
                 static_cast<uint64_t>(key.size()) << 24;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 49);  // kBits places
  }
  void add(std::string_view key) {
    size_t bit = place(key);
    bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  }

  std::vector<uint64_t> bits_;
};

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
  std::optional<std::string_view> getString(std::string_view section, std::string_view key) const;

  /// The text GetPrivateProfileStringA writes (without its terminating zero)
  /// into a buffer of `bufferSize` bytes for a key that exists with a value:
  /// at most bufferSize - 1 bytes, and one byte fewer where a quoted value is
  /// cut (the call cuts the still quoted text and then drops the closing
  /// quote's place). nullopt when the section or the key is missing, or the
  /// key's line has no "=". Requires: bufferSize >= 1. Allocates nothing.
  std::optional<std::string_view> readString(std::string_view section, std::string_view key,
                                             size_t bufferSize) const;

  /// The number of the section that queries of `section` search (the first
  /// of its name), or -1 when there is none. For callers that query one
  /// section many times: readStringIn and getIntIn then skip the search.
  int32_t findSection(std::string_view section) const;

  /// readString and getInt within the section numbered `section`, a number
  /// from findSection; -1 finds nothing.
  std::optional<std::string_view> readStringIn(int32_t section, std::string_view key,
                                               size_t bufferSize) const;
  int32_t getIntIn(int32_t section, std::string_view key, int32_t defaultValue) const;

  /// GetPrivateProfileIntA: the key's value read as an integer, or
  /// `defaultValue` when the section or key is missing (or the value empty).
  /// The value is read as the call reads it: blanks skipped, one sign, "0x"
  /// (lower case) for hex, "0o" octal, "0b" binary, digits up to the first
  /// other character, wrapping modulo 2^32, from its first 29 characters.
  int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

  /// The lines GetPrivateProfileSectionA lists for `section` into a buffer
  /// large enough for all of them, in file order; nullopt when the section is
  /// missing. As that call does, it matches `section` untrimmed: blanks
  /// around it find nothing. Each line is "key=value" (value unquoted as in the file) or,
  /// for a line without "=", the key alone.
  std::optional<std::vector<std::string>> getSection(std::string_view section) const;

  /// The values of the lines with "=" that getSection lists, of every
  /// section that queries find (the first of each name) except those
  /// numbered in `except`, in file order. The views live as long as this
  /// object.
  std::vector<std::string_view> listedValues(std::span<const int32_t> except) const;

  /// A filter of the keys that queries of the section numbered `section`
  /// (from findSection) search; for -1, a filter that holds everything.
  KeyFilter keyFilter(int32_t section) const;

  /// False for the profile of an absent or unreadable file.
  bool loaded() const { return data_ != nullptr; }

 private:
  struct Data;
  static ProfileFile fromBytes(std::vector<uint8_t> bytes);
  Data* data_;
};

/// What the profile calls copy of `value` (a value as trimmed in the file,
/// or a default) into a buffer of `bufferSize` bytes, without the
/// terminating zero: the text without a pair of enclosing quotes, cut as
/// ProfileFile::readString tells. Requires: bufferSize >= 1.
std::string_view profileCopyEntry(std::string_view value, size_t bufferSize);

/// The integer that GetPrivateProfileIntA reads from `text` (the value after
/// its quotes are dropped), as described at ProfileFile::getInt.
uint32_t profileTextToInt(std::string_view text);

/// A profile file parsed at its first use, from a path or from given text:
/// a dictionary is read only when a lookup needs it, and then once.
class LazyProfile {
 public:
  /// The file at `path`; an absent or unreadable file reads as empty.
  static LazyProfile atPath(std::string path);
  /// A file whose content is `text` (tests, fuzzing).
  static LazyProfile ofText(std::string text);

  /// The parsed file, read and parsed on the first call.
  const ProfileFile& get();
  /// True once get() has parsed the file.
  bool loaded() const { return profile_ != nullptr; }
  /// The file get() parsed. Requires: loaded().
  const ProfileFile* loadedProfile() const { return profile_.get(); }

 private:
  std::string source_;  // the path, or the text itself
  bool isText_ = false;
  std::unique_ptr<ProfileFile> profile_;
};

}  // namespace kolvex

#endif  // KOLVEX_DICTIONARIES_PROFILE_FILE_H_
