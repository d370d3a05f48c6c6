// The comment dictionary, rapComments.txt: comments for properties, classes
// and arrays, in the sections "properties", "classes" and "arrays".
#ifndef KOLVEX_DICTIONARIES_COMMENT_DICTIONARY_H_
#define KOLVEX_DICTIONARIES_COMMENT_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionaries/profile_file.h"

namespace kolvex {

class CommentDictionary {
 public:
  /// A dictionary read from `path` at its first lookup; an absent file finds
  /// nothing.
  explicit CommentDictionary(std::string path);
  /// A dictionary whose file content is `text` (tests, fuzzing).
  static CommentDictionary fromText(std::string text);
  ~CommentDictionary();
  CommentDictionary(CommentDictionary&&) noexcept;
  CommentDictionary& operator=(CommentDictionary&&) noexcept;

  /// Reads the file now unless it was read already. The queries below
  /// require it read, change nothing, and so may run on several threads at
  /// once.
  void load() { profile(); }
  /// The number of `section` in the file, or -1 when it has none.
  int32_t sectionNumber(std::string_view section) const;
  /// The comment for `key` in a section numbered by sectionNumber, or ""
  /// when there is none. At most 2047 characters; the view lives as long as
  /// this object.
  std::string_view commentIn(int32_t section, std::string_view key) const;
  /// A quick negative answer for the keys of a section numbered by
  /// sectionNumber (see KeyFilter).
  KeyFilter keyFilter(int32_t section) const;

 private:
  const ProfileFile& profile();

  LazyProfile profile_;
};

}  // namespace kolvex

#endif  // KOLVEX_DICTIONARIES_COMMENT_DICTIONARY_H_
