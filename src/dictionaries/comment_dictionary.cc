#include "dictionaries/comment_dictionary.h"

#include "dictionaries/profile_file.h"

namespace kolvex {

namespace {
// A comment is what the profile call writes into the tool's 2048-byte
// buffer: at most 2047 characters.
constexpr size_t kCommentBuffer = 2048;
}  // namespace

CommentDictionary::CommentDictionary(std::string path)
    : profile_(LazyProfile::atPath(std::move(path))) {}

CommentDictionary CommentDictionary::fromText(std::string text) {
  CommentDictionary dictionary("");
  dictionary.profile_ = LazyProfile::ofText(std::move(text));
  return dictionary;
}

CommentDictionary::~CommentDictionary() = default;
CommentDictionary::CommentDictionary(CommentDictionary&&) noexcept = default;
CommentDictionary& CommentDictionary::operator=(CommentDictionary&&) noexcept = default;

const ProfileFile& CommentDictionary::profile() { return profile_.get(); }

int32_t CommentDictionary::sectionNumber(std::string_view section) const {
  return profile_.loadedProfile()->findSection(section);
}

std::string_view CommentDictionary::commentIn(int32_t section, std::string_view key) const {
  if (section < 0) return "";
  std::optional<std::string_view> text =
      profile_.loadedProfile()->readStringIn(section, key, kCommentBuffer);
  return text ? *text : std::string_view();
}

KeyFilter CommentDictionary::keyFilter(int32_t section) const {
  return profile_.loadedProfile()->keyFilter(section);
}

}  // namespace kolvex
