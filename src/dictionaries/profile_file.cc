#include "dictionaries/profile_file.h"

#include <bit>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace kolvex {

namespace {

// The characters the profile functions trim: space, tab, LF, VT, FF, CR and
// Ctrl-Z (an old end-of-file mark that editors leave behind). The no-break
// space 0xA0 and the other control characters stay.
constexpr bool isBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1a;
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

// Names match ignoring the case of ASCII letters only: the profile
// functions fold A-Z and nothing else (0xC9 and 0xE9 stay apart). Lookups run
// for every value the decoder writes, so the folding works on eight bytes at
// a time.
// The first min(size, 8) bytes at `bytes` as one word, the rest zero. Short
// tails are put together from fixed-size loads, which the compiler keeps in
// registers (a copy of variable length goes through memory and stalls).
uint64_t loadWord(const char* bytes, size_t size) {
  uint64_t word = 0;
  if constexpr (std::endian::native != std::endian::little) {
    // Byte i goes to bits 8i..8i+7 whatever the machine's order.
    for (size_t i = 0; i < size && i < 8; ++i) {
      word |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
  } else if (size >= 8) {
    std::memcpy(&word, bytes, 8);
  } else if (size >= 4) {
    // Two overlapping four-byte loads; the overlap holds the same bytes.
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + size - 4, 4);
    word = head | (uint64_t{tail} << ((size - 4) * 8));
  } else {
    for (size_t i = 0; i < size; ++i) {
      word |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
  }
  return word;
}

// Adds 0x20 to every byte of `word` that is an ASCII capital. Per byte, the
// low seven bits plus 0x3F carry into the top bit from 'A' up, plus 0x25
// from past 'Z'; neither sum leaves its byte.
uint64_t foldWord(uint64_t word) {
  constexpr uint64_t kTop = 0x8080808080808080ull;
  uint64_t low = word & ~kTop;
  uint64_t fromA = low + 0x3F3F3F3F3F3F3F3Full;
  uint64_t pastZ = low + 0x2525252525252525ull;
  uint64_t capitals = fromA & ~pastZ & ~word & kTop;
  return word | (capitals >> 2);
}

uint64_t mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

// The hash of `*name` cut at its first NUL, ignoring the case of ASCII
// letters; `*name` is cut as well. The NUL test rides on the words the hash
// loads anyway, so a query costs one pass over its bytes.
uint64_t foldedHash(std::string_view* name) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTop = 0x8080808080808080ull;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const size_t size = name->size();
  uint64_t h = 0;
  for (size_t i = 0; i < size; i += 8) {
    size_t count = size - i < 8 ? size - i : 8;
    uint64_t word = loadWord(name->data() + i, count);
    // Bytes past the end count as non-zero for the test.
    uint64_t padded = count == 8 ? word : word | (~uint64_t{0} << (8 * count));
    uint64_t zeros = (padded - kOnes) & ~padded & kTop;
    if (zeros != 0) {
      // The lowest flagged byte is the first NUL (flags above it may be
      // false, never below).
      size_t at = static_cast<size_t>(std::countr_zero(zeros)) / 8;
      *name = name->substr(0, i + at);
      if (at == 0) break;
      word &= ~uint64_t{0} >> (64 - 8 * at);
      h = (h ^ foldWord(word)) * kMultiplier;
      h ^= h >> 29;
      break;
    }
    h = (h ^ foldWord(word)) * kMultiplier;
    h ^= h >> 29;
  }
  return mix(h ^ (name->size() * 0xC2B2AE3D27D4EB4Full));
}

bool foldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i += 8) {
    if (foldWord(loadWord(a.data() + i, a.size() - i)) !=
        foldWord(loadWord(b.data() + i, b.size() - i)))
      return false;
  }
  return true;
}

