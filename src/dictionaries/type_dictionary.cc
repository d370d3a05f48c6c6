#include "dictionaries/type_dictionary.h"

#include <charconv>

#include "dictionaries/profile_file.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// Looked-up texts are what the profile call writes into the tool's 2048-byte
// buffer: at most 2047 characters.
constexpr size_t kLookupBuffer = 2048;

constexpr std::string_view kSoundSection = "_SOUND_";

}  // namespace

void UsedTypeSections::add(std::string_view section) {
  // Every symbolic value registers its section, so the check for a section
  // already recorded runs once per integer written: it reuses one probe
  // string instead of allocating a new one each time.
  if (!entries_.empty() && entries_.back() == section) return;
  thread_local std::string probe;
  probe.assign(section);
  if (seen_.count(probe) != 0) return;
  seen_.insert(probe);
  entries_.push_back(probe);
}

void UsedTypeSections::clear() {
  entries_.clear();
  seen_.clear();
}

TypeDictionary::TypeDictionary(std::string path) : profile_(LazyProfile::atPath(std::move(path))) {}

TypeDictionary TypeDictionary::fromText(std::string text) {
  TypeDictionary dictionary("");
  dictionary.profile_ = LazyProfile::ofText(std::move(text));
  return dictionary;
}

TypeDictionary::~TypeDictionary() = default;
TypeDictionary::TypeDictionary(TypeDictionary&&) noexcept = default;
TypeDictionary& TypeDictionary::operator=(TypeDictionary&&) noexcept = default;

const ProfileFile& TypeDictionary::profile() {
  bool first = !profile_.loaded();
  const ProfileFile& file = profile_.get();
  if (first) {
    booleansSection_ = file.findSection(kBooleansSection);
    soundSection_ = file.findSection(kSoundSection);
  }
  return file;
}

int32_t TypeDictionary::propertySection(std::string_view name) const {
  return profile_.loadedProfile()->findSection(name);
}

bool TypeDictionary::isBooleanProperty(std::string_view name) const {
  return profile_.loadedProfile()->getIntIn(booleansSection_, name, -1) != -1;
}

std::string_view TypeDictionary::symbolIn(int32_t section, int32_t value) const {
  if (section < 0) return "";
  char key[16];
  auto [end, ec] = std::to_chars(key, key + sizeof key, value);
  (void)ec;
  std::optional<std::string_view> text = profile_.loadedProfile()->readStringIn(
      section, std::string_view(key, end - key), kLookupBuffer);
  return text ? *text : std::string_view();
}

int32_t TypeDictionary::soundIndex(std::string_view arrayName) const {
  return profile_.loadedProfile()->getIntIn(soundSection_, arrayName, -1);
}

std::vector<std::string_view> TypeDictionary::definableNames() const {
  const int32_t except[] = {booleansSection_, soundSection_};
  std::vector<std::string_view> names = profile_.loadedProfile()->listedValues(except);
  std::erase(names, std::string_view());
  return names;
}

void TypeDictionary::writeTypeDefines(const UsedTypeSections& used, std::string* out) {
  const ProfileFile& file = profile();
  for (const std::string& section : used.entries()) {
    if (section == kBooleansSection) {
      out->append("#define true\t1\n#define false\t0\n\n");
      continue;
    }
    if (std::optional<std::vector<std::string>> lines = file.getSection(section)) {
      for (const std::string& line : *lines) {
        size_t eq = line.find('=');
        // A line without "=" would give a define without a name, which no
        // preprocessor accepts: it is left out.
        if (eq == std::string::npos) continue;
        out->append("#define ");
        out->append(line, eq + 1, std::string::npos);
        out->append("\t\t");
        out->append(line, 0, eq);
        out->push_back('\n');
      }
    }
    out->push_back('\n');
  }
}

std::string dictionaryPath(std::string_view fileName) {
  std::string path = platform::executablePath();
  // Without the executable's path there is no directory to look in: an
  // empty path reads as an absent dictionary, never as a file in "/".
  if (path.empty()) return "";
  // The first character is never taken for a separator.
  size_t cutAt = 0;
  for (size_t i = path.size(); i > 1; --i) {
    if (path[i - 1] == '/' || path[i - 1] == '\\') {
      cutAt = i - 1;
      break;
    }
  }
  path.resize(cutAt);
  path.push_back(platform::kPathSeparator);
  path.append(fileName);
  return path;
}

}  // namespace kolvex
