// The type and comment dictionaries: symbolic names, booleans, the decibel
// element, the #define blocks and comments, on dictionaries given as text,
// and the define blocks of a run over several files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/decode_state.h"
#include "decoder/hosts.h"
#include "decoder/name_cache.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"
#include "platform/platform.h"
#include "tools/dictionary_lookups.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

// A dictionary in the shape of the shipped one, with the corner cases the
// lookups must get right.
constexpr const char* kTypes =
    "[scope]\n"
    "0=private\n"
    "1=protected\n"
    "2=public\n"
    "[side]\n"
    "-3=SIDE_MINUS_THREE\n"
    "0=EAST\n"
    "1=WEST\n"
    "[hasGunner]\n"  // a boolean property with a name of its own for 0
    "0=NO_GUNNER\n"
    "[emptyValue]\n"
    "4=\n"
    "[formula]\n"  // "=" within a value, and a line without one
    "1=A=B\n"
    "no equals sign\n"
    "2=C\n"
    "[empty]\n"
    "[_BOOLEANS_]\n"
    "hasDriver=1\n"
    "hasGunner=1\n"
    "blankFlag=\n"  // an empty value reads as the default -1
    "minusOne=-1\n"
    "[_SOUND_]\n"
    "soundEngine=1\n"
    "soundFirst=0\n"
    "soundQuoted=\"2\"\n";

struct TypeNameCase {
  const char* name;
  int32_t value;
  const char* expected;
  // The sections registered by this lookup alone.
  std::vector<std::string> registered;
};

class LookupTypeNameTest : public testing::TestWithParam<TypeNameCase> {};

