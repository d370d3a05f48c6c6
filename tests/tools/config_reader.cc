/*
 * Turns config text into a ConfigTree by recursive descent, in one forward pass. readConfig
 * empties the tree and the error, then runs a one-shot ConfigParser whose cursor moves through the
 * text: parseBody picks each statement by its first character or word, and parseClass calls back
 * into parseBody for nested bodies. Directives, enum constants and the root's base go straight
 * into the tree, while entries go into the body being read. The first failure records its message
 * and place, and the callers then return false at once.
 */
#include "tools/config_reader.h"

#include <charconv>
#include <cstdint>

namespace kolvex::test {

namespace {

// Deeper than any real config and than the decoder ever nests (1000 levels);
// keeps hostile text from exhausting the stack, also in sanitizer builds,
// whose frames for the parser's string locals are several KB a level.
constexpr int kMaxNesting = 1100;

// Bytes that end a name: white space and the punctuation of statements.
bool endsName(char c) {
  // '/' is not listed, so a comment that follows a name without a blank is read as part of the
  // name.
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case ';':
    case ':':
    case '{':
    case '}':
    case '[':
    case ']':
    case '=':
    case ',':
    case '"':
      return true;
    default:
      return false;
  }
}

class ConfigParser {
 public:
  ConfigParser(std::string_view text, ConfigTree* tree) : text_(text), tree_(tree) {}

