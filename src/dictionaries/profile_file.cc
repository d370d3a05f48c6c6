#include "dictionaries/profile_file.h"

#include <unordered_map>
#include <utility>

#include "platform/platform.h"

namespace kolvex {

namespace {

// The characters the profile functions trim: the C white-space set, Ctrl-Z
// (an old end-of-file mark that editors leave behind) and the no-break space
// of Windows-1252, which the Windows character tables class as a blank.
constexpr bool isBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1a || c == 0xa0;
}

constexpr unsigned char foldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The calls take zero-terminated texts, so a name or value ends at its first
// NUL, in the file and in a query alike.
std::string_view cutAtNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::string_view queryName(std::string_view name) { return trim(cutAtNul(name)); }

// Hash and equality of names that ignore the case of ASCII letters only: the
// profile functions fold A-Z and nothing else (0xC9 and 0xE9 stay apart).
struct FoldedHash {
  size_t operator()(std::string_view name) const {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name) {
      hash ^= foldAscii(static_cast<unsigned char>(c));
      hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
  }
};

struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (foldAscii(static_cast<unsigned char>(a[i])) !=
          foldAscii(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  }
};

using NameIndex = std::unordered_map<std::string_view, uint32_t, FoldedHash, FoldedEqual>;

// --- Conversion of Unicode files to Windows-1252 -------------------------

// Code points of bytes 0x80-0x9F in Windows-1252. The five bytes the code
// page leaves undefined map to the C1 control of the same number, as the
// Windows tables do, so that they survive a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendCp1252(char32_t codePoint, std::string* out) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    out->push_back(static_cast<char>(codePoint));
    return;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == codePoint) {
      out->push_back(static_cast<char>(0x80 + i));
      return;
    }
  }
  // The A functions hand out the system's default character for what the
  // code page cannot show; one per UTF-16 unit, as the conversion counts.
  out->push_back('?');
  if (codePoint > 0xFFFF) out->push_back('?');
}

std::string utf8ToCp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    int length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    }
    int taken = 1;
    bool valid = length > 0;
    while (valid && taken < length) {
      if (i + taken >= in.size()) {
        valid = false;
        break;
      }
      unsigned char next = static_cast<unsigned char>(in[i + taken]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
      ++taken;
    }
    if (valid && (codePoint < minimum || codePoint > 0x10FFFF ||
                  (codePoint >= 0xD800 && codePoint <= 0xDFFF))) {
      valid = false;
    }
    // An ill-formed sequence becomes one replacement character, which the
    // code page shows as "?"; decoding goes on after the bytes it used.
    appendCp1252(valid ? codePoint : U'?', &out);
    i += taken;
  }
  return out;
}