// An open-addressing table of indices: each slot holds the upper half of a
// hash and an index plus one (0 marks a free slot). The caller checks the
// candidates the probe yields.
class IndexTable {
 public:
  void reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
  }

  void insert(uint64_t hash, uint32_t index) {
    size_t at = hash & mask_;
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = (hash & ~uint64_t{0xFFFFFFFF}) | (uint64_t{index} + 1);
  }

  // Calls `matches(index)` for the indices stored under `hash` until it
  // returns true; returns that index, or -1.
  template <typename Matches>
  int64_t find(uint64_t hash, Matches&& matches) const {
    if (slots_.empty()) return -1;
    const uint64_t tag = hash & ~uint64_t{0xFFFFFFFF};
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      uint64_t slot = slots_[at];
      if (slot == 0) return -1;
      if ((slot & ~uint64_t{0xFFFFFFFF}) == tag) {
        uint32_t index = static_cast<uint32_t>(slot & 0xFFFFFFFF) - 1;
        if (matches(index)) return index;
      }
    }
  }

 private:
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
};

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

// The slot hash of a key, from its folded hash, within section `section`.
uint64_t keyHash(int32_t section, uint64_t nameHash) {
  return mix(nameHash ^ ((static_cast<uint64_t>(section) + 1) * 0xC2B2AE3D27D4EB4Full));
}

// --- Conversion of Unicode files to Windows-1252 -------------------------

// Code points of bytes 0x80-0x9F in Windows-1252. The five bytes the code
// page leaves undefined map to the C1 control of the same number, as the
// Windows tables do, so that they survive a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Latin Extended-A, U+0100 to U+017F, as the Windows conversion writes it
// in Windows-1252: the letters the code page has (Œ, Š, Ÿ, Ž, ...) as
// themselves, the others as their base letter (Đ as Ð, the stroked letters
// without the stroke), "?" for the few without one (Ĳ, ĸ, Ŀ, ŉ, Ŋ, ſ).
// This is the range of the Central European letters a comment is likely to
// hold; outside it only the blanks below get a stand-in.
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDd\xD0"
    "dEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKk?LlLlLl??LlNnNnNn???"
    "OoOoOo\x8C\x9CRrRrRrSsSsSs\x8A\x9ATtTtTtUuUuUuUuUuUuWwYy\x9FZzZz\x8E\x9E?";
static_assert(sizeof kLatinExtendedA == 0x80 + 1);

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
  if (codePoint >= 0x100 && codePoint < 0x180) {
    out->push_back(kLatinExtendedA[codePoint - 0x100]);
    return;
  }
  // The typographic spaces and hyphens become the plain ones. The real call
  // trims before it converts and so keeps such a space at either end of a
  // name or value; converting first, this reader trims it there.
  if ((codePoint >= 0x2000 && codePoint <= 0x2006) || codePoint == 0x3000) {
    out->push_back(' ');
    return;
  }
  if (codePoint == 0x2010 || codePoint == 0x2011) {
    out->push_back('-');
    return;
  }
  // The A functions hand out the system's default character for what the
  // code page cannot show; one per UTF-16 unit, as the conversion counts.
  out->push_back('?');
  if (codePoint > 0xFFFF) out->push_back('?');
}