TEST_P(LookupTypeNameTest, NameAndRegistration) {
  const TypeNameCase& c = GetParam();
  TypeDictionary types = TypeDictionary::fromText(kTypes);
  UsedTypeSections used;
  EXPECT_EQ(test::typeNameOf(types, c.name, c.value, &used), c.expected);
  EXPECT_EQ(used.entries(), c.registered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupTypeNameTest,
    testing::Values(TypeNameCase{"scope", 2, "public", {"scope"}},
                    // Keys are spelled as %d spells the value: a minus sign, no zeros.
                    TypeNameCase{"side", -3, "SIDE_MINUS_THREE", {"side"}},
                    // A section name matches regardless of ASCII case; the registered
                    // name is the property's own spelling.
                    TypeNameCase{"SCOPE", 0, "private", {"SCOPE"}},
                    // A section without the value's key registers nothing.
                    TypeNameCase{"scope", 7, "", {}}, TypeNameCase{"unknown", 1, "", {}},
                    // Booleans: 0 and 1 only, and they register "_BOOLEANS_".
                    TypeNameCase{"hasDriver", 1, "true", {"_BOOLEANS_"}},
                    TypeNameCase{"hasDriver", 0, "false", {"_BOOLEANS_"}},
                    TypeNameCase{"hasDriver", 2, "", {}},
                    // A property's own section wins over "_BOOLEANS_" ...
                    TypeNameCase{"hasGunner", 0, "NO_GUNNER", {"hasGunner"}},
                    // ... and where it has no name for the value, the boolean applies.
                    TypeNameCase{"hasGunner", 1, "true", {"_BOOLEANS_"}},
                    // An empty value in "_BOOLEANS_" or the value -1 make no boolean.
                    TypeNameCase{"blankFlag", 1, "", {}}, TypeNameCase{"minusOne", 1, "", {}},
                    // An empty symbolic name counts as none.
                    TypeNameCase{"emptyValue", 4, "", {}},
                    TypeNameCase{"formula", 1, "A=B", {"formula"}}),
    [](const testing::TestParamInfo<TypeNameCase>& info) {
      std::string name = std::string(info.param.name) + "_" +
                         (info.param.value < 0 ? "minus" + std::to_string(-info.param.value)
                                               : std::to_string(info.param.value));
      return name;
    });

TEST(LookupSoundIndexTest, ElementFromSoundSection) {
  TypeDictionary types = TypeDictionary::fromText(kTypes);
  EXPECT_EQ(test::soundIndexOf(types, "soundEngine"), 1);
  EXPECT_EQ(test::soundIndexOf(types, "SOUNDENGINE"), 1);
  EXPECT_EQ(test::soundIndexOf(types, "soundFirst"), 0);
  EXPECT_EQ(test::soundIndexOf(types, "soundQuoted"), 2);
  EXPECT_EQ(test::soundIndexOf(types, "soundMissing"), -1);
  TypeDictionary none = TypeDictionary::fromText("");
  EXPECT_EQ(test::soundIndexOf(none, "soundEngine"), -1);
}

TEST(UsedTypeSectionsTest, OrderOfFirstUseEachOnceExact) {
  TypeDictionary types = TypeDictionary::fromText(kTypes);
  UsedTypeSections used;
  test::typeNameOf(types, "side", 1, &used);
  test::typeNameOf(types, "hasDriver", 1, &used);
  test::typeNameOf(types, "scope", 2, &used);
  test::typeNameOf(types, "side", 0, &used);
  test::typeNameOf(types, "hasDriver", 0, &used);
  test::typeNameOf(types, "Scope", 1, &used);  // another spelling is another entry
  EXPECT_EQ(used.entries(), (std::vector<std::string>{"side", "_BOOLEANS_", "scope", "Scope"}));
  used.clear();
  EXPECT_TRUE(used.entries().empty());
}

TEST(WriteTypeDefinesTest, BlocksInOrderOfFirstUse) {
  TypeDictionary types = TypeDictionary::fromText(kTypes);
  UsedTypeSections used;
  used.add("side");
  used.add("_BOOLEANS_");
  used.add("formula");
  used.add("empty");     // registered, but without lines
  used.add("vanished");  // registered, but no such section
  std::string out;
  types.writeTypeDefines(used, &out);
  EXPECT_EQ(out,
            // every line of the section, also values the file did not use
            "#define SIDE_MINUS_THREE\t\t-3\n"
            "#define EAST\t\t0\n"
            "#define WEST\t\t1\n"
            "\n"
            "#define true\t1\n"
            "#define false\t0\n"
            "\n"
            // split at the first "="; the line without one is left out
            "#define A=B\t\t1\n"
            "#define C\t\t2\n"
            "\n"
            "\n"
            "\n");
}

TEST(WriteTypeDefinesTest, NothingForNoSections) {
  TypeDictionary types = TypeDictionary::fromText(kTypes);
  std::string out;
  types.writeTypeDefines(UsedTypeSections(), &out);
  EXPECT_EQ(out, "");
}

// The original tool kept 64 section names of 127 characters and read a
// section into 2048 bytes; every section used and every line of it must make
// it into the output, or the body names a define that was never written.
TEST(WriteTypeDefinesTest, NoCapOnSectionsNamesOrSectionSize) {
  std::string text;
  std::string expected;
  UsedTypeSections used;
  const std::string longName(300, 'n');
  for (int s = 0; s < 100; ++s) {
    std::string name = longName + std::to_string(s);
    text += "[" + name + "]\n";
    for (int k = 0; k < (s == 0 ? 200 : 1); ++k) {
      std::string value = "NAME_" + std::to_string(s) + "_" + std::to_string(k);
      text += std::to_string(k) + "=" + value + "\n";
      expected += "#define " + value + "\t\t" + std::to_string(k) + "\n";
    }
    expected += "\n";
  }
  TypeDictionary types = TypeDictionary::fromText(text);
  for (int s = 0; s < 100; ++s) {
    std::string name = longName + std::to_string(s);
    ASSERT_EQ(test::typeNameOf(types, name, 0, &used), "NAME_" + std::to_string(s) + "_0");
  }
  ASSERT_EQ(used.entries().size(), 100u);
  EXPECT_EQ(used.entries()[99], longName + "99");
  std::string out;
  types.writeTypeDefines(used, &out);
  EXPECT_GT(text.find("[" + longName + "1]"), 2048u);  // the first section is that long
  EXPECT_EQ(out, expected);
}

// A looked-up text holds at most 2047 characters, as the tool's 2048-byte
// buffers always did, for symbolic names and comments alike.
TEST(LookupLimitTest, TextsCutTo2047) {
  const std::string longText(5000, 'x');
  TypeDictionary types = TypeDictionary::fromText("[p]\n1=" + longText + "\n");
  UsedTypeSections used;
  EXPECT_EQ(test::typeNameOf(types, "p", 1, &used), longText.substr(0, 2047));
  CommentDictionary comments = CommentDictionary::fromText("[properties]\np=" + longText + "\n");
  EXPECT_EQ(test::commentOf(comments, "p", "properties"), longText.substr(0, 2047));
  // The define block still holds the whole name.
  std::string out;
  types.writeTypeDefines(used, &out);
  EXPECT_EQ(out, "#define " + longText + "\t\t1\n\n");
}

TEST(LookupCommentTest, SectionsAreSeparateNameSpaces) {
  CommentDictionary comments = CommentDictionary::fromText(
      "[properties]\n"
      "scope=Who can see it\n"
      "Turrets=a property comment\n"
      "[classes]\n"
      "Turrets=Turrets of the vehicle\n"
      "[arrays]\n"
      "weapons=Weapons carried\n"
      "quoted=\"  kept blanks  \"\n");
  struct {
    const char* key;
    const char* section;
    const char* expected;
  } cases[] = {
      {"scope", "properties", "Who can see it"},
      {"scope", "classes", ""},
      {"Turrets", "classes", "Turrets of the vehicle"},
      {"Turrets", "properties", "a property comment"},
      {"turrets", "CLASSES", "Turrets of the vehicle"},
      {"weapons", "arrays", "Weapons carried"},
      {"weapons", "properties", ""},
      {"quoted", "arrays", "  kept blanks  "},
      {"missing", "arrays", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::commentOf(comments, c.key, c.section), c.expected) << c.key << " " << c.section;
  }
  CommentDictionary empty = CommentDictionary::fromText("");
  EXPECT_EQ(test::commentOf(empty, "scope", "properties"), "");
}

TEST(DictionaryPathTest, BesideTheExecutable) {
  std::string exe = platform::executablePath();
  ASSERT_FALSE(exe.empty());
  std::string path = dictionaryPath("rapTypes.txt");
  EXPECT_EQ(path,
            exe.substr(0, exe.find_last_of("/\\")) + platform::kPathSeparator + "rapTypes.txt");
}

// The shipped dictionaries hold the names the bundled example shows.
TEST(ShippedDictionariesTest, ReadAsIntended) {
  std::vector<uint8_t> typesText;
  std::vector<uint8_t> commentsText;
  ASSERT_TRUE(platform::readWholeFile(KOLVEX_SOURCE_DIR "/data/rapTypes.txt", &typesText));
  ASSERT_TRUE(platform::readWholeFile(KOLVEX_SOURCE_DIR "/data/rapComments.txt", &commentsText));
  TypeDictionary types = TypeDictionary::fromText(std::string(typesText.begin(), typesText.end()));
  CommentDictionary comments =
      CommentDictionary::fromText(std::string(commentsText.begin(), commentsText.end()));
  UsedTypeSections used;
  EXPECT_EQ(test::typeNameOf(types, "scope", 2, &used), "public");
  EXPECT_EQ(test::typeNameOf(types, "side", 7, &used), "LOGIC");
  EXPECT_EQ(test::typeNameOf(types, "hasDriver", 1, &used), "true");
  EXPECT_EQ(test::typeNameOf(types, "canFloat", 0, &used), "false");
  EXPECT_EQ(test::soundIndexOf(types, "soundEngine"), 1);
  EXPECT_EQ(test::soundIndexOf(types, "soundFire"), 1);
  for (const char* name : {"scope", "side", "displayName", "model", "armor", "maxSpeed", "crew",
                           "faction", "vehicleClass", "fuelCapacity"}) {
    EXPECT_NE(test::commentOf(comments, name, "properties"), "") << name;
  }
  for (const char* name : {"CfgPatches", "CfgVehicles", "CfgWeapons", "CfgAmmo", "CfgMagazines",
                           "Turrets", "MainTurret", "HitPoints"}) {
    EXPECT_NE(test::commentOf(comments, name, "classes"), "") << name;
  }
  for (const char* name :
       {"units", "weapons", "requiredAddons", "magazines", "soundEngine", "hiddenSelections"}) {
    EXPECT_NE(test::commentOf(comments, name, "arrays"), "") << name;
  }
  // The header comment lines define nothing.
  std::string out;
  types.writeTypeDefines(used, &out);
  EXPECT_EQ(out.find(';'), std::string::npos) << out;
  EXPECT_EQ(out.substr(0, 40), "#define private\t\t0\n#define protected\t\t1\n");
}

// --- Through the decoder -------------------------------------------------

// The #define blocks of an output: the text between the preamble's options
// line and the body.
std::string defineBlocks(const std::string& output) {
  size_t start = output.find("Automatic comments: ");
  start = output.find("\r\n\r\n", start) + 4;
  size_t end = output.find("class ", start);
  if (end == std::string::npos) end = output.find(" = ", start);
  end = output.rfind("\r\n", end);
  return output.substr(start, end + 2 - start);
}

TEST(DictionaryDecodeTest, EachOutputDefinesOnlyItsOwnSections) {
  MemoryHost host(kTypes, "[properties]\nscope=Who can see it\n");
  test::RapFile first;
  test::ClassBody& car = first.root().addClass("Car");
  car.value("side", 1);
  car.value("hasDriver", 1);
  car.value("scope", 2);
  test::RapFile second;
  test::ClassBody& tank = second.root().addClass("Tank");
  tank.value("scope", 0);
  tank.value("side", 5);  // no name for 5: decimal, nothing registered
  host.inputs["first.bin"] = first.encode();
  host.inputs["second.bin"] = second.encode();
  ASSERT_TRUE(decodeFile("first.bin", 0, host));
  ASSERT_TRUE(decodeFile("second.bin", 0, host));

  const std::string& one = host.outputs["first.cpp"];
  const std::string& two = host.outputs["second.cpp"];
  EXPECT_EQ(defineBlocks(one),
            "#define SIDE_MINUS_THREE\t\t-3\r\n#define EAST\t\t0\r\n#define WEST\t\t1\r\n\r\n"
            "#define true\t1\r\n#define false\t0\r\n\r\n"
            "#define private\t\t0\r\n#define protected\t\t1\r\n#define public\t\t2\r\n\r\n");
  EXPECT_EQ(defineBlocks(two),
            "#define private\t\t0\r\n#define protected\t\t1\r\n#define public\t\t2\r\n\r\n");
  EXPECT_NE(one.find("side = WEST;"), std::string::npos) << one;
  EXPECT_NE(one.find("hasDriver = true;"), std::string::npos) << one;
  EXPECT_NE(two.find("side = 5;"), std::string::npos) << two;
  EXPECT_NE(two.find("scope = private;"), std::string::npos) << two;
  EXPECT_NE(two.find("Who can see it"), std::string::npos) << two;
}

// Comments come per entry kind; a boolean keeps its own name's comment; an
// external class reference gets none; "-nc" turns them all off.
TEST(DictionaryDecodeTest, CommentsPerEntryKindAndSwitch) {
  const std::string comments =
      "[properties]\nhasDriver=Driver seat\nTurret=as a property\n"
      "[classes]\nTurret=as a class\nBase=as a class too\n"
      "[arrays]\nTurret=as an array\n";
  test::RapFile file;
  test::ClassBody& car = file.root().addClass("Car");
  car.value("hasDriver", 1);
  car.value("Turret", 3);
  car.array("Turret", {1, 2});
  car.addClass("Turret");
  car.external("Base");
  for (DecodeOptions options : {DecodeOptions{0}, kNoAutoComments}) {
    MemoryHost host(kTypes, comments);
    host.inputs["car.bin"] = file.encode();
    ASSERT_TRUE(decodeFile("car.bin", options, host));
    const std::string& out = host.outputs["car.cpp"];
    bool on = options == 0;
    EXPECT_NE(out.find("hasDriver = true;"), std::string::npos) << out;
    for (const char* comment : {"Driver seat", "as a property", "as a class", "as an array"}) {
      EXPECT_EQ(out.find(comment) != std::string::npos, on) << comment << "\n" << out;
    }
    EXPECT_EQ(out.find("as a class too"), std::string::npos) << out;
    EXPECT_NE(out.find(on ? "Automatic comments: Enabled" : "Automatic comments: Disabled"),
              std::string::npos);
  }
}

TEST(DictionaryDecodeTest, NoDictionariesNoDefines) {
  MemoryHost host;
  test::RapFile file;
  file.root().addClass("Car").value("scope", 2);
  host.inputs["plain.bin"] = file.encode();
  ASSERT_TRUE(decodeFile("plain.bin", 0, host));
  const std::string& out = host.outputs["plain.cpp"];
  EXPECT_NE(out.find("Automatic comments: Enabled\r\n\r\nclass Car"), std::string::npos) << out;
  EXPECT_NE(out.find("scope = 2;"), std::string::npos) << out;
}

TEST(NameCacheTest, OneEntryPerNameAndBounded) {
  NameCache cache;
  std::vector<std::string> names;
  for (size_t i = 0; i < NameCache::kMaxNames + 100; ++i)
    names.push_back("name" + std::to_string(i));
  ASSERT_NE(cache.find(""), nullptr);
  EXPECT_EQ(cache.find("")->name, "");
  NameFacts* first = cache.find(names[0]);
  ASSERT_NE(first, nullptr);
  first->typeSection = 7;
  EXPECT_EQ(cache.find(names[0])->typeSection, 7);
  EXPECT_EQ(cache.find(std::string_view("name0x", 5))->typeSection, 7);  // bytes, not pointers
  size_t held = 0;
  for (const std::string& name : names) held += cache.find(name) != nullptr;
  EXPECT_EQ(held, NameCache::kMaxNames - 1);  // "" holds one place
  EXPECT_EQ(cache.size(), NameCache::kMaxNames);
  EXPECT_EQ(cache.find(names[0])->typeSection, 7);  // kept through every growth
}

// A name read in whole words from the input, one read byte by byte (near
// the input's end, or held elsewhere) and the same bytes anywhere else are
// one name: every length up to past the words, every byte value.
TEST(NameCacheTest, ANameIsItsBytesWhereverItLies) {
  std::vector<uint8_t> input(64, 0xFF);
  NameCache cache;
  cache.setReadable(input);
  for (size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    std::string name;
    for (size_t i = 0; i < n; ++i) name.push_back(static_cast<char>(0x80 + 7 * n + i));
    std::copy(name.begin(), name.end(), input.begin() + 4);          // whole words
    std::copy(name.begin(), name.end(), input.end() - name.size());  // at the end
    auto at = [&input](size_t offset, size_t size) {
      return std::string_view(reinterpret_cast<const char*>(input.data()) + offset, size);
    };
    NameFacts* first = cache.find(at(4, n));
    ASSERT_NE(first, nullptr);
    first->soundIndex = static_cast<int32_t>(n);
    EXPECT_EQ(cache.find(name), first);
    EXPECT_EQ(cache.find(at(input.size() - n, n)), first);
    EXPECT_EQ(cache.find(at(4, n)), first);
    // The bytes that follow the name in the input are no part of it.
    if (n > 0) {
      EXPECT_NE(cache.find(at(4, n - 1)), first);
    }
  }
  EXPECT_EQ(cache.size(), 21u + 19u);  // the names, and their first bytes but for ""
}

// Names past what the decoder remembers are looked up directly, with the
// same answers and the same registrations.
TEST(DictionaryDecodeTest, AnswersBeyondTheNameCache) {
  test::RapFile file;
  test::ClassBody* part = nullptr;
  for (size_t i = 0; i < NameCache::kMaxNames + 10; ++i) {
    // Counts of up to 14 bits, as encoders write them.
    if (i % 10000 == 0) part = &file.root().addClass("Part" + std::to_string(i));
    part->value("p" + std::to_string(i), 5);
  }
  test::ClassBody& car = file.root().addClass("Car");
  car.value("side", 1);
  car.value("hasDriver", 0);
  car.array("soundEngine", {1.0f, 10.0f});
  MemoryHost host(kTypes, "[properties]\nside=Whose side\n[arrays]\nsoundEngine=Engine\n");
  host.inputs["many.bin"] = file.encode();
  ASSERT_TRUE(decodeFile("many.bin", 0, host));
  const std::string& out = host.outputs["many.cpp"];
  EXPECT_NE(out.find("side = WEST;\t// Whose side\r\n"), std::string::npos);
  EXPECT_NE(out.find("hasDriver = false;\r\n"), std::string::npos);
  EXPECT_NE(out.find("// Engine\r\n\tsoundEngine[] = {1.0, db20};"), std::string::npos);
  EXPECT_EQ(defineBlocks(out),
            "#define SIDE_MINUS_THREE\t\t-3\r\n#define EAST\t\t0\r\n#define WEST\t\t1\r\n\r\n"
            "#define true\t1\r\n#define false\t0\r\n\r\n");
}

}  // namespace
}  // namespace kolvex
