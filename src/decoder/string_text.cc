// String data are written bare when the config text reads them back as the
// same thing without quotes: a constant name in capitals, a number, an
// arithmetic expression over numbers, or the word this. Everything else is
// quoted. Inner quote characters are doubled either way.
#include "decoder/string_text.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/words.h"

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
constexpr std::string_view kExpressionWords[] = {"acos", "asin", "atan",  "cos",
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

// What a byte tells about the quotes, one bit per question.
enum ByteClass : uint16_t {
  kNotBare = 1,      // not one of kBareCharacters
  kKeptWord = 2,     // one of kKeptWordCharacters
  kDigit = 4,        // 0 to 9
  kQuoteChar = 8,    // '"', doubled on output
  kBreaker = 16,     // one of ";,{}" CR LF: see needsQuotes
  kSlash = 32,       // '/', which may start a comment
  kOperator = 64,    // one of kExpressionOperators
  kWordStart = 128,  // the first byte of an expression word
};

constexpr std::array<uint16_t, 256> kByteClasses = [] {
  std::array<uint16_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    uint16_t c = 0;
    if (!kBareCharacters[b]) c |= kNotBare;
    if (kKeptWordCharacters[b]) c |= kKeptWord;
    if (b >= '0' && b <= '9') c |= kDigit;
    if (b == '"') c |= kQuoteChar;
    if (std::string_view(";,{}\r\n").find(static_cast<char>(b)) != std::string_view::npos) {
      c |= kBreaker;
    }
    if (b == '/') c |= kSlash;
    for (std::string_view op : kExpressionOperators) {
      if (static_cast<uint8_t>(op[0]) == b) c |= kOperator;
    }
    for (std::string_view word : kExpressionWords) {
      if (static_cast<uint8_t>(word[0]) == b) c |= kWordStart;
    }
    classes[b] = c;
  }
  return classes;
}();

// The classes of the bytes of `text` together, up to the first point where
// both kNotBare and kKeptWord are among them: the quotes are then certain
// (see needsQuotes). `*scanned` is the number of bytes looked at.
uint16_t classesOf(std::string_view text, size_t* scanned) {
  constexpr uint16_t kSettled = kNotBare | kKeptWord;
  uint16_t classes = 0;
  size_t i = 0;
  // Four bytes at a time: the bytes looked at past the one that settles
  // the quotes change nothing that matters (see needsQuotes).
  auto at = [&text](size_t k) { return kByteClasses[static_cast<uint8_t>(text[k])]; };
  for (; i + 4 <= text.size() && (classes & kSettled) != kSettled; i += 4) {
    classes |= at(i) | at(i + 1) | at(i + 2) | at(i + 3);
  }
  while (i < text.size() && (classes & kSettled) != kSettled) {
    classes |= kByteClasses[static_cast<uint8_t>(text[i++])];
  }
  *scanned = i;
  return classes;
}

// True when `text` holds a quote character. Sixteen bytes at a time: the
// texts are mostly short, and a call of memchr costs more than its search.
bool holdsQuote(std::string_view text) {
#if defined(__SSE2__)
  const char* p = text.data();
  size_t n = text.size();
  const __m128i quotes = _mm_set1_epi8('"');
  auto marks = [&quotes](__m128i block) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quotes)));
  };
  if (n < 16) {
    // The bytes put together in registers; the zeros that fill the block
    // are no quotes.
    uint64_t low = words::loadPartial(p, n < 8 ? n : 8);
    uint64_t high = n > 8 ? words::loadPartial(p + 8, n - 8) : 0;
    return marks(_mm_set_epi64x(static_cast<int64_t>(high), static_cast<int64_t>(low))) != 0;
  }
  for (size_t at = 0; at + 16 <= n; at += 16) {
    if (marks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at))) != 0) return true;
  }
  // The last sixteen bytes, overlapping what was looked at already.
  return n % 16 != 0 && marks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) != 0;