  bool parse(std::string* error) {
    bool ok = parseBody(&tree_->root, 0);
    if (!ok) *error = "line " + std::to_string(lineAt(errorAt_)) + ": " + error_;
    return ok;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek(size_t ahead = 0) const {
    // Yields '\0' past the end, which a NUL byte in the text yields too, so loops that run until
    // some character must also test atEnd.
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool lookingAt(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  size_t lineAt(size_t at) const {
    size_t line = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i) line += text_[i] == '\n';
    return line;
  }

  [[gnu::noinline]] bool fail(const std::string& what) {
    if (error_.empty()) {
      error_ = what;
      errorAt_ = pos_;
    }
    return false;
  }

  void skipToLineEnd() {
    while (!atEnd() && peek() != '\n') ++pos_;
  }

  // White space, line ends and "//" comments.
  void skipSpace() {
    while (!atEnd()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (lookingAt("//")) {
        skipToLineEnd();
      } else {
        return;
      }
    }
  }

  // Blanks and tabs only, within one line.
  void skipBlanks() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }

  [[gnu::noinline]] bool expect(std::string_view s) {
    if (!lookingAt(s)) return fail("expected \"" + std::string(s) + "\"");
    pos_ += s.size();
    return true;
  }

  [[gnu::noinline]] bool readName(std::string* name, const char* what) {
    size_t start = pos_;
    while (!atEnd() && !endsName(peek())) ++pos_;
    if (pos_ == start) return fail(std::string("expected ") + what);
    name->assign(text_.substr(start, pos_ - start));
    return true;
  }

  // The ";" that ends a statement; what follows on its line may only be a
  // comment.
  bool endStatement() {
    // "a = 1; // note" passes, while "a = 1; b = 2;" fails at the b. The LF is left for skipSpace,
    // and the text may also end right after the ";".
    if (!expect(";")) return false;
    skipBlanks();
    if (lookingAt("//")) skipToLineEnd();
    if (peek() == '\r') ++pos_;
    if (!atEnd() && peek() != '\n') return fail("text after \";\"");
    return true;
  }

  // Reads statements until the body ends: at the end of the text for depth 0, after "};" for a
  // nested class. parseClass has consumed the "{" before it calls this.
  bool parseBody(std::vector<ConfigEntry>* body, int depth) {
    for (;;) {
      skipSpace();
      if (atEnd()) {
        if (depth > 0) return fail("end of text inside a class (missing \"};\")");
        return true;
      }
      if (peek() == '}') {
        if (depth == 0) return fail("\"}\" outside any class");
        ++pos_;
        return expect(";");
      }
      if (peek() == '#') {
        if (!lookingAt("#define") && !lookingAt("#include")) return fail("unknown directive");
        size_t start = pos_;
        skipToLineEnd();
        std::string_view line = text_.substr(start, pos_ - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        tree_->directives.emplace_back(line);
        continue;
      }
      // Directives and the enum block may come before the base, since they are not entries of the
      // body.
      if (peek() == ':') {
        // The root body's base class stands before its first entry.
        if (depth != 0 || !body->empty() || !tree_->rootBase.empty()) {
          return fail("base class outside a class head");
        }
        ++pos_;
        skipSpace();
        if (!readName(&tree_->rootBase, "a base class name")) return false;
        continue;
      }
      std::string word;
      if (!readName(&word, "a statement")) return false;
      // A value or an array may bear a keyword's name: "class = 1;".
      bool keyword = peek() != '[' && !lookingAt(" = ");
      if (keyword && word == "class") {
        if (!parseClass(body, depth)) return false;
      } else if (keyword && word == "delete") {
        if (!parseDelete(body)) return false;
      } else if (keyword && word == "enum" && depth == 0) {
        if (!parseEnum()) return false;
      } else {
        if (!parseValueOrArray(std::move(word), body, depth)) return false;
      }
    }
  }

  // Takes "class A;", "class A {...};" and "class A : B {...};", while "class A : B;" fails for
  // want of the "{". The entry joins its parent only once its whole body is read, so a failure
  // inside drops the class together with the entries it had gathered.
  bool parseClass(std::vector<ConfigEntry>* body, int depth) {
    ConfigEntry entry;
    entry.kind = EntryKind::kClass;
    skipSpace();
    if (!readName(&entry.name, "a class name")) return false;
    skipSpace();
    if (peek() == ';') {
      entry.kind = EntryKind::kExternal;
      if (!endStatement()) return false;
      body->push_back(std::move(entry));
      return true;
    }
    if (peek() == ':') {
      ++pos_;
      skipSpace();
      if (!readName(&entry.base, "a base class name")) return false;
      skipSpace();
    }
    if (!expect("{")) return false;
    // The root has depth 0, so 1100 classes may nest and the 1101st fails before parseBody
    // recurses again.
    if (depth + 1 > kMaxNesting) return fail("classes nested too deeply");
    if (!parseBody(&entry.body, depth + 1)) return false;
    // parseBody has already taken the "};". Unlike endStatement, this lets another statement
    // follow on the same line, as in "class A {}; class B {};".
    skipBlanks();
    if (lookingAt("//")) skipToLineEnd();
    body->push_back(std::move(entry));
    return true;
  }

  // The statements that do not nest classes stay out of parseBody's frame:
  // inlined, they would make every level of class nesting cost several KB
  // of stack in sanitizer builds.
  [[gnu::noinline]] bool parseDelete(std::vector<ConfigEntry>* body) {
    ConfigEntry entry;
    entry.kind = EntryKind::kDelete;
    skipSpace();
    if (!readName(&entry.name, "a class name") || !endStatement()) return false;
    body->push_back(std::move(entry));
    return true;
  }

  [[gnu::noinline]] bool parseEnum() {
    if (tree_->hasEnumBlock) return fail("a second enum block");
    // Set before the constants are read, so even an empty "enum {};" counts as the one block
    // allowed.
    tree_->hasEnumBlock = true;
    skipSpace();
    if (!expect("{")) return false;
    for (;;) {
      skipSpace();
      if (peek() == '}') {
        ++pos_;
        return endStatement();
      }
      EnumConstant constant;
      if (!readName(&constant.name, "an enum name")) return false;
      skipSpace();
      if (!expect("=")) return false;
      skipSpace();
      size_t start = pos_;
      while (peek() == '-' || (peek() >= '0' && peek() <= '9')) ++pos_;
      std::string_view number = text_.substr(start, pos_ - start);
      auto [end, ec] =
          std::from_chars(number.data(), number.data() + number.size(), constant.value);
      // The scan above takes digits and minus signs in any order, so from_chars has to consume all
      // of them: with "1-2" it stops after the 1 and the value is refused, as are a lone "-" and a
      // number out of range.
      if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
        pos_ = start;
        return fail("expected an enum value");
      }
      skipSpace();
      // The comma is required after the last constant too: "{ A = 1 }" fails here.
      if (!expect(",")) return false;
      tree_->enums.push_back(std::move(constant));
    }
  }

  [[gnu::noinline]] bool parseValueOrArray(std::string name, std::vector<ConfigEntry>* body,
                                           int depth) {
    ConfigEntry entry;
    entry.name = std::move(name);
    if (lookingAt("[]")) {
      pos_ += 2;
      skipBlanks();
      if (lookingAt("+=")) {
        entry.kind = EntryKind::kAppend;
        pos_ += 2;
      } else if (lookingAt("=")) {
        entry.kind = EntryKind::kArray;
        pos_ += 1;
      } else {
        return fail("expected \"=\" or \"+=\" after \"[]\"");
      }
      skipBlanks();
      // parseArray steps over this byte without testing it, so the check has to stand here.
      if (peek() != '{') return fail("expected \"{\"");
      if (!parseArray(&entry.value, depth)) return false;
    } else {
      entry.kind = EntryKind::kValue;
      // Exactly one blank on each side: blanks after it belong to the value.
      if (!expect(" = ")) return false;
      // "a =  1;" with two blanks after the sign gives the text " 1". The closing ";" stays unread
      // for endStatement.
      if (!parseScalar(&entry.value, ";", "value")) return false;
    }
    if (!endStatement()) return false;
    body->push_back(std::move(entry));
    return true;
  }

  bool parseArray(ConfigValue* array, int depth) {
    array->isArray = true;
    // Array levels go on counting from the depth of the enclosing class, so classes and arrays
    // share one limit.
    if (depth + 1 > kMaxNesting) return fail("arrays nested too deeply");
    ++pos_;  // "{"
    // "{}" has no elements, while "{ }" has one, a bare blank.
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      ConfigValue element;
      if (peek() == '{') {
        if (!parseArray(&element, depth + 1)) return false;
      } else if (!parseScalar(&element, ",}", "element")) {
        return false;
      }
      array->elements.push_back(std::move(element));
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      // The comma and one blank are both required: "{1,2}" fails, and a further blank becomes part
      // of the next element.
      if (!expect(", ")) return false;
    }
  }

