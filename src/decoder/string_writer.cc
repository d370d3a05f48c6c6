// String data are written bare when the config text reads them back as the
// same thing without quotes: a constant name in capitals, a number, an
// arithmetic expression over numbers, or the word this. Everything else is
// quoted. Inner quote characters are doubled either way.
#include <array>
#include <cstring>

#include "decoder/body_writer.h"

namespace kolvex {

namespace {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet makeSet(std::string_view members) {
  ByteSet set{};
  for (char c : members) set[static_cast<uint8_t>(c)] = true;
  return set;
}

// Bytes of a text that may stand bare without any further test: capitals,
// underscore, dollar sign and digits.
constexpr ByteSet kBareCharacters = makeSet("ABCDEFGHIJKLMNOPQRSTUVWXYZ_$0123456789");

// Bytes that make a text a word rather than a number. The small x is left
// out on purpose: it lets 0x10 and 2x3 pass as numbers. The capital X and
// the backslash (paths) are in.
constexpr ByteSet kWordCharacters =
    makeSet("abcdefghijklmnopqrstuvwyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$\\");

// The word characters that no expression word contains, so blanking
// leaves them in place.
constexpr ByteSet kKeptWordCharacters = [] {
  ByteSet set = kWordCharacters;
  for (char c : std::string_view("acosinatrdm")) set[static_cast<uint8_t>(c)] = false;
  return set;
}();

// White space skipped before a number: blank, tab, LF, VT, FF, CR.
constexpr ByteSet kWhiteSpace = makeSet(" \t\n\v\f\r");

// Blanked before the number test, in this order, so that each longer name
// goes whole before a shorter one inside it.
constexpr std::string_view kExpressionWords[] = {"acos", "asin", "atan", "cos",
                                                 "sin",  "tan",  "random"};
constexpr std::string_view kExpressionOperators[] = {"(", ")", "+", "-", "/", "%", "*"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool readsAsNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && kWhiteSpace[static_cast<uint8_t>(text[i])]) ++i;
  if (i < text.size() && isDigit(text[i])) return true;
  return i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1]);
}

bool holdsLetters(std::string_view text) {
  for (char c : text) {
    if (kWordCharacters[static_cast<uint8_t>(c)]) return true;
  }
  return false;
}

bool needsQuotes(std::string_view text) {
  if (text.size() < 3) return true;
  if (text == "this") return false;
  bool quote = false;
  for (char c : text) {
    if (!kBareCharacters[static_cast<uint8_t>(c)]) {
      quote = true;
      break;
    }
  }
  if (!quote) return false;
  // Blanking turns only the letters of the expression words and the
  // operators into blanks; it never makes a digit or a point, and never
  // touches a word character outside the words' letters (a capital, a
  // backslash, b, e, ...). A text holding such a character, or no digit at
  // all, keeps its quotes whatever the blanking does: most texts end here.
  bool digit = false;
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (kKeptWordCharacters[b]) return true;
    digit = digit || isDigit(c);
  }
  if (!digit) return true;
  std::string work(text);
  for (std::string_view word : kExpressionWords) {
    replaceAll(&work, word, std::string_view("      ", word.size()));
  }
  for (std::string_view op : kExpressionOperators) replaceAll(&work, op, " ");
  return holdsLetters(work) || !readsAsNumber(work);
}

}  // namespace

void replaceAll(std::string* buffer, std::string_view find, std::string_view replacement) {
  if (find.empty()) return;
  // Occurrences are overwritten from left to right. With a replacement as
  // long as `find` and free of its characters, this is what searching again
  // from the start after every replacement gives.
  size_t at = buffer->find(find);
  while (at != std::string::npos) {
    size_t n = replacement.size() < buffer->size() - at ? replacement.size() : buffer->size() - at;
    buffer->replace(at, n, replacement.substr(0, n));
    at = buffer->find(find, at + (n > 0 ? n : 1));
  }
}

void writeStringValue(TextWriter& out, std::string_view text) {
  bool quote = needsQuotes(text);
  if (quote) out.put('"');
  while (!text.empty()) {
    const void* hit = std::memchr(text.data(), '"', text.size());
    if (hit == nullptr) {
      out.write(text);
      break;
    }
    size_t n = static_cast<const char*>(hit) - text.data() + 1;
    out.write(text.substr(0, n));
    out.put('"');
    text.remove_prefix(n);
  }
  if (quote) out.put('"');
}

}  // namespace kolvex
