// The text of class bodies, values and arrays, written from small files.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "decoder/decode_state.h"
#include "decoder/hosts.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

using test::Array;
using test::Bytes;
using test::ClassBody;
using test::RapFile;

struct Decoded {
  Decoded(std::string types, std::string comments) : host(std::move(types), std::move(comments)) {}
  bool ok = false;
  std::string body;     // the main output after its preamble, with LF line ends
  std::string console;  // without the lines every decode prints
  MemoryHost host;
};

// Drops a carriage return only where a line feed follows it, so a lone one, as the last byte or
// inside a string, stays visible to the comparison.
std::string withLf(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Encodes `file`, decodes it in memory as t.bin and trims what the expectations leave out. `types`
// and `comments` are the texts of the two dictionaries; with both empty, values stay plain and no
// comments are added.
std::unique_ptr<Decoded> decode(const RapFile& file, DecodeOptions options = 0,
                                std::string types = "", std::string comments = "") {
  auto d = std::make_unique<Decoded>(std::move(types), std::move(comments));
  d->host.inputs["t.bin"] = file.encode();
  d->ok = decodeFile("t.bin", options, d->host);
  std::string out = withLf(d->host.outputs["t.cpp"]);
  size_t at = 0;
  // Each pass moves `at` just past the next line feed, so four passes skip the preamble. With an
  // empty output `find` gives npos, the + 1 wraps it to 0, and the body is empty too.
  for (int i = 0; i < 4 && at != std::string::npos; ++i) at = out.find('\n', at) + 1;
  // The preamble is three lines and a blank one; define blocks follow it.
  d->body = out.substr(at);
  d->console = d->host.consoleText;
  const std::string common = "ArmA format\nt.cpp\nNo define block\n";
  // The usual lines are cut only when they stand in exactly this form at the start. Otherwise the
  // console text stays whole and a test expecting "" fails with the full text shown.
  if (d->console.compare(0, common.size(), common) == 0) d->console.erase(0, common.size());
  return d;
}

TEST(BodyWriterTest, ValuesOfEveryKind) {
  RapFile file;
  ClassBody& root = file.root();
  root.value("name", "My \"Car\"");
  root.value("speed", 2.0f);
  root.value("count", -7);
  root.valueText("text", "abc");
  // The magnitude is 2^53 + 1, which a double cannot hold, so a detour through floating point
  // would change the last digit.
  root.valueInt64("big", -9007199254740993ll);
  root.value("expr", "2*(3+4)");
  auto d = decode(file);
  EXPECT_TRUE(d->ok);
  EXPECT_EQ(d->console, "");
  EXPECT_EQ(d->body,
            "name = \"My \"\"Car\"\"\";\n"
            "speed = 2.0;\n"
            "count = -7;\n"
            "text = \"abc\";\n"
            "big = -9007199254740993;\n"
            "expr = 2*(3+4);\n");
}

TEST(BodyWriterTest, UnknownValueTypeKeepsTheLineAndReadsOn) {
  RapFile file;
  Bytes raw = {0x01, 0x07};
  test::appendString(&raw, "odd");
  file.root().raw(raw);
  file.root().value("next", 1);
  auto d = decode(file);
  EXPECT_EQ(d->console, "parseValue error: unknown value element 7\nat byte 19\n");
  EXPECT_EQ(d->body, "odd = ;\nnext = 1;\n");
}

TEST(BodyWriterTest, ArrayLiterals) {
  RapFile file;
  file.root().array("empty", Array{});
  file.root().array("one", Array{5});
  // The quoting differs by content: "a b" has a blank and lower-case letters and is quoted, while
  // "ABC", three capitals, stands bare. 1 << 40 needs more than 32 bits, so a cut value would
  // show.
  file.root().array("mixed", Array{1, 2.5f, "a b", Array{3, Array{}}, test::Text{"t x"},
                                   test::Int64{1ll << 40}, "ABC"});
  auto d = decode(file);
  EXPECT_EQ(d->console, "");
  EXPECT_EQ(d->body,
            "empty[] = {};\n"
            "one[] = {5};\n"
            "mixed[] = {1, 2.5, \"a b\", {3, {}}, \"t x\", 1099511627776, ABC};\n");
}

TEST(BodyWriterTest, UnknownElementTypeKeepsItsSeparator) {
  RapFile file;
  Bytes twoAfter = {0x02, 2, 0, 0, 0};  // an int element 2, read from the byte after the 9
  file.root().array("a", Array{1, test::RawElement{{0x09}}, test::RawElement{twoAfter}});
  auto d = decode(file);
  EXPECT_EQ(d->console, "; // Error, unknown array element 9\nat byte 27\n");
  EXPECT_EQ(d->body, "a[] = {1, , 2};\n");
}

// The text of one element alone, as an array of one element shows it.
std::string elementText(const test::Element& element) {
  RapFile file;
  file.root().array("x", Array{element});
  std::string body = decode(file)->body;  // x[] = {...};
  // "x[] = {" is 7 characters and "};\n" is 3. For 0.5 the body "x[] = {0.5};\n" has 13, which
  // leaves the 3 of "0.5".
  return body.substr(7, body.size() - 7 - 3);
}

// The text of `array` as the writer gives it with an output budget of
// `budget` bytes, `*text` holding what comes before it: before every
// element, at every depth, the decode stops once more than the budget is
// written, and the open arrays are closed. Each element's own text is
// decoded once and kept in `texts` (by the element's address).
void writeWithBudget(const Array& array, uint64_t budget, std::string* text,
                     std::map<const test::Element*, std::string>* texts) {
  *text += "{";
  for (size_t i = 0; i < array.elements.size(); ++i) {
    // Checked before an element, so one that starts within the budget is written whole. After "a[]
    // = {" the text is 7 bytes long: a budget of 6 gives "{}", while 7 still admits the first
    // element, -2147483648, and stops before the second, giving "{-2147483648, }".
    if (text->size() > budget) break;
    const test::Element& element = array.elements[i];
    if (const Array* inner = std::get_if<Array>(&element.value)) {
      // The inner call adds to the same text, so the budget covers all depths together. Once it is
      // exceeded, the text only grows, and every enclosing array stops at its own next element.
      writeWithBudget(*inner, budget, text, texts);
    } else {
      auto [at, added] = texts->try_emplace(&element);
      if (added) at->second = elementText(element);
      *text += at->second;
    }
    // Written even when the inner array was just cut short. The separator belongs to the element
    // before it, so a stopped array can end in ", }".
    if (i + 1 != array.elements.size()) *text += ", ";
  }
  *text += "}";
}

// The budget stops an array at the element where the text first exceeds
// it, whatever the elements before gave per input byte: long float texts,
// quote characters doubled, line feeds, nested arrays of every size.
TEST(BodyWriterTest, OutputBudgetStopsAtTheSameElementEverywhere) {
  Array array;
  Array nested{"A\"B", Array{}, Array{-1.17549e-38f, Array{"\"\"\""}}, 7};
  const test::Element kinds[] = {
      -2147483647 - 1,         -2.14748e9f, 5.36729e7f, "\"\"",  "",   "a\nb", test::Text{"T"},
      test::Int64{-1ll << 62}, 0.5f,        nested,     Array{}, "ABC"};
  for (int round = 0; round < 6; ++round) {
    for (const test::Element& kind : kinds) array.elements.push_back(kind);
    array.elements.push_back(Array{round, Array{"x", round * 1.5f}});
  }
  RapFile file;
  file.root().array("a", array);
  Bytes bytes = file.encode();
  std::map<const test::Element*, std::string> texts;
  std::string whole = "a[] = ";
  writeWithBudget(array, UINT64_MAX, &whole, &texts);
  for (uint64_t budget = 0; budget <= whole.size() + 1; ++budget) {
    SCOPED_TRACE(budget);
    MemoryHost host;
    host.inputs["t.bin"] = bytes;
    DecodeLimits limits;
    limits.outputFloor = budget;
    limits.outputPerInputByte = 0;
    limits.workerThreads = 0;
    bool decodedWhole = decodeFile("t.bin", 0, host, limits);
    std::string expected = "a[] = ";
    writeWithBudget(array, budget, &expected, &texts);
    std::string out = withLf(host.outputs["t.cpp"]);
    ASSERT_EQ(out.substr(out.size() - expected.size() - 2), expected + ";\n");
    std::string limitLine = "Output limit of " + std::to_string(budget) + " bytes reached";
    EXPECT_EQ(host.consoleText.find(limitLine) != std::string::npos, expected != whole);
    EXPECT_EQ(decodedWhole, expected == whole) << "a decode that stopped at the limit fails";
  }
}

TEST(BodyWriterTest, DeleteAndAppendEntries) {
  RapFile file;
  file.root().remove("OldClass");
  file.root().append("magazines", Array{"m1", "m2"});
  file.root().value("after", 1);
  auto d = decode(file);
  EXPECT_EQ(d->console, "");
  EXPECT_EQ(d->body,
            "delete OldClass;\n"
            "magazines[] += {\"m1\", \"m2\"};\n"
            "after = 1;\n");
}

TEST(BodyWriterTest, UnknownEntryTypeEndsItsBodyOnly) {
  RapFile file;
  ClassBody& inner = file.root().addClass("Inner");
  inner.value("a", 1);
  inner.raw({0x09, 'x', 0});
  inner.value("lost", 2);
  file.root().value("b", 3);
  file.root().addClass("Later");
  auto d = decode(file, kSeparateRootClasses);
  EXPECT_EQ(d->console,
            "Inner.hpp\nparseClass error: Unknown entry type 9\nat byte 58 in Inner\nLater.hpp\n");
  EXPECT_EQ(d->body, "#include \"Inner.hpp\"\nb = 3;\n#include \"Later.hpp\"\n");
  EXPECT_EQ(d->host.outputs["Inner.hpp"],
            "// Generated by Kolvex v1.05 by Ostrand\n"
            "class Inner {\n"
            "\ta = 1;\n"
            "\t};\n");
}

TEST(BodyWriterTest, EndOfInputInsideABody) {
  RapFile file;
  ClassBody& inner = file.root().addClass("Inner");
  inner.setRawCount(test::compressedInt(3));
  inner.value("a", 1);
  file.root().value("b", 2);
  // The inner body is the last thing in the file: its missing entries read
  // as the code 255 of the end of input.
  auto d = decode(file);
  EXPECT_EQ(d->console, "parseClass error: Unknown entry type 255\nat byte 47 in Inner\n");
  // The entry's tab is written before its type is known: "};" stands one
  // tab deeper than usual.
  EXPECT_EQ(d->body, "class Inner {\n\ta = 1;\n\t};\nb = 2;\n");
}

TEST(BodyWriterTest, RootBodyWithABaseClass) {
  RapFile file;
  file.root().setBase("Root");
  file.root().value("a", 1);
  auto d = decode(file);
  // The root has no braces or line of its own for a base, so the first entry follows the base on
  // the same line.
  EXPECT_EQ(d->body, ": Root a = 1;\n");
}

TEST(BodyWriterTest, BodyOrderInTheFileDoesNotMatter) {
  RapFile file;
  ClassBody& a = file.root().addClass("A", "Base");
  a.addClass("A1").value("x", 1);
  a.addClass("A2");
  file.root().addClass("B").value("y", 2.5f);
  std::string forward = decode(file)->body;
  // Class entries refer to their bodies by offset, so the same tree can be stored with its bodies
  // in the opposite order and must give the same text.
  file.setReverseBodies(true);
  EXPECT_EQ(decode(file)->body, forward);
  EXPECT_EQ(forward,
            "class A : Base {\n"
            "\tclass A1 {\n"
            "\t\tx = 1;\n"
            "\t};\n"
            "\t\n"
            "\tclass A2 {};\n"
            "};\n"
            "\n"
            "class B {\n"
            "\ty = 2.5;\n"
            "};\n");
}

TEST(BodyWriterTest, UnsafeRootClassNamesStayInTheMainOutput) {
  for (const char* name : {"../../x", "/etc/y", ".", "..", "a\\b", "sub/dir"}) {
    RapFile file;
    file.root().addClass(name).value("v", 1);
    auto d = decode(file, kSeparateRootClasses);
    std::string fileName = std::string(name) + ".hpp";
    EXPECT_EQ(d->console, "Cannot create " + fileName + "\n") << name;
    EXPECT_EQ(d->body, "#include \"" + fileName +
                           "\"\n// Generated by Kolvex v1.05 by Ostrand\nclass " + name +
                           " {\n\tv = 1;\n};\n")
        << name;
    EXPECT_EQ(d->host.outputs.size(), 1u) << name << ": only the main output";
  }
}

TEST(BodyWriterTest, RootClassFileNeverReplacesTheInput) {
  RapFile file;
  file.root().addClass("t").value("v", 1);
  MemoryHost host;
  host.inputs["t.hpp"] = file.encode();
  // The main output is written; the refused file makes the decode fail.
  EXPECT_FALSE(decodeFile("t.hpp", kSeparateRootClasses, host));
  EXPECT_EQ(host.outputs.count("t.cpp"), 1u);
  EXPECT_EQ(host.consoleText, "ArmA format\nt.cpp\nNo define block\nCannot create t.hpp\n");
  EXPECT_EQ(host.outputs.count("t.hpp"), 0u);
}

TEST(BodyWriterTest, TwoRootClassesOfOneNameShareTheirFile) {
  RapFile file;
  file.root().addClass("A").value("first", 1);
  file.root().addClass("A").value("second", 2);
  auto d = decode(file, kSeparateRootClasses);
  EXPECT_EQ(d->body, "#include \"A.hpp\"\n#include \"A.hpp\"\n");
  // The second class replaces the first one's text instead of being added to it. The blank line is
  // the separator that precedes a class that is not its body's first entry.
  EXPECT_EQ(d->host.outputs["A.hpp"],
            "// Generated by Kolvex v1.05 by Ostrand\n\nclass A {\n\tsecond = 2;\n};\n");
}

TEST(BodyWriterTest, CycleAndDepthAreRefused) {
  RapFile file;
  ClassBody& loop = file.root().addClass("Loop");
  loop.value("a", 1);
  // This entry points back to the body it stands in. The decoder must write it as an empty class
  // and then go on to "b".
  loop.classEntry("Again", loop);
  loop.value("b", 2);
  auto d = decode(file);
  // Compares the 39 characters up to the offset, whose value depends on how the encoder lays out
  // the file.
  EXPECT_EQ(d->console.substr(0, 39), "parseClass error: Class body at offset ");
  EXPECT_NE(d->console.find("is already being read, not read again\n"), std::string::npos);
  EXPECT_EQ(d->body, "class Loop {\n\ta = 1;\n\t\n\tclass Again {};\n\tb = 2;\n};\n");

  RapFile deep;
  ClassBody* body = &deep.root();
  // Each step descends into the class just added. The 1005 levels exceed the decoder's nesting
  // limit, so "bottom" must not reach the output.
  for (int i = 0; i < 1005; ++i) body = &body->addClass("C");
  body->value("bottom", 1);
  auto d2 = decode(deep);
  EXPECT_NE(d2->console.find("nested too deeply, not read\n"), std::string::npos) << d2->console;
  EXPECT_EQ(d2->body.find("bottom"), std::string::npos);
}

TEST(BodyWriterTest, LongStringsAndNamesAreReadWhole) {
  std::string value(3000, 'v');
  std::string element(3000, 'e');
  std::string className(3000, 'C');
  RapFile file;
  file.root().value("long", value);
  file.root().array("arr", Array{element, 1});
  file.root().addClass(className).value("inside", 1);
  // Reads correctly only if the long texts before it were consumed to their last byte.
  file.root().value("after", 2);
  auto d = decode(file);
  EXPECT_EQ(d->console, "");
  EXPECT_EQ(d->body, "long = \"" + value + "\";\narr[] = {\"" + element + "\", 1};\n\nclass " +
                         className + " {\n\tinside = 1;\n};\nafter = 2;\n");
}

}  // namespace
}  // namespace kolvex

