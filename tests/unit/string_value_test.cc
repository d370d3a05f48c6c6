// Which string data are written bare and which in quotes, and how quote
// characters are doubled.
#include <gtest/gtest.h>

#include "decoder/string_text.h"
#include "tools/string_sink.h"

namespace kolvex {
namespace {

// Runs one text through the real writer and returns what reached the sink, so each test compares
// complete output, enclosing quotes included.
std::string rendered(std::string_view text) {
  test::StringSink sink;
  {
    // The inner block ends the writer's life before the sink is read. Reading the text while the
    // writer still exists would make the result depend on what it had passed on by then.
    TextWriter out(&sink);
    writeStringValue(out, text);
  }
  return sink.text();
}

// One text with its expected form. The reason in the last field takes no part in the check; it is
// printed when a row fails.
struct StringCase {
  std::string text;
  bool bare;
  const char* because;
};

// The three-byte minimum counts the raw bytes, sign and high bytes included: "-5" is quoted and
// "-50" is not, and "12\xE9" passes where "12" fails.
const StringCase kStringCases[] = {
    {"ABC_1", true, "constant-name characters only"},
    {"abc", false, "small letters, no number"},
    {"123", true, "digits only"},
    {"12", false, "shorter than 3 bytes"},
    {"-5", false, "shorter than 3 bytes"},
    {"-50", true, "a number once the minus sign is blanked"},
    {"0.5", true, "a number"},
    {".50", true, "a decimal point followed by a digit"},
    {"...", false, "no digit"},
    {"1.5e3", false, "the small e is a word character"},
    {"1E5", true, "constant-name characters only"},
    {"1.5E3", false, "the point is not bare, and E is a word character"},
    {"2*(3+4)", true, "an expression over numbers"},
    {"sin(30)*2", true, "the function name is blanked"},
    {"acos(0.5)", true, "the longer name is blanked whole"},
    {"random 10", true, "the word random is blanked"},
    {"random", false, "nothing but blanks is left"},
    {"cossin", false, "nothing but blanks is left"},
    {"0x10", true, "the small x is no word character"},
    {"0x1F", false, "F is a word character"},
    {"2x3", true, "the small x is no word character"},
    {"1 2 3", true, "starts with a number, no letters"},
    {"  5", true, "white space before the number"},
    {"5 ABC", false, "letters after the number"},
    {"ABC DEF", false, "the blank is not bare, and letters are left"},
    {"$10", true, "constant-name characters only"},
    {"this", true, "the word this"},
    {"This", false, "only the small-letter word"},
    {"THIS", true, "constant-name characters only"},
    {"\\data\\a.paa", false, "the backslash is a word character"},
    {"cost5", false, "cos blanked inside a word leaves the t"},
    {"\t\v\f5", true, "control white space before the number"},
    {"(.)", false, "a point not followed by a digit"},
    {"\xE9t\xE9", false, "high bytes are not bare"},
    {"1\xE9", false, "shorter than 3 bytes"},
    {"12\xE9", true, "high bytes are no letters"},
    {"1.5 2.5", true, "nothing to blank, a number as it is"},
    {"5on", false, "o and n are left: no expression word starts here"},
    {"9 in", false, "the letters of sin without its s stay"},
    {"10%", true, "the operator is blanked"},
    {"tan 5", true, "tan is blanked, the other words are not there"},
    {"5 dim", false, "d, i and m stay when no word is blanked"},
    {"3 a", false, "an a that starts no word stays"},
};

TEST(StringValueTest, BareOrQuoted) {
  for (const StringCase& c : kStringCases) {
    // The expected text is built without doubling, so this holds only for rows that contain no
    // quote character. Such texts belong in the tests further down.
    std::string expected = c.bare ? c.text : "\"" + c.text + "\"";
    EXPECT_EQ(rendered(c.text), expected) << "\"" << c.text << "\": " << c.because;
  }
}

// Texts that pass as numbers but would break the config text if written
// bare: they end a value or an element, a line, or start a comment.
TEST(StringValueTest, TextsThatWouldBreakTheSyntaxKeepTheirQuotes) {
  // Near twins elsewhere show that the separator alone decides: "\t\v\f5" is bare but "\t\n5" is
  // quoted, and "1 / 2" is bare but "1//2" is not.
  for (const char* text :
       {"1;2", "1,2", "0.5,0.5", "3}4", "{12}", "12\n3", "12\r3", "\t\n5", "1//2", "1/*2*/"}) {
    EXPECT_EQ(rendered(text), "\"" + std::string(text) + "\"") << text;
  }
  // Other punctuation still passes: these read back as written.
  EXPECT_EQ(rendered("1 / 2"), "1 / 2");
  EXPECT_EQ(rendered("12\t3"), "12\t3");
}

// Doubling and enclosing are independent steps. Three quote characters become six, and the
// enclosing pair makes eight; the empty text gets just the pair.
TEST(StringValueTest, QuoteCharactersAreDoubled) {
  EXPECT_EQ(rendered(""), "\"\"");
  EXPECT_EQ(rendered("a\"b"), "\"a\"\"b\"");
  // Bare, and still doubled.
  EXPECT_EQ(rendered("1\"2\"3"), "1\"\"2\"\"3");
  EXPECT_EQ(rendered("\"\"\""), "\"\"\"\"\"\"\"\"");
}

// A quote character anywhere in texts of every length up to a few blocks of
// sixteen bytes, behind bytes that settle the quotes early or not at all.
TEST(StringValueTest, QuoteCharactersAreFoundAtEveryPlace) {
  // The lead byte alone settles the form, since the rest is fives and at most one quote character.
  // A digit leaves the text bare, while a backslash or a small letter forces quotes.
  struct Probe {
    char lead;        // the first byte
    bool bareIfLong;  // whether a text of three bytes and more is bare
  };
  for (Probe probe : {Probe{'5', true}, Probe{'\\', false}, Probe{'b', false}}) {
    for (size_t length = 2; length <= 40; ++length) {
      // Starts at 1 so that the quote character never overwrites the lead byte.
      for (size_t at = 1; at < length; ++at) {
        std::string text(length, '5');
        text[0] = probe.lead;
        text[at] = '"';
        // The first part already includes the quote character, so one more follows it: with length
        // 4 and place 2, 55"5 becomes 55""5.
        std::string doubled = text.substr(0, at + 1) + "\"" + text.substr(at + 1);
        // Length is that of the text before doubling: 5" has two bytes and is quoted, although its
        // doubled form has three.
        bool bare = probe.bareIfLong && length >= 3;
        EXPECT_EQ(rendered(text), bare ? doubled : "\"" + doubled + "\"")
            << "\"" << text << "\", quote at " << at;
      }
      // The same text without a quote character, as a control: nothing may be doubled at any
      // length.
      std::string plain(length, '5');
      plain[0] = probe.lead;
      EXPECT_EQ(rendered(plain), probe.lead == '5' && length >= 3 ? plain : "\"" + plain + "\"")
          << plain;
    }
  }
}

// Expressions: the words blanked in their order, every operator blanked.
TEST(StringValueTest, ExpressionsAreBlankedWholeBeforeTheTest) {
  // Order matters here: in "cosin 5" blanking cos leaves "in", whose letters force quotes, while
  // "5 asin 1" stays bare only because asin goes before sin could strand its a.
  const StringCase kCases[] = {
      {"(1+2)*3-4/5%6", true, "operators only"},
      {"acos(1)+sin(2)", true, "words and operators"},
      {"cosin 5", false, "cos goes first and leaves in"},
      {"acosin(5)", false, "acos goes first and leaves in"},
      {"5 asin 1", true, "asin whole, not its sin"},
      {"5 tacos", false, "acos goes and leaves t"},
      {"random(9)", true, "the longest word"},
      {"5 rand", false, "part of random stays"},
      {"1 / 2 * 3", true, "a slash that starts no comment"},
      {"1/2/*3", false, "a comment's start"},
      {"(5)", true, "parentheses around the number"},
      {"-.5", true, "a point and a digit after the minus is blanked"},
      {"-.a5", false, "a letter stays"},
  };
  for (const StringCase& c : kCases) {
    std::string expected = c.bare ? c.text : "\"" + c.text + "\"";
    EXPECT_EQ(rendered(c.text), expected) << "\"" << c.text << "\": " << c.because;
  }
}

// The quote character sits behind 5000 other bytes, so both the doubling and the three bytes after
// it must survive at that distance.
TEST(StringValueTest, LongTextsAreWrittenWhole) {
  std::string longText(5000, 'a');
  longText += "\"end";
  EXPECT_EQ(rendered(longText), "\"" + std::string(5000, 'a') + "\"\"end\"");
  std::string longNumber(4000, '7');
  EXPECT_EQ(rendered(longNumber), longNumber);
}

// Pattern and replacement have equal length, so the buffer keeps its size. Matches don't overlap:
// in "aaa" the first takes two bytes and the last a stays.
TEST(StringValueTest, ReplaceAllBlanksLeftToRight) {
  std::string buffer = "acosacos cost";
  replaceAll(&buffer, "cos", "   ");
  EXPECT_EQ(buffer, "a   a       t");
  std::string overlapping = "aaa";
  replaceAll(&overlapping, "aa", "  ");
  EXPECT_EQ(overlapping, "  a");
}

}  // namespace
}  // namespace kolvex
