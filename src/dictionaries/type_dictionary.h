// The type dictionary, rapTypes.txt: symbolic names for integer values of
// named properties, the properties whose 0 and 1 read as false and true
// (section "_BOOLEANS_"), and per array the element written in decibels
// (section "_SOUND_").
#ifndef KOLVEX_DICTIONARIES_TYPE_DICTIONARY_H_
#define KOLVEX_DICTIONARIES_TYPE_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dictionaries/profile_file.h"

namespace kolvex {

/// The section listing the properties whose 0 and 1 read as false and true;
/// recorded as used like a property's own section.
inline constexpr std::string_view kBooleansSection = "_BOOLEANS_";

/// The sections of the type dictionary that supplied a symbolic value while
/// one file was decoded, in the order of their first use, each once.
class UsedTypeSections {
 public:
  /// Records `section` unless it is already recorded (exact comparison).
  void add(std::string_view section);
  void clear();
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::unordered_set<std::string> seen_;
};

class TypeDictionary {
 public:
  /// A dictionary read from `path` at its first lookup; an absent file finds
  /// nothing.
  explicit TypeDictionary(std::string path);
  /// A dictionary whose file content is `text` (tests, fuzzing).
  static TypeDictionary fromText(std::string text);
  ~TypeDictionary();
  TypeDictionary(TypeDictionary&&) noexcept;
  TypeDictionary& operator=(TypeDictionary&&) noexcept;

  /// Appends the #define blocks of every section in `used`, in its order.
  void writeTypeDefines(const UsedTypeSections& used, std::string* out);

  /// Reads the file now unless it was read already. writeTypeDefines reads
  /// it at its first call; the queries below require it read, change
  /// nothing, and so may run on several threads at once.
  void load() { profile(); }

  /// The section that supplies symbolic values of property `name`, or -1.
  int32_t propertySection(std::string_view name) const;
  /// True when "_BOOLEANS_" lists `name`.
  bool isBooleanProperty(std::string_view name) const;
  /// The symbolic name of `value` in `section` (from propertySection), or ""
  /// when there is none (or `section` is -1). The decoder writes it in place
  /// of integer `value` of the property; else "true"/"false" for 1/0 of a
  /// property isBooleanProperty finds. At most 2047 characters, living as long as this
  /// object.
  std::string_view symbolIn(int32_t section, int32_t value) const;
  /// The names writeTypeDefines can #define: the text after the "=" of
  /// every line of every section but "_SOUND_" and "_BOOLEANS_" (empty ones
  /// left out). The views live as long as this object.
  std::vector<std::string_view> definableNames() const;
  /// The element position written in decibels for arrays named
  /// `arrayName` (section "_SOUND_"), or -1 for none.
  int32_t soundIndex(std::string_view arrayName) const;

 private:
  const ProfileFile& profile();

  LazyProfile profile_;
  // The sections "_BOOLEANS_" and "_SOUND_" of profile_, found once.
  int32_t booleansSection_ = -1;
  int32_t soundSection_ = -1;
};

/// The full path of `fileName` in the running executable's directory, or ""
/// when that directory cannot be found.
std::string dictionaryPath(std::string_view fileName);

}  // namespace kolvex

#endif  // KOLVEX_DICTIONARIES_TYPE_DICTIONARY_H_
