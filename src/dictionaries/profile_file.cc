#include "dictionaries/profile_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "dictionaries/cp1252.h"
#include "dictionaries/profile_index.h"
#include "platform/platform.h"
#include "platform/words.h"

namespace kolvex {

namespace {

using profile_index::foldedEqual;
using profile_index::foldedHash;
using profile_index::IndexTables;
using profile_index::isBlank;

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

// The end of the line that starts at `pos`: its first LF or CR, or the end
// of `text`. Looks at eight bytes at a time (a dictionary's lines are short,
// and a byte loop costs a compare and a branch each); `*hasNul` tells
// whether a NUL comes before the end, so that the cuts at a NUL are made only
// on the rare lines that need them.
size_t findLineEnd(std::string_view text, size_t pos, bool* hasNul) {
  constexpr uint64_t kLf = words::kOnes * '\n';
  constexpr uint64_t kCr = words::kOnes * '\r';
  const char* data = text.data();
  const size_t size = text.size();
  *hasNul = false;
  while (pos + 8 <= size) {
    uint64_t word = words::load64(data + pos);
    uint64_t marks =
        words::zeroBytes(word ^ kLf) | words::zeroBytes(word ^ kCr) | words::zeroBytes(word);
    if (marks == 0) {
      pos += 8;
      continue;
    }
    // The lowest mark of each kind is a true one, so the lowest of all is.
    pos += words::firstMarked(marks);
    if (data[pos] != '\0') return pos;
    break;  // a NUL: the rest of the line a byte at a time
  }
  for (; pos < size; ++pos) {
    if (data[pos] == '\n' || data[pos] == '\r') return pos;
    if (data[pos] == '\0') *hasNul = true;
  }
  return size;
}

// The hash of a query name as the calls take it: cut at its first NUL and
// trimmed (`*name` is changed to match).
uint64_t queryHash(std::string_view* name) {
  uint64_t hash = foldedHash(name);
  if (!name->empty() && (isBlank(static_cast<unsigned char>(name->front())) ||
                         isBlank(static_cast<unsigned char>(name->back())))) {
    *name = trim(*name);
    hash = foldedHash(name);
  }
  return hash;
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
    uint32_t firstEntry = 0;
    uint32_t endEntry = 0;
    IndexTables::Table keys;  // the first key of each name; only in the
                              // first section of a name
  };

  // Every name and value is a view into `text`, which never moves: Data
  // lives on the heap and only its pointer changes hands. The text is the
  // file's own bytes, or what they give converted from Unicode.
  std::vector<uint8_t> bytes;
  std::string converted;
  std::string_view text;
  std::vector<Section> sections;
  std::vector<Entry> entries;  // section by section, in file order
  IndexTables tables;
  IndexTables::Table sectionIndex;  // the first section of each name

  // The number of the section that queries of `name` search, or -1.
  int32_t findSection(std::string_view name) const {
    uint64_t hash = queryHash(&name);
    return static_cast<int32_t>(tables.find(sectionIndex, hash, [&](uint32_t index) {
      return foldedEqual(sections[index].name, name);
    }));
  }

  const Entry* findEntry(int32_t section, std::string_view key) const {
    if (section < 0) return nullptr;
    const Section& found = sections[static_cast<size_t>(section)];
    uint64_t hash = queryHash(&key);
    int64_t entry = tables.find(
        found.keys, hash, [&](uint32_t index) { return foldedEqual(entries[index].name, key); });
    return entry < 0 ? nullptr : &entries[static_cast<size_t>(entry)];
  }

