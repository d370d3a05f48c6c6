#include "tools/profile_api.h"

#include <vector>

namespace kolvex::profile_api {

Answer getPrivateProfileString(const ProfileFile& file, std::string_view section,
                               std::string_view key, std::string_view defaultValue,
                               uint32_t bufferSize) {
  Answer answer;
  if (bufferSize == 0) return answer;
  std::optional<std::string_view> value = file.readString(section, key, bufferSize);
  std::string_view text;
  if (value) {
    text = *value;
  } else {
    // Trailing spaces (spaces only, and never the first character) are cut
    // from the default; its quotes go too, unless the file could not be read,
    // when the default is copied as it is.
    size_t size = defaultValue.size();
    while (size > 1 && defaultValue[size - 1] == ' ') --size;
    std::string_view trimmed = defaultValue.substr(0, size);
    text =
        file.loaded() ? profileCopyEntry(trimmed, bufferSize) : trimmed.substr(0, bufferSize - 1);
  }
  answer.written.assign(text);
  answer.written.push_back('\0');
  answer.ret = static_cast<uint32_t>(text.size());
  return answer;
}

uint32_t getPrivateProfileInt(const ProfileFile& file, std::string_view section,
                              std::string_view key, int32_t defaultValue) {
  return static_cast<uint32_t>(file.getInt(section, key, defaultValue));
}

Answer getPrivateProfileSection(const ProfileFile& file, std::string_view section,
                                uint32_t bufferSize) {
  Answer answer;
  std::optional<std::vector<std::string>> lines = file.getSection(section);

  // The A call lists the section into a wide buffer of twice the size, one
  // character per byte for Windows-1252, then converts what it got into the
  // caller's buffer.
  const size_t wideSize = size_t{bufferSize} * 2;
  std::string wide(wideSize, '\0');
  size_t retWide = 0;
  if (lines) {
    size_t left = wideSize;
    size_t pos = 0;
    auto copy = [&](std::string_view text) {
      // lstrcpyn into the space left but one: at most left - 2 characters.
      std::string_view part = text.substr(0, left - 2);
      wide.replace(pos, part.size(), part);
      wide[pos + part.size()] = '\0';
      pos += part.size() + 1;
      left -= part.size() + 1;
    };
    for (const std::string& line : *lines) {
      if (left <= 2) break;
      size_t eq = line.find('=');
      copy(std::string_view(line).substr(0, eq));
      if (left < 2) break;
      if (eq != std::string::npos) {
        wide[pos - 1] = '=';
        copy(std::string_view(line).substr(eq + 1));
      }
    }
    wide[pos] = '\0';
    if (left <= 1) {
      wide[pos - 1] = '\0';
      retWide = wideSize - 2;
    } else {
      retWide = wideSize - left;
    }
  }

  if (retWide == 0) {
    answer.written.assign(bufferSize >= 2 ? 2 : 1, '\0');
    return answer;
  }
  // A full wide buffer counts one more character, so that its conversion
  // overflows too.
  if (retWide == wideSize - 2) ++retWide;
  size_t count = retWide + 1;
  if (count >= bufferSize) {
    // The conversion fails or fills the buffer: the call keeps what was
    // written and ends it with two NULs.
    answer.written = wide.substr(0, bufferSize);
    answer.written[bufferSize - 1] = '\0';
    if (bufferSize >= 2) answer.written[bufferSize - 2] = '\0';
    answer.ret = bufferSize >= 2 ? bufferSize - 2 : 0;
    return answer;
  }
  answer.written = wide.substr(0, count);
  answer.ret = static_cast<uint32_t>(count - 1);
  return answer;
}

}  // namespace kolvex::profile_api
