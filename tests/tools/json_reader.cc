/*
 * Parses JSON by recursive descent over a string view, with one position that only moves forward,
 * save for one step back on a bad escape. Each parse method starts on the first byte of its
 * construct and leaves the position just after it, filling the caller's JsonValue as it goes. The
 * first failure is stored with its byte offset, and false is then passed up through every caller,
 * so the tree keeps what was read until then.
 */
#include "tools/json_reader.h"

#include <cstdint>

namespace kolvex::test {

namespace {

// Deeper documents than any test writes are refused rather than risking
// the stack.
constexpr int kMaxDepth = 4000;

// Holds a view of the text, not a copy, so the text must outlive the reader. One reader serves one
// document, because neither the position nor the error is ever reset.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::string document(JsonValue* value) {
    skipBlanks();
    if (!parseValue(value, 0)) return error_;
    skipBlanks();
    // One value has been read, so anything but blanks after it is an error: "01" reads as the
    // number 0 and is refused here at byte 1.
    if (at_ != text_.size()) fail("text after the document");
    return error_;
  }

 private:
  // Returns false so that callers can fail and return in one statement. An error already stored is
  // kept.
  bool fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(at_);
    return false;
  }
  bool atEnd() const { return at_ >= text_.size(); }
  // The end reads as a NUL, which no construct accepts outside a string, so callers need no end
  // check of their own. parseString does check the end, to report it as such.
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }
  // Only the word's own bytes are compared: in "truex" the word passes and the caller then refuses
  // the "x".
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return fail("unknown word");
    at_ += word.size();
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool parseValue(JsonValue* value, int depth) {
    // The outermost value has depth 0 and each array or object adds one, so 4001 nested arrays
    // pass when the innermost is empty.
    if (depth > kMaxDepth) return fail("nested too deeply");
    switch (peek()) {
      case '{':
        value->kind = JsonValue::Kind::kObject;
        return parseObject(value, depth);
      case '[':
        value->kind = JsonValue::Kind::kArray;
        return parseArray(value, depth);
      case '"':
        value->kind = JsonValue::Kind::kString;
        return parseString(&value->text);
      case 'n':
        value->kind = JsonValue::Kind::kNull;
        return literal("null");
      case 't':
        value->kind = JsonValue::Kind::kTrue;
        return literal("true");
      case 'f':
        value->kind = JsonValue::Kind::kFalse;
        return literal("false");
      // Any other byte lands here, also the end of the text or a stray "]", and parseNumber
      // reports it as "expected a value".
      default:
        value->kind = JsonValue::Kind::kNumber;
        return parseNumber(&value->text);
    }
  }

  bool parseObject(JsonValue* value, int depth) {
    ++at_;
    skipBlanks();
    if (peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skipBlanks();
      // After a comma the loop comes back here and demands a name, which is what refuses {"a":1,}.
      if (peek() != '"') return fail("expected a member name");
      JsonMember member;
      if (!parseString(&member.first)) return false;
      skipBlanks();
      if (peek() != ':') return fail("expected ':'");
      ++at_;
      skipBlanks();
      if (!parseValue(&member.second, depth + 1)) return false;
      value->members.push_back(std::move(member));
      skipBlanks();
      if (peek() == '}') {
        ++at_;
        return true;
      }
      if (peek() != ',') return fail("expected ',' or '}'");
      ++at_;
    }
  }

  bool parseArray(JsonValue* value, int depth) {
    ++at_;
    skipBlanks();
    if (peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      skipBlanks();
      // The element is parsed in place. Deeper calls grow only the element's own vectors, so the
      // pointer to it stays valid; a failed element remains in the array.
      value->elements.emplace_back();
      if (!parseValue(&value->elements.back(), depth + 1)) return false;
      skipBlanks();
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (peek() != ',') return fail("expected ',' or ']'");
      ++at_;
    }
  }

  bool parseNumber(std::string* out) {
    size_t start = at_;
    if (peek() == '-') ++at_;
    // A leading zero stands alone, and digits after it are left for the caller to refuse.
    if (peek() == '0') {
      ++at_;
    } else if (isDigit(peek()) && peek() != '0') {
      while (isDigit(peek())) ++at_;
    } else {
      return fail("expected a value");
    }
    if (peek() == '.') {
      ++at_;
      if (!isDigit(peek())) return fail("expected a digit after '.'");
      while (isDigit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!isDigit(peek())) return fail("expected a digit in the exponent");
      while (isDigit(peek())) ++at_;
    }
    *out = std::string(text_.substr(start, at_ - start));
    return true;
  }

  bool hex4(uint32_t* value) {
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = peek();
      uint32_t digit;
      if (isDigit(c)) {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail("expected four hex digits");
      }
      *value = *value * 16 + digit;
      ++at_;
    }
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which parseEscape ensures. For
  // example 0x20AC becomes E2 82 AC.
  static void putUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool parseEscape(std::string* out) {
    char c = peek();
    ++at_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out->push_back(c);
        return true;
      case 'b':
        out->push_back('\b');
        return true;
      case 'f':
        out->push_back('\f');
        return true;
      case 'n':
        out->push_back('\n');
        return true;
      case 'r':
        out->push_back('\r');
        return true;
      case 't':
        out->push_back('\t');
        return true;
      case 'u':
        break;
      default:
        // Steps back so that the error names the byte of the escape letter. At the end of the text
        // this also undoes the step past it.
        --at_;
        return fail("unknown escape");
    }
    uint32_t cp;
    if (!hex4(&cp)) return false;
    // A low surrogate is valid only as the second half of a pair, which is consumed below together
    // with its high half.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low;
      if (text_.substr(at_, 2) != "\\u") return fail("lone high surrogate");
      at_ += 2;
      if (!hex4(&low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    putUtf8(cp, out);
    return true;
  }

  // The length of the well-formed UTF-8 sequence at the reader's position,
  // or 0.
  size_t utf8Length() const {
    auto at = [&](size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
    unsigned char lead = at(0);
    size_t length;
    // The range allowed for the second byte, narrowed for four leads: E0 and F0 would otherwise
    // admit overlong forms, ED the surrogates, and F4 values above 0x10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    // The length is compared first, so that at() never reads past the end of a sequence cut short.
    if (text_.size() - at_ < length || at(1) < low || at(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
      if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
  }

  // Appends to out, which callers pass in empty, and is entered on the opening quote.
  bool parseString(std::string* out) {
    ++at_;
    for (;;) {
      if (atEnd()) return fail("string not ended");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("raw control character in a string");
      if (c == '\\') {
        ++at_;
        if (!parseEscape(out)) return false;
      } else if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++at_;
      } else {
        size_t length = utf8Length();
        if (length == 0) return fail("invalid UTF-8 in a string");
        out->append(text_.substr(at_, length));
        at_ += length;
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::string readJson(std::string_view text, JsonValue* value) {
  *value = JsonValue();
  return Reader(text).document(value);
}

}  // namespace kolvex::test