#else
  return std::memchr(text.data(), '"', text.size()) != nullptr;
#endif
}

// Whether `text`, with the expression words and operators among `classes`
// blanked, reads as a number and holds no letters. Kept out of line: the
// copy it makes would otherwise cost every string value the registers and
// the stack of the rare case.
[[gnu::noinline]] bool readsAsExpression(std::string_view text, uint16_t classes) {
  std::string work(text);
  if ((classes & kWordStart) != 0) {
    for (std::string_view word : kExpressionWords) {
      if (work.find(word[0]) != std::string::npos) {
        replaceAll(&work, word, std::string_view("      ", word.size()));
      }
    }
  }
  // The operators are single bytes, blanked after the words (whose letters
  // they are not): every one of them becomes a blank, in one pass.
  if ((classes & kOperator) != 0) {
    for (char& c : work) {
      if ((kByteClasses[static_cast<uint8_t>(c)] & kOperator) != 0) c = ' ';
    }
  }
  return !holdsLetters(work) && readsAsNumber(work);
}

// `classes` holds the classes of all bytes, or at least kNotBare and
// kKeptWord.
bool needsQuotes(std::string_view text, uint16_t classes) {
  if (text.size() < 3) return true;
  if (text == "this") return false;
  if ((classes & kNotBare) == 0) return false;
  // Blanking turns only the letters of the expression words and the
  // operators into blanks; it never makes a digit or a point, and never
  // touches a word character outside the words' letters (a capital, a
  // backslash, b, e, ...). A text holding such a character, or no digit at
  // all, keeps its quotes whatever the blanking does: most texts end here.
  // Past this point no byte settled the quotes, so `classes` holds the
  // classes of all bytes.
  if ((classes & kKeptWord) != 0 || (classes & kDigit) == 0) return true;
  // Written bare, these would end the value, the element or the line, or
  // start a comment, in the text that reads it back ("1;2", "1,2", "12\n3",
  // "1//2"): such a text keeps its quotes even when it reads as a number.
  if ((classes & kBreaker) != 0) return true;
  if ((classes & kSlash) != 0 &&
      (text.find("//") != std::string_view::npos || text.find("/*") != std::string_view::npos)) {
    return true;
  }
  // Blanking only ever writes blanks, so a word or operator whose first
  // byte is not in the text can never be found, before or after the others
  // went. Most texts that get this far are plain numbers ("0.5", "12"):
  // none of the blanking applies, and the text is tested as it is, with no
  // copy and no search.
  if ((classes & (kWordStart | kOperator)) == 0) return holdsLetters(text) || !readsAsNumber(text);
  return !readsAsExpression(text, classes);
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

DefinedNames::DefinedNames(const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    if (name.empty()) continue;
    filter_[filterRow(name)] |= uint64_t{1} << filterBit(name);
    names_.insert(name);
  }
}

void writeStringValue(TextWriter& out, std::string_view text, const DefinedNames* defined) {
  size_t scanned;
  uint16_t classes = classesOf(text, &scanned);
  bool quote = needsQuotes(text, classes);
  // Bare, a defined name would read back as its value.
  if (!quote && defined != nullptr && defined->holds(text)) quote = true;
  if (quote) out.put('"');
  if ((classes & kQuoteChar) == 0 &&
      (scanned == text.size() || !holdsQuote(text.substr(scanned)))) {
    out.writeContent(text);
    text = {};
  }
  while (!text.empty()) {
    const void* hit = std::memchr(text.data(), '"', text.size());
    if (hit == nullptr) {
      out.writeContent(text);
      break;
    }
    size_t n = static_cast<const char*>(hit) - text.data() + 1;
    out.writeContent(text.substr(0, n));
    out.put('"');
    text.remove_prefix(n);
  }
  if (quote) out.put('"');
}

void upperCase(std::string* text) {
  for (char& c : *text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
}

}  // namespace kolvex