  // A quoted or bare value; a bare one ends before any byte of `enders`.
  bool parseScalar(ConfigValue* value, std::string_view enders, const char* what) {
    if (peek() == '"') {
      value->quoted = true;
      size_t open = pos_++;
      for (;;) {
        if (atEnd()) {
          pos_ = open;  // the line where the string began
          return fail("unterminated string");
        }
        char c = text_[pos_++];
        // A quote followed by another stands for one quote, so "Runner ""Desert"" 4x4" reads as
        // Runner "Desert" 4x4. A quote followed by anything else closes the string. Line ends
        // inside the quotes are kept as text.
        if (c == '"') {
          if (peek() != '"') return true;
          ++pos_;
        }
        value->text.push_back(c);
      }
    }
    size_t start = pos_;
    while (!atEnd() && enders.find(peek()) == std::string_view::npos) {
      char c = peek();
      if (c == '\r' || c == '\n') return fail(std::string("line end in a bare ") + what);
      if (c == '"') {
        // A bare text has its quote characters doubled as well.
        if (peek(1) != '"') return fail(std::string("lone quote in a bare ") + what);
        ++pos_;
      }
      value->text.push_back(c);
      ++pos_;
    }
    if (atEnd()) return fail(std::string("end of text in a ") + what);
    if (pos_ == start) return fail(std::string("empty ") + what);
    return true;
  }

  std::string_view text_;
  ConfigTree* tree_;
  size_t pos_ = 0;
  std::string error_;
  size_t errorAt_ = 0;
};

}  // namespace

bool readConfig(std::string_view text, ConfigTree* tree, std::string* error) {
  *tree = ConfigTree();
  error->clear();
  return ConfigParser(text, tree).parse(error);
}

}  // namespace kolvex::test
