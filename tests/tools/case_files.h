// Reading the case files of ../shared/profile-cases (tab-separated rows
// of escaped texts) and showing bytes in reports. Header-only: the Windows
// check under Wine builds it without the other test tools.
#ifndef KOLVEX_TESTS_TOOLS_CASE_FILES_H_
#define KOLVEX_TESTS_TOOLS_CASE_FILES_H_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::test {

// Undoes the escapes of the case files: \\ \" \t \r \n \0 and \xHH.
inline std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case '0':
        out.push_back('\0');
        break;
      case 'x':
        out.push_back(static_cast<char>(
            std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
        i += 2;
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

// Bytes as C-like text, for the report of a difference.
inline std::string escape(std::string_view bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else if (c == 0) {
      out += "\\0";
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

/// The tab-separated fields of `line`; a trailing tab ends an empty field.
inline std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

/// The non-empty lines of the file at `path`, without CR before the LF.
inline std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace kolvex::test

#endif  // KOLVEX_TESTS_TOOLS_CASE_FILES_H_