// UTF-8 decoded as the Windows conversion does it: a lead byte says how
// many continuation bytes follow; they are taken one by one while each is a
// continuation byte and the value so far can still be valid (not overlong,
// not a surrogate, not past U+10FFFF). A sequence that fails becomes one
// replacement character ("?" in Windows-1252) for the bytes taken so far, and
// decoding goes on with the next byte. A lead byte without room for its
// sequence before the end takes the rest of the text into one replacement.
std::string utf8ToCp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char lead = static_cast<unsigned char>(in[i++]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      continue;
    }
    size_t trailing = lead >= 0xC2 && lead <= 0xDF   ? 1
                      : lead >= 0xE0 && lead <= 0xEF ? 2
                      : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                     : 0;
    if (trailing == 0) {
      appendCp1252(U'\uFFFD', &out);
      continue;
    }
    if (trailing > in.size() - i) {
      // A sequence cut off by the end of the text takes what is left.
      appendCp1252(U'\uFFFD', &out);
      break;
    }
    char32_t value = lead & (0x7F >> (trailing + 1));
    // Takes one continuation byte into `value`; false when the next byte is
    // none.
    auto take = [&] {
      if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return false;
      value = (value << 6) | (static_cast<unsigned char>(in[i++]) & 0x3F);
      return true;
    };
    bool valid = true;
    // The value so far, checked after each byte: at least U+10000 and below
    // U+110000 after two bytes of four ...
    if (trailing == 3) valid = take() && value >= 0x10 && value < 0x110;
    // ... at least U+0800 and no surrogate after two bytes of three ...
    if (valid && trailing >= 2) {
      valid = take() && value >= 0x20 && !(value >= 0x360 && value < 0x380);
    }
    // ... and at least U+0080 when complete.
    if (valid) valid = take() && value >= 0x80;
    appendCp1252(valid ? value : U'\uFFFD', &out);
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
    uint32_t firstEntry = 0;
    uint32_t endEntry = 0;
    std::vector<std::string> lines;
  };

  // Every name and value is a view into `text`, which never moves: Data
  // lives on the heap and only its pointer changes hands.
  std::string text;
  std::vector<Section> sections;
  std::vector<Entry> entries;  // section by section, in file order
  IndexTable sectionIndex;     // the first section of each name
  IndexTable keyIndex;         // within those, the first key of each name

  // The number of the section that queries of `name` search, or -1.
  int32_t findSection(std::string_view name) const {
    uint64_t hash = queryHash(&name);
    return static_cast<int32_t>(sectionIndex.find(
        hash, [&](uint32_t index) { return foldedEqual(sections[index].name, name); }));
  }

  const Entry* findEntry(int32_t section, std::string_view key) const {
    if (section < 0) return nullptr;
    const Section& found = sections[static_cast<size_t>(section)];
    uint64_t hash = keyHash(section, queryHash(&key));
    int64_t entry = keyIndex.find(hash, [&](uint32_t index) {
      return index >= found.firstEntry && index < found.endEntry &&
             foldedEqual(entries[index].name, key);
    });
    return entry < 0 ? nullptr : &entries[static_cast<size_t>(entry)];
  }

  void read();
  void buildIndex();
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
        sections.back().endEntry = static_cast<uint32_t>(entries.size());
        Section section;
        section.name = cutAtNul(trim(line.substr(1, close - 1)));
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
      entry.value = cutAtNul(trim(line.substr(eq + 1)));
    }
    entry.name = cutAtNul(rawName);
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
  sectionIndex.reserve(sections.size());
  keyIndex.reserve(entries.size());
  for (uint32_t s = 0; s < sections.size(); ++s) {
    Section& section = sections[s];
    // Section listings leave out ";" lines and lines that are empty once
    // cut at a NUL.
    for (uint32_t e = section.firstEntry; e < section.endEntry; ++e) {
      const Entry& entry = entries[e];
      if (entry.name.empty() && !entry.hasValue) continue;
      if (!entry.name.empty() && entry.name.front() == ';') continue;
      std::string listed(entry.name);
      if (entry.hasValue) {
        listed.push_back('=');
        listed.append(entry.value);
      }
      section.lines.push_back(std::move(listed));
    }
    // Only the first section of a name is ever searched, and within it the
    // first key of a name.
    if (findSection(section.name) >= 0) continue;
    std::string_view sectionName = section.name;
    sectionIndex.insert(foldedHash(&sectionName), s);
    for (uint32_t e = section.firstEntry; e < section.endEntry; ++e) {
      std::string_view name = entries[e].name;
      uint64_t hash = keyHash(static_cast<int32_t>(s), foldedHash(&name));
      bool seen = keyIndex.find(hash, [&](uint32_t index) {
        return index >= section.firstEntry && index < section.endEntry &&
               foldedEqual(entries[index].name, name);
      }) >= 0;
      if (!seen) keyIndex.insert(hash, e);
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

const std::vector<std::string>* ProfileFile::getSection(std::string_view section) const {
  // Unlike the other calls, the section listing does not trim its query; as
  // the names in the file are trimmed, a query with blanks around it finds
  // nothing.
  std::string_view query = cutAtNul(section);
  if (!query.empty() && (isBlank(static_cast<unsigned char>(query.front())) ||
                         isBlank(static_cast<unsigned char>(query.back())))) {
    return nullptr;
  }
  int32_t found = findSection(query);
  return found < 0 ? nullptr : &data_->sections[static_cast<size_t>(found)].lines;
}

size_t ProfileFile::sectionCount() const { return data_ ? data_->sections.size() : 0; }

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