namespace kolvex {
namespace {

// A section named after a property maps its integers to symbols. `_BOOLEANS_` lists properties
// shown as true or false, and `_SOUND_` gives, per array name, the index of the element to show in
// decibels.
const char kTypes[] =
    "[side]\n0=EAST\n1=WEST\n"
    "[s]\n1=ONE\n"
    "[_BOOLEANS_]\nhasDriver=1\n"
    "[_SOUND_]\ns=1\nfirst=0\nfar=5\nneg=-2\n";
const char kComments[] =
    "[properties]\nhasDriver=Has a driver seat\nside=Faction side\n"
    "[classes]\nTurret=The turret\n"
    "[arrays]\nhits=Hit points\nmags=Magazines\n";

TEST(BodyWriterDictionaryTest, SymbolicNamesBooleansAndComments) {
  RapFile file;
  file.root().value("side", 1);
  file.root().value("side", 9);
  file.root().value("hasDriver", 1);
  file.root().value("hasDriver", 0);
  // Neither 0 nor 1, so it stays a number even though the property is listed as boolean.
  file.root().value("hasDriver", 2);
  file.root().array("s", Array{1, 2});  // integer elements are never looked up
  auto d = decode(file, 0, kTypes, kComments);
  // A used section is defined whole, EAST included, though only WEST occurs below. The section "s"
  // gets no block, since its array never asks for a symbol.
  EXPECT_EQ(d->body,
            "#define EAST\t\t0\n#define WEST\t\t1\n\n"
            "#define true\t1\n#define false\t0\n\n"
            "side = WEST;\t// Faction side\n"
            "side = 9;\t// Faction side\n"
            "hasDriver = true;\t// Has a driver seat\n"
            "hasDriver = false;\t// Has a driver seat\n"
            "hasDriver = 2;\t// Has a driver seat\n"
            "s[] = {1, 2};\n");
}

// Many properties with sections of their own, each value asked for again
// and again in changing order: every answer is its own section's, and the
// sections are defined in the order of their first use.
TEST(BodyWriterDictionaryTest, SymbolsOfManySectionsAndValues) {
  constexpr int kSections = 40;
  constexpr int kValues = 30;
  std::string types;
  for (int p = 0; p < kSections; ++p) {
    types += "[p" + std::to_string(p) + "]\n";
    // Every third value has no symbol; the symbols name section and value.
    for (int v = 0; v < kValues; ++v) {
      if (v % 3 != 2) {
        types += std::to_string(v) + "=S" + std::to_string(p) + "_" + std::to_string(v) + "\n";
      }
    }
  }
  RapFile file;
  std::string expected;
  uint32_t state = 7;
  for (int i = 0; i < 3000; ++i) {
    // A fixed start value gives the same sequence on every run, and unsigned overflow wraps by
    // definition. The first step gives 3429651764, so p is 52332 % 40 = 12 and v is 13397077 % 30
    // = 7: the line "p12 = S12_7;".
    state = state * 1103515245u + 12345u;
    int p = static_cast<int>(state >> 16) % kSections;
    int v = static_cast<int>(state >> 8) % kValues;
    file.root().value("p" + std::to_string(p), v);
    std::string symbol =
        v % 3 != 2 ? "S" + std::to_string(p) + "_" + std::to_string(v) : std::to_string(v);
    expected += "p" + std::to_string(p) + " = " + symbol + ";\n";
  }
  auto d = decode(file, 0, types, "");
  // The define lines start with "#", so the first line starting with "p" is the first property.
  // The + 1 below skips the line feed that was matched along with it.
  size_t body = d->body.find("\np");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(d->body.substr(body + 1), expected);
}

TEST(BodyWriterDictionaryTest, CommentedArrayAndClassLayout) {
  RapFile file;
  ClassBody& vehicle = file.root().addClass("Vehicle");
  vehicle.value("a", 1);
  vehicle.array("hits", Array{1, 2});
  vehicle.addClass("Turret");
  vehicle.append("mags", Array{"m"});
  file.root().addClass("Turret");
  auto d = decode(file, 0, "", kComments);
  // A commented array gets a tab-only line and its comment above it and a blank line below. A
  // commented class keeps its usual separator, with the comment between that and the class line.
  EXPECT_EQ(d->body,
            "class Vehicle {\n"
            "\ta = 1;\n"
            "\t\n"
            "\t// Hit points\n"
            "\thits[] = {1, 2};\n"
            "\n"
            "\t\n"
            "\t// The turret\n"
            "\tclass Turret {};\n"
            "\t\n"
            "\t// Magazines\n"
            "\tmags[] += {\"m\"};\n"
            "\n"
            "};\n"
            "\n"
            "// The turret\n"
            "class Turret {};\n");
  auto off = decode(file, kNoAutoComments, "", kComments);
  // The search is meaningful because `decode` has already removed the preamble, which consists of
  // "//" lines itself.
  EXPECT_EQ(off->body.find("//"), std::string::npos) << off->body;
}

// A class's comment is found in any case of its name's ASCII letters and
// with blanks around it, as the profile lookup trims them; near names get
// none.
TEST(BodyWriterDictionaryTest, ClassCommentsMatchAsTheLookupMatches) {
  RapFile file;
  for (const char* name : {"TURRET", "turret ", "Turrets", "Turre", "\tturret", "T", "urret"}) {
    file.root().addClass(name);
  }
  auto d = decode(file, 0, "", kComments);
  // Trimming and case folding serve the lookup alone: the class line shows the name as stored,
  // blanks and tab included.
  EXPECT_EQ(d->body,
            "// The turret\nclass TURRET {};\n\n"
            "// The turret\nclass turret  {};\n\n"
            "class Turrets {};\n\n"
            "class Turre {};\n\n"
            "// The turret\nclass \tturret {};\n\n"
            "class T {};\n\n"
            "class urret {};\n");
}

TEST(BodyWriterDictionaryTest, SoundIndexSelectsOneFloatPerLiteral) {
  RapFile file;
  file.root().array("s", Array{"a", 1, 0.5f});
  // The index counts within each inner literal, so both have their element 1 replaced. The number
  // is 20 * log10 of the value: 1.0 gives db0 and 10.0 gives db20.
  file.root().array("s", Array{Array{"a", 1.0f, 2}, Array{"b", 10.0f, 2}});
  file.root().array("first", Array{10.0f, 10.0f});
  // Index 5 lies past the end of this array, and "neg" has a negative index, so in both cases the
  // floats stay as they are.
  file.root().array("far", Array{10.0f, 10.0f});
  file.root().array("neg", Array{10.0f, 10.0f});
  // The selected element is 0.0, which has no logarithm, so it is written as a plain float.
  file.root().array("s", Array{"x", 0.0f, -1.0f});
  auto d = decode(file, 0, kTypes, "");
  EXPECT_EQ(d->body,
            "s[] = {\"a\", 1, 0.5};\n"
            "s[] = {{\"a\", db0, 2}, {\"b\", db20, 2}};\n"
            "first[] = {db20, 10.0};\n"
            "far[] = {10.0, 10.0};\n"
            "neg[] = {10.0, 10.0};\n"
            "s[] = {\"x\", 0.0, -1.0};\n");
}

// A string that would be written bare but is a name the preamble may
// #define keeps its quotes: bare, it would read back as the defined value.
// Names only a "_BOOLEANS_" or "_SOUND_" line gives, longer texts and
// other texts stay as they were.
TEST(BodyWriterDictionaryTest, StringsThatADefineWouldTurnIntoNumbersKeepTheirQuotes) {
  const char types[] =
      "[side]\n0=EAST\n3=CIV\n[unused]\n1=GUER\n"
      "[_BOOLEANS_]\nFLAG=YES\n[_SOUND_]\nsnd=LOUD\n";
  RapFile file;
  file.root().value("faction", "CIV");
  file.root().value("other", "GUER");
  file.root().value("longer", "CIVS");
  file.root().value("flag", "YES");
  file.root().value("sound", "LOUD");
  file.root().value("plain", "SOLDIER");
  file.root().array("sides", Array{"EAST", "WEST", 3});
  auto d = decode(file, 0, types, "");
  EXPECT_EQ(d->body,
            "faction = \"CIV\";\n"
            "other = \"GUER\";\n"
            "longer = CIVS;\n"
            "flag = YES;\n"
            "sound = LOUD;\n"
            "plain = SOLDIER;\n"
            "sides[] = {\"EAST\", WEST, 3};\n");
}

}  // namespace
}  // namespace kolvex