  void read();
  void buildIndex();
};

void ProfileFile::Data::read() {
  std::string_view all(text);
  // Room for a line each at once: a large dictionary's entries would
  // otherwise be copied over and over as the vector grows. Only up to a
  // million: a file of empty lines holds no entries at all, and must not
  // ask for memory by the gigabyte.
  constexpr size_t kMostReserved = size_t{1} << 20;
  entries.reserve(
      std::min(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1, kMostReserved));
  // Lines before the first header belong to a section named "".
  sections.emplace_back();
  size_t pos = 0;
  while (pos < all.size()) {
    size_t lineStart = pos;
    bool hasNul;
    pos = findLineEnd(all, pos, &hasNul);
    auto cut = [hasNul](std::string_view part) { return hasNul ? cutAtNul(part) : part; };
    std::string_view line = trim(all.substr(lineStart, pos - lineStart));
    while (pos < all.size() && (all[pos] == '\n' || all[pos] == '\r')) ++pos;
    if (line.empty()) continue;

    if (line.front() == '[') {
      size_t close = line.rfind(']');
      if (close != std::string_view::npos && close > 0) {
        sections.back().endEntry = static_cast<uint32_t>(entries.size());
        Section section;
        section.name = cut(trim(line.substr(1, close - 1)));
        section.firstEntry = section.endEntry = static_cast<uint32_t>(entries.size());
        sections.push_back(std::move(section));
        continue;
      }
      // A "[" without "]" is no header: an ordinary line of the section
      // before it.
    }

    size_t eq = line.find('=');
    std::string_view rawName = trim(line.substr(0, eq));
    Entry entry;
    if (eq != std::string_view::npos) {
      entry.hasValue = true;
      entry.value = cut(trim(line.substr(eq + 1)));
    }
    entry.name = cut(rawName);
    // The profile functions fold a run of lines with an empty key into the
    // first of them.
    if (rawName.empty() && entries.size() > sections.back().firstEntry &&
        entries.back().name.empty()) {
      continue;
    }
    entries.push_back(entry);
  }
  sections.back().endEntry = static_cast<uint32_t>(entries.size());
  buildIndex();
}

void ProfileFile::Data::buildIndex() {
  size_t slots = IndexTables::slotsFor(sections.size());
  for (const Section& section : sections)
    slots += IndexTables::slotsFor(section.endEntry - section.firstEntry);
  tables.reserve(slots);
  sectionIndex = tables.add(sections.size());
  for (uint32_t s = 0; s < sections.size(); ++s) {
    Section& section = sections[s];
    // Only the first section of a name is ever searched, and within it the
    // first key of a name.
    if (findSection(section.name) >= 0) continue;
    std::string_view sectionName = section.name;
    tables.insert(sectionIndex, foldedHash(&sectionName), s);
    section.keys = tables.add(section.endEntry - section.firstEntry);
    for (uint32_t e = section.firstEntry; e < section.endEntry; ++e) {
      std::string_view name = entries[e].name;
      uint64_t hash = foldedHash(&name);
      bool seen = tables.find(section.keys, hash, [&](uint32_t index) {
        return foldedEqual(entries[index].name, name);
      }) >= 0;
      if (!seen) tables.insert(section.keys, hash, e);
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
  return fromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

ProfileFile ProfileFile::load(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::readWholeFile(path, &bytes)) return ProfileFile();
  return fromBytes(std::move(bytes));
}

ProfileFile ProfileFile::fromBytes(std::vector<uint8_t> bytes) {
  ProfileFile file;
  Data* data = file.data_ = new Data;
  std::string_view read(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (startsWithByteOrderMark(read)) {
    data->converted = toCp1252(read);
    data->text = data->converted;
  } else {
    // Kept as read: a copy would cost as much again in fresh memory.
    data->bytes = std::move(bytes);
    data->text =
        std::string_view(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
  }
  data->read();
  return file;
}

std::optional<std::string_view> ProfileFile::getString(std::string_view section,
                                                       std::string_view key) const {
  return readString(section, key, SIZE_MAX);
}

std::optional<std::string_view> ProfileFile::readString(std::string_view section,
                                                        std::string_view key,
                                                        size_t bufferSize) const {
  return readStringIn(findSection(section), key, bufferSize);
}

int32_t ProfileFile::findSection(std::string_view section) const {
  return data_ ? data_->findSection(section) : -1;
}

std::optional<std::string_view> ProfileFile::readStringIn(int32_t section, std::string_view key,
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
  return getIntIn(findSection(section), key, defaultValue);
}

int32_t ProfileFile::getIntIn(int32_t section, std::string_view key, int32_t defaultValue) const {
  // The call reads the value as a string into a 30-character buffer first;
  // an empty value gives the default although the key exists.
  constexpr size_t kIntBuffer = 30;
  std::optional<std::string_view> text = readStringIn(section, key, kIntBuffer);
  if (!text || text->empty()) return defaultValue;
  return static_cast<int32_t>(profileTextToInt(*text));
}

std::vector<std::string_view> ProfileFile::listedValues(std::span<const int32_t> except) const {
  std::vector<std::string_view> values;
  if (!data_) return values;
  for (size_t s = 0; s < data_->sections.size(); ++s) {
    const Data::Section& section = data_->sections[s];
    int32_t number = static_cast<int32_t>(s);
    // The lines before the first header, and a later section of a name
    // that an earlier one has, are never listed.
    if (section.name.empty() || data_->findSection(section.name) != number) continue;
    if (std::find(except.begin(), except.end(), number) != except.end()) continue;
    for (uint32_t e = section.firstEntry; e < section.endEntry; ++e) {
      const Data::Entry& entry = data_->entries[e];
      if (!entry.hasValue || (!entry.name.empty() && entry.name.front() == ';')) continue;
      values.push_back(entry.value);
    }
  }
  return values;
}

std::optional<std::vector<std::string>> ProfileFile::getSection(std::string_view section) const {
  // Unlike the other calls, the section listing does not trim its query; as
  // the names in the file are trimmed, a query with blanks around it finds
  // nothing.
  std::string_view query = cutAtNul(section);
  if (!query.empty() && (isBlank(static_cast<unsigned char>(query.front())) ||
                         isBlank(static_cast<unsigned char>(query.back())))) {
    return std::nullopt;
  }
  int32_t found = findSection(query);
  if (found < 0) return std::nullopt;
  // Made when asked for: the tool lists only the sections a decode used,
  // and a dictionary of thousands of sections would otherwise copy every
  // line of them at each start.
  const Data::Section& listed = data_->sections[static_cast<size_t>(found)];
  std::vector<std::string> lines;
  for (uint32_t e = listed.firstEntry; e < listed.endEntry; ++e) {
    const Data::Entry& entry = data_->entries[e];
    // The listing leaves out ";" lines and lines that are empty once cut at
    // a NUL.
    if (entry.name.empty() && !entry.hasValue) continue;
    if (!entry.name.empty() && entry.name.front() == ';') continue;
    std::string& line = lines.emplace_back(entry.name);
    if (entry.hasValue) {
      line.push_back('=');
      line.append(entry.value);
    }
  }
  return lines;
}

KeyFilter ProfileFile::keyFilter(int32_t section) const {
  KeyFilter filter;
  if (!data_ || section < 0) return filter;
  filter.bits_.assign(KeyFilter::kBits / 64, 0);
  const Data::Section& found = data_->sections[static_cast<size_t>(section)];
  // Every key of the section, as trimmed and cut in the file: a query finds
  // one only when its own trimmed text matches it, so they agree in length
  // and, folded, in every byte. An empty key is never asked for through
  // the filter.
  for (uint32_t e = found.firstEntry; e < found.endEntry; ++e) {
    std::string_view name = data_->entries[e].name;
    if (!name.empty()) filter.add(name);
  }
  return filter;
}

LazyProfile LazyProfile::atPath(std::string path) {
  LazyProfile lazy;
  lazy.source_ = std::move(path);
  return lazy;
}

LazyProfile LazyProfile::ofText(std::string text) {
  LazyProfile lazy;
  lazy.source_ = std::move(text);
  lazy.isText_ = true;
  return lazy;
}

const ProfileFile& LazyProfile::get() {
  if (!profile_) {
    profile_ = std::make_unique<ProfileFile>(isText_ ? ProfileFile::parse(source_)
                                                     : ProfileFile::load(source_));
  }
  return *profile_;
}

}  // namespace kolvex