std::string utf16ToCp1252(std::string_view in, bool bigEndian) {
  std::string out;
  out.reserve(in.size() / 2);
  auto unitAt = [&](size_t i) -> char16_t {
    unsigned char a = static_cast<unsigned char>(in[i]);
    unsigned char b = static_cast<unsigned char>(in[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  // A trailing odd byte is no character and is dropped.
  for (size_t i = 0; i + 1 < in.size(); i += 2) appendCp1252(unitAt(i), &out);
  return out;
}

// Only a byte-order mark makes a file Unicode; everything else is read as
// Windows-1252 bytes, unchanged.
std::string toCp1252(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8ToCp1252(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return utf16ToCp1252(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return utf16ToCp1252(bytes.substr(2), true);
  return std::string(bytes);
}

}  // namespace

struct ProfileFile::Data {
  struct Entry {
    std::string_view name;
    std::string_view value;  // trimmed, quotes kept
    bool hasValue = false;
  };
  struct Section {
    std::string_view name;
    std::vector<Entry> entries;
    NameIndex keys;  // first entry of each name
    std::vector<std::string> lines;
  };

  // Every name and value is a view into `text`, which never moves: Data
  // lives on the heap and only its pointer changes hands.
  std::string text;
  std::vector<Section> sections;
  NameIndex sectionIndex;  // first section of each name

  const Section* findSection(std::string_view name) const {
    auto it = sectionIndex.find(queryName(name));
    return it == sectionIndex.end() ? nullptr : &sections[it->second];
  }

  const Entry* findEntry(std::string_view section, std::string_view key) const {
    const Section* found = findSection(section);
    if (!found) return nullptr;
    auto it = found->keys.find(queryName(key));
    return it == found->keys.end() ? nullptr : &found->entries[it->second];
  }

  void read();
};

void ProfileFile::Data::read() {
  std::string_view all(text);
  // Lines before the first header belong to a section named "".
  sections.emplace_back();
  size_t pos = 0;
  while (pos < all.size()) {
    size_t lineStart = pos;
    while (pos < all.size() && all[pos] != '\n' && all[pos] != '\r') ++pos;
    std::string_view line = trim(all.substr(lineStart, pos - lineStart));
    while (pos < all.size() && (all[pos] == '\n' || all[pos] == '\r')) ++pos;
    if (line.empty()) continue;

    if (line.front() == '[') {
      size_t close = line.rfind(']');
      if (close != std::string_view::npos && close > 0) {
        Section section;
        section.name = cutAtNul(trim(line.substr(1, close - 1)));
        sections.push_back(std::move(section));
        continue;
      }
      // A "[" without "]" is no header: an ordinary line of the section
      // before it.
    }

    Section& section = sections.back();
    size_t eq = line.find('=');
    std::string_view rawName = trim(line.substr(0, eq));
    Entry entry;
    if (eq != std::string_view::npos) {
      entry.hasValue = true;
      entry.value = cutAtNul(trim(line.substr(eq + 1)));
    }
    entry.name = cutAtNul(rawName);
    // The profile functions fold a run of lines with an empty key into the
    // first of them.
    if (rawName.empty() && !section.entries.empty() && section.entries.back().name.empty()) {
      continue;
    }
    section.entries.push_back(entry);
  }

  for (uint32_t s = 0; s < sections.size(); ++s) {
    Section& section = sections[s];
    sectionIndex.emplace(section.name, s);
    section.keys.reserve(section.entries.size());
    for (uint32_t e = 0; e < section.entries.size(); ++e) {
      const Entry& entry = section.entries[e];
      section.keys.emplace(entry.name, e);
      // Section listings leave out ";" lines and lines that are empty once
      // cut at a NUL.
      if (entry.name.empty() && !entry.hasValue) continue;
      if (!entry.name.empty() && entry.name.front() == ';') continue;
      std::string listed(entry.name);
      if (entry.hasValue) {
        listed.push_back('=');
        listed.append(entry.value);
      }
      section.lines.push_back(std::move(listed));
    }
  }
}

ProfileFile::ProfileFile() : data_(nullptr) {}
ProfileFile::~ProfileFile() { delete data_; }
ProfileFile::ProfileFile(ProfileFile&& other) noexcept : data_(other.data_) {
  other.data_ = nullptr;
}
ProfileFile& ProfileFile::operator=(ProfileFile&& other) noexcept {
  std::swap(data_, other.data_);
  return *this;
}

ProfileFile ProfileFile::parse(std::string_view bytes) {
  ProfileFile file;
  file.data_ = new Data;
  file.data_->text = toCp1252(bytes);
  file.data_->read();
  return file;
}

ProfileFile ProfileFile::load(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::readWholeFile(path, &bytes)) return ProfileFile();
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string_view> ProfileFile::getString(std::string_view section,
                                                       std::string_view key) const {
  return readString(section, key, SIZE_MAX);
}

std::optional<std::string_view> ProfileFile::readString(std::string_view section,
                                                        std::string_view key,
                                                        size_t bufferSize) const {
  if (!data_) return std::nullopt;
  const Data::Entry* entry = data_->findEntry(section, key);
  // The first key of the name wins even when its line has no "=", and then
  // the query finds nothing.
  if (!entry || !entry->hasValue) return std::nullopt;
  return profileCopyEntry(entry->value, bufferSize);
}

std::string_view profileCopyEntry(std::string_view value, size_t bufferSize) {
  size_t room = bufferSize - 1;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    // The call copies the text after the opening quote, cut to the buffer,
    // and then drops the last character copied when the buffer held the
    // whole rest: that is the closing quote, or one character short of it.
    std::string_view rest = value.substr(1);
    std::string_view copied = rest.substr(0, room);
    if (bufferSize >= rest.size() && !copied.empty()) copied.remove_suffix(1);
    return copied;
  }
  return value.substr(0, room);
}

uint32_t profileTextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  if (i + 1 < text.size() && text[i] == '0') {
    // Only lower-case prefixes count; "0X1f" reads as 0.
    switch (text[i + 1]) {
      case 'x':
        base = 16;
        break;
      case 'o':
        base = 8;
        break;
      case 'b':
        base = 2;
        break;
      default:
        break;
    }
    if (base != 10) i += 2;
  }
  uint32_t total = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    total = total * base + digit;  // wraps modulo 2^32, as the call does
  }
  return negative ? 0u - total : total;
}

int32_t ProfileFile::getInt(std::string_view section, std::string_view key,
                            int32_t defaultValue) const {
  // The call reads the value as a string into a 30-character buffer first;
  // an empty value gives the default although the key exists.
  constexpr size_t kIntBuffer = 30;
  std::optional<std::string_view> text = readString(section, key, kIntBuffer);
  if (!text || text->empty()) return defaultValue;
  return static_cast<int32_t>(profileTextToInt(*text));
}

const std::vector<std::string>* ProfileFile::getSection(std::string_view section) const {
  if (!data_) return nullptr;
  const Data::Section* found = data_->findSection(section);
  return found ? &found->lines : nullptr;
}

size_t ProfileFile::sectionCount() const { return data_ ? data_->sections.size() : 0; }

}  // namespace kolvex
