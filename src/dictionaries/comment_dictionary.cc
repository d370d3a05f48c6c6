#include "dictionaries/comment_dictionary.h"

#include "dictionaries/profile_file.h"

namespace kolvex {

namespace {
// A comment is what the profile call writes into the tool's 2048-byte
// buffer: at most 2047 characters.
constexpr size_t kCommentBuffer = 2048;
}  // namespace

CommentDictionary::CommentDictionary(std::string path) : path_(std::move(path)) {}

CommentDictionary CommentDictionary::fromText(std::string text) {
  CommentDictionary dictionary("");
  dictionary.text_ = std::move(text);
  dictionary.fromText_ = true;
  return dictionary;
}

CommentDictionary::~CommentDictionary() = default;
CommentDictionary::CommentDictionary(CommentDictionary&&) noexcept = default;
CommentDictionary& CommentDictionary::operator=(CommentDictionary&&) noexcept = default;

const ProfileFile& CommentDictionary::profile() {
  if (!profile_) {
    profile_ = std::make_unique<ProfileFile>(fromText_ ? ProfileFile::parse(text_)
                                                       : ProfileFile::load(path_));
  }
  return *profile_;
}

std::string_view CommentDictionary::lookupComment(std::string_view key, std::string_view section) {
  std::optional<std::string_view> text = profile().readString(section, key, kCommentBuffer);
  return text ? *text : std::string_view();
}

}  // namespace kolvex
