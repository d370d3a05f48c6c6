// libFuzzer target: reads arbitrary bytes as a dictionary (a profile file)
// and asks it what the decoder and the profile calls ask. A dictionary sits
// beside the executable where anyone may have put anything: reading it must
// never crash or read out of bounds, whatever its line ends, NULs, byte-order
// marks or sizes.
//
// The queries are the input's own first lines, untrimmed (so that they meet
// the trimming, the NUL cuts and the case folding of the lookups), and a few
// fixed names.
//
// Besides the sanitizers, the reader must keep these promises, whose breach
// aborts as a finding:
//   - a key found in a section passes that section's key filter;
//   - a text copied into a buffer of N bytes has at most N - 1 of them;
//   - a section listing holds no NUL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dictionaries/profile_file.h"
#include "dictionaries/type_dictionary.h"

namespace {

void require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "profile_fuzzer: broken promise: %s\n", promise);
  std::abort();
}

std::vector<std::string_view> queries(std::string_view text) {
  std::vector<std::string_view> names = {"", "a", "A", "_BOOLEANS_", "_SOUND_", "0", "1"};
  size_t pos = 0;
  for (int line = 0; line < 16 && pos < text.size(); ++line) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view whole = text.substr(pos, end - pos);
    names.push_back(whole);
    // The parts a line's own lookups would name: the key before "=", the
    // section within brackets.
    size_t eq = whole.find('=');
    if (eq != std::string_view::npos) names.push_back(whole.substr(0, eq));
    if (!whole.empty() && whole.front() == '[') {
      size_t close = whole.rfind(']');
      if (close != std::string_view::npos && close > 0) names.push_back(whole.substr(1, close - 1));
    }
    pos = end + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kolvex::ProfileFile file = kolvex::ProfileFile::parse(text);
  std::vector<std::string_view> names = queries(text);
  for (std::string_view section : names) {
    int32_t number = file.findSection(section);
    kolvex::KeyFilter filter = file.keyFilter(number);
    if (std::optional<std::vector<std::string>> lines = file.getSection(section)) {
      for (const std::string& line : *lines) {
        require(line.find('\0') == std::string::npos, "a section listing holds no NUL");
      }
    }
    for (std::string_view key : names) {
      std::optional<std::string_view> value = file.getString(section, key);
      if (value && key.find('\0') == std::string_view::npos) {
        require(filter.mayHold(key), "a key found passes its section's filter");
      }
      for (size_t buffer : {size_t{1}, size_t{2}, size_t{3}, size_t{30}}) {
        std::optional<std::string_view> copied = file.readStringIn(number, key, buffer);
        require(!copied || copied->size() <= buffer - 1, "a copied text fits its buffer");
      }
      file.getInt(section, key, -1);
    }
  }

  // The decoder's own questions, through the type dictionary.
  kolvex::TypeDictionary types = kolvex::TypeDictionary::fromText(std::string(text));
  kolvex::UsedTypeSections used;
  types.load();
  for (std::string_view name : names) {
    int32_t section = types.propertySection(name);
    for (int32_t value : {0, 1, 2, -1}) {
      if (!types.symbolIn(section, value).empty()) used.add(name);
    }
    if (types.isBooleanProperty(name)) used.add(kolvex::kBooleansSection);
    types.soundIndex(name);
  }
  std::string defines;
  types.writeTypeDefines(used, &defines);
  return 0;
}
