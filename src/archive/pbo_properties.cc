/*
 * Converts between a property list and the text of two files. formatProperties drops what would
 * not survive as one line, while readPropertyFiles builds the list from the lines first and lets
 * the prefix text settle the prefix afterwards. A text that is absent skips its step, which
 * differs from one that is present but empty.
 */
#include "archive/pbo_properties.h"

namespace kolvex {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(kBlanks);
  return text.substr(start, end - start + 1);
}

}  // namespace

bool fitsPropertyLine(std::string_view key, std::string_view value) {
  return !key.empty() && key.find_first_of("=\r\n") == std::string_view::npos &&
         value.find_first_of("\r\n") == std::string_view::npos;
}

std::string formatProperties(const PboPropertyList& properties) {
  std::string text;
  for (const auto& [key, value] : properties) {
    if (!fitsPropertyLine(key, value)) continue;
    text.append(key).append("=").append(value).append("\n");
  }
  return text;
}

PboPropertyList readPropertyFiles(const std::optional<std::string>& propertiesText,
                                  const std::optional<std::string>& prefixText) {
  PboPropertyList properties;
  if (propertiesText) {
    std::string_view text = *propertiesText;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A last line without LF counts too; npos + 1 would wrap to 0 and keep the loop on the same
      // text forever.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t equals = line.find('=');
      // A 0 byte would end the text early inside the PBO's header.
      if (line.empty() || equals == 0 || line.find('\0') != std::string_view::npos) continue;
      if (equals == std::string_view::npos) {
        properties.emplace_back(std::string(line), "");
      } else {
        // Later "=" signs stay in the value: "a=b=c" gives key "a" and value "b=c".
        properties.emplace_back(std::string(line.substr(0, equals)),
                                std::string(line.substr(equals + 1)));
      }
    }
  }
  if (prefixText) {
    std::string_view first = *prefixText;
    // The length 3 puts the 0 byte into the set; without it the literal would end there.
    first = trimmed(first.substr(0, first.find_first_of(std::string_view("\r\n\0", 3))));
    bool found = false;
    // Just the first prefix line is changed, the one PboArchive::property would find; an empty
    // prefix text empties its value.
    for (auto& [key, value] : properties) {
      if (key != "prefix") continue;
      // The same prefix but for blanks keeps its exact bytes.
      if (trimmed(value) != first) value = std::string(first);
      found = true;
      break;
    }
    if (!found && !first.empty()) properties.insert(properties.begin(), {"prefix", std::string(first)});
  }
  return properties;
}

}  // namespace kolvex
