// The profile reader against the answers of the real Windows profile calls,
// recorded (under Wine) for the INI files of the shared profile-cases folder,
// plus a few cases of our own around what that table does not reach.
#include "dictionaries/profile_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/case_files.h"
#include "tools/profile_api.h"

namespace kolvex {
namespace {

using test::readLines;
using test::splitTabs;
using test::unescape;

const std::string kCasesDir = KOLVEX_SHARED_DIR "/profile-cases";

// The recorded buffer: its bytes, or for long buffers the first and last
// bytes and the length shown as "PREFIX ...[N bytes]... SUFFIX". A byte the
// call did not write shows as 0xCC.
struct Shown {
  std::string head;
  std::string tail;
  size_t size = 0;
};

Shown parseShown(const std::string& answer) {
  size_t at = answer.find("buf=\"");
  Shown shown;
  if (at == std::string::npos) return shown;
  std::string raw = answer.substr(at + 5);
  raw.pop_back();  // the closing quote
  size_t cut = raw.find(" ...[");
  if (cut == std::string::npos) {
    shown.head = unescape(raw);
    shown.size = shown.head.size();
    return shown;
  }
  size_t sizeEnd = raw.find(" bytes]... ", cut);
  shown.head = unescape(raw.substr(0, cut));
  shown.size = std::stoul(raw.substr(cut + 5, sizeEnd - cut - 5));
  shown.tail = unescape(raw.substr(sizeEnd + 11));
  return shown;
}

// True when `written` is what the recorded buffer shows, bytes left alone
// (0xCC) aside.
bool matchesShown(const std::string& written, const Shown& shown) {
  if (written.size() > shown.size) return false;
  std::string full = written + std::string(shown.size - written.size(), '\xCC');
  if (full.compare(0, shown.head.size(), shown.head) != 0) return false;
  return full.compare(full.size() - shown.tail.size(), shown.tail.size(), shown.tail) == 0;
}

uint32_t parseRet(const std::string& answer) {
  size_t at = answer.find("ret=");
  return static_cast<uint32_t>(std::stoul(answer.substr(at + 4)));
}

// Every S, I and X query of queries-cmds*.tsv, answered by our emulations of
// the calls and compared with results-wine*.txt (return value and the bytes
// written). Rows left out, and why:
// - N (section names), ST and XT (summaries of long answers) and W (file
//   writes): calls or records the dictionaries do not use;
// - <NULL> sections or keys: the key and section-name lists, which the
//   dictionaries never ask for;
// - files not named under {DIR}: they test how Windows resolves relative
//   and bare paths, not how a file reads;
// - cache.*: the file was rewritten between those queries, so the file on
//   disk holds only its last content.
// Rows with buffer sizes other than the dictionaries' 2048 bytes are checked
// too: the emulations follow the calls' cutting rules for every size.
TEST(ProfileFileCasesTest, MatchesRecordedAnswers) {
  if (!std::ifstream(kCasesDir + "/README.md")) {
    GTEST_SKIP() << "profile cases not found in " << kCasesDir;
  }
  std::map<std::string, ProfileFile> files;
  auto fileFor = [&](const std::string& windowsPath) -> const ProfileFile& {
    auto it = files.find(windowsPath);
    if (it != files.end()) return it->second;
    std::string path = windowsPath.substr(std::string("{DIR}\\\\").size());
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    std::string cleaned;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') continue;
      cleaned.push_back(path[i]);
    }
    return files.emplace(windowsPath, ProfileFile::load(kCasesDir + "/" + cleaned)).first->second;
  };

  int checked = 0;
  int skipped = 0;
  for (const char* suffix : {"", "2", "3"}) {
    std::vector<std::string> queries = readLines(kCasesDir + "/queries-cmds" + suffix + ".tsv");
    std::vector<std::string> answers = readLines(kCasesDir + "/results-wine" + suffix + ".txt");
    ASSERT_EQ(queries.size(), answers.size()) << "queries-cmds" << suffix;
    ASSERT_FALSE(queries.empty()) << "queries-cmds" << suffix;
    for (size_t row = 0; row < queries.size(); ++row) {
      std::vector<std::string> q = splitTabs(queries[row]);
      ASSERT_GE(q.size(), 7u) << queries[row];
      const std::string& id = q[0];
      const std::string& call = q[1];
      const std::string& answer = answers[row];
      ASSERT_EQ(answer.substr(0, id.size() + 1), id + "\t") << "row order differs at " << id;
      bool usable = (call == "S" || call == "I" || call == "X") && q[3] != "<NULL>" &&
                    q[4] != "<NULL>" && q[2].rfind("{DIR}\\\\", 0) == 0 &&
                    id.rfind("cache.", 0) != 0;
      if (!usable) {
        ++skipped;
        continue;
      }
      const ProfileFile& file = fileFor(q[2]);
      std::string section = unescape(q[3]);
      std::string key = unescape(q[4]);
      uint32_t size = static_cast<uint32_t>(std::stoul(q[6]));
      SCOPED_TRACE(id + ": " + answer);
      if (call == "I") {
        EXPECT_EQ(profile_api::getPrivateProfileInt(file, section, key, std::stoi(q[5])),
                  parseRet(answer));
      } else {
        profile_api::Answer ours =
            call == "S" ? profile_api::getPrivateProfileString(
                              file, section, key, q[5] == "<NULL>" ? "" : unescape(q[5]), size)
                        : profile_api::getPrivateProfileSection(file, section, size);
        EXPECT_EQ(ours.ret, parseRet(answer));
        EXPECT_TRUE(matchesShown(ours.written, parseShown(answer)))
            << "written: " << testing::PrintToString(ours.written);
      }
      ++checked;
    }
  }
  std::cout << "[ profile  ] checked " << checked << " recorded answers, skipped " << skipped
            << "\n";
  EXPECT_GT(checked, 200);
}

// Cases the recorded table does not hold, each an INI text and the answers
// its queries must give.
struct StringCase {
  const char* name;
  std::string_view ini;
  const char* section;
  std::string_view key;
  std::optional<std::string> expected;
};

using namespace std::string_view_literals;

class ProfileStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(ProfileStringTest, Answers) {
  const StringCase& c = GetParam();
  ProfileFile file = ProfileFile::parse(c.ini);
  std::optional<std::string_view> got = file.getString(c.section, c.key);
  EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileStringTest,
    testing::Values(
        // The first key of a name wins even when its line has no "=".
        StringCase{"ValuelessKeyShadowsLater", "[s]\nk\nk=1\n", "s", "k", std::nullopt},
        // A run of lines with an empty key keeps only its first line.
        StringCase{"EmptyKeyRunKeepsFirst", "[s]\n=a\n=b\n", "s", "", "a"},
        // A NUL ends a key name: the rest of the name is out of reach.
        StringCase{"NulEndsKeyName", "[s]\nab\0cd=v\n"sv, "s", "ab", "v"},
        StringCase{"NulEndsSectionName", "[ab\0cd]\nk=v\n"sv, "ab", "k", "v"},
        // Blanks before the NUL stay: the line was trimmed at its end.
        StringCase{"BlanksBeforeNulKept", "[s]\nk=ab  \0cd\n"sv, "s", "k", "ab  "},
        // VT, FF and Ctrl-Z are blanks too; the no-break space and other
        // control characters are not (checked under Wine).
        StringCase{"CtrlZVtFfTrimmed", "[s]\n\x1a\vk\f=\fv\x1a\n", "s", "k", "v"},
        StringCase{"NbspKept", "[s]\nk\xa0=\xa0v\n", "s", "k\xa0", "\xa0v"},
        StringCase{"NbspKeyNotTrimmed", "[s]\nk\xa0=v\n", "s", "k", std::nullopt},
        StringCase{"ControlKept",
                   "[s]\n\x1f"
                   "k=v\n",
                   "s",
                   "\x1f"
                   "k",
                   "v"},
        // A query's NUL ends it as well.
        StringCase{"QueryCutAtNul", "[s]\nk=v\n", "s", "k\0x"sv, "v"},
        // UTF-8 after a BOM becomes Windows-1252; what that code page lacks
        // (the Euro sign has a byte, the snowman has none) becomes "?", a bad
        // byte too.
        StringCase{"Utf8Converted", "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\xE2\x98\x83\xFFz\n", "s", "k",
                   "\x80??z"},
        // Latin Extended-A letters and typographic spaces get the stand-ins
        // the Windows conversion picks: base letters, and the letters the code
        // page has.
        StringCase{"Utf8LatinExtendedA",
                   "\xEF\xBB\xBF[s]\nk=\xC4\x8D\xC5\x99\xC4\x90\xC5\x82\xC5\xA0\xE2\x80\x83x"
                   "\xE2\x80\x91\xC4\xB2\n",
                   "s", "k", "cr\xD0l\x8A x-?"},
        StringCase{"Utf8AstralIsTwoUnits", "\xEF\xBB\xBF[s]\nk=\xF0\x9F\x98\x80\n", "s", "k", "??"},
        // Ill-formed UTF-8: one "?" for the bytes a failed sequence took, as
        // observed under Wine (lone continuation bytes, C0/C1 and F5-FF leads
        // are one each; an overlong E0 80 or a surrogate ED A0 takes two bytes;
        // a lead cut short by a non-continuation byte takes only itself).
        StringCase{"Utf8IllFormed",
                   "\xEF\xBB\xBF[s]\nk=a\xC3y\xE2\x82y\xED\xA0\x80y\xC0\x80y\xF5y\x80\x80y"
                   "\xF4\x90\x80\x80y\xE0\x80\x80y\n",
                   "s", "k", "a?y?y??y??y?y??y???y??y"},
        // UTF-16 big endian with its BOM.
        StringCase{"Utf16BigEndian", "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0\xE9"sv, "s", "k", "\xE9"},
        // A header whose "]" comes first and text after it.
        StringCase{"HeaderNameToLastBracket", "[a]b]c\nk=v\n", "a]b", "k", "v"},
        // Each section finds its own keys only, and a later section of the
        // same name adds none.
        StringCase{"KeyOfAnotherSection", "[a]\nk=1\n[b]\nj=2\n", "b", "k", std::nullopt},
        StringCase{"KeyOfALaterSameSection", "[a]\nk=1\n[A]\nj=2\n", "a", "j", std::nullopt}),
    [](const testing::TestParamInfo<StringCase>& info) { return info.param.name; });

TEST(ProfileIntTest, ReadsLikeTheCall) {
  struct {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {"0b101", 5},                           // binary prefix
      {"0o17", 15},                           // octal prefix
      {"-0b1", 0xFFFFFFFF},                   // sign before the prefix
      {"\"0x10\"", 16},                       // quotes dropped first
      {"000000000000000000000000000012", 1},  // only 29 characters are read
      {"\x01\x02 7", 7},                      // control characters skipped
  };
  for (const auto& c : cases) {
    ProfileFile file = ProfileFile::parse(std::string("[s]\nk=") + c.value + "\n");
    EXPECT_EQ(static_cast<uint32_t>(file.getInt("s", "k", -7)), c.expected) << c.value;
  }
  ProfileFile file = ProfileFile::parse("[s]\nempty=\nblank=   \n");
  EXPECT_EQ(file.getInt("s", "empty", -7), -7);
  EXPECT_EQ(file.getInt("s", "blank", -7), -7);
  EXPECT_EQ(file.getInt("s", "missing", 5), 5);
}

// The section listing matches its query without regard to ASCII case but,
// unlike the other calls, untrimmed (checked under Wine).
TEST(ProfileFileTest, SectionListingQueryNotTrimmed) {
  ProfileFile file = ProfileFile::parse("[  Sec  ]\nk=v\nword\n;c=1\n");
  ASSERT_TRUE(file.getSection("sec").has_value());
  EXPECT_EQ(*file.getSection("sec"), (std::vector<std::string>{"k=v", "word"}));
  EXPECT_EQ(file.getSection(" sec"), std::nullopt);
  EXPECT_EQ(file.getSection("sec\v"), std::nullopt);
  EXPECT_EQ(file.getString(" sec\v", "k"), "v");
}

TEST(ProfileFileTest, AbsentAndEmptyFiles) {
  ProfileFile absent = ProfileFile::load(kCasesDir + "/no-such-file.ini");
  EXPECT_FALSE(absent.loaded());
  EXPECT_EQ(absent.getString("s", "k"), std::nullopt);
  EXPECT_EQ(absent.getSection("s"), std::nullopt);
  EXPECT_EQ(absent.getInt("s", "k", -1), -1);
  ProfileFile empty = ProfileFile::parse("");
  EXPECT_TRUE(empty.loaded());
  EXPECT_EQ(empty.getSection("s"), std::nullopt);
  ASSERT_TRUE(empty.getSection("").has_value());
  EXPECT_TRUE(empty.getSection("")->empty());
}

// The filter of a section's keys lets every query through that finds a
// key (in any case of its ASCII letters, with blanks around it), and few
// others; only the first section of a name is searched.
TEST(ProfileFileTest, KeyFilterHoldsEveryKeyItsSectionFinds) {
  ProfileFile file = ProfileFile::parse(
      "[classes]\nTurrets=a\n  Main Turret  =b\n\xC9t\xE9=c\nnovalue\nx=\n"
      "[other]\nCfgAmmo=d\n[CLASSES]\nLater=e\n");
  KeyFilter filter = file.keyFilter(file.findSection("classes"));
  for (const char* key : {"Turrets", "turrets", "TURRETS", "Main Turret", "main turret",
                          "\xC9t\xE9", "novalue", "x", " Turrets", "Turrets\t", "\x1aLater", ""}) {
    EXPECT_TRUE(filter.mayHold(key)) << key;
  }
  int held = 0;
  for (const char* key : {"Turret", "Turrets2", "CfgAmmo", "Later", "\xE9t\xE9", "HitPoints",
                          "MainTurret", "Wheels", "AnimationSources", "y"}) {
    EXPECT_EQ(file.getString("classes", key), std::nullopt) << key;
    held += filter.mayHold(key);
  }
  EXPECT_LE(held, 1);
  EXPECT_TRUE(file.keyFilter(-1).mayHold("Anything"));
  EXPECT_TRUE(ProfileFile().keyFilter(0).mayHold("Anything"));
}

// A value as long as the dictionaries' buffer, quoted and not: the quoted one
// loses one more character where the call cuts it.
// A dictionary of thousands of sections of different sizes: every key is
// found in its own section with its own value, and nowhere else.
TEST(ProfileFileTest, ManySectionsOfManySizes) {
  std::string ini;
  for (int s = 0; s < 3000; ++s) {
    ini += "[Sec" + std::to_string(s) + "]\n";
    for (int k = 0; k < s % 37; ++k) {
      ini += std::to_string(k) + "=v" + std::to_string(s) + "_" + std::to_string(k) + "\n";
    }
  }
  ProfileFile file = ProfileFile::parse(ini);
  for (int s = 0; s < 3000; ++s) {
    std::string section = "SEC" + std::to_string(s);
    for (int k = 0; k < s % 37; ++k) {
      ASSERT_EQ(file.getString(section, std::to_string(k)),
                "v" + std::to_string(s) + "_" + std::to_string(k));
    }
    ASSERT_EQ(file.getString(section, std::to_string(s % 37)), std::nullopt);
    ASSERT_EQ(file.getSection(section)->size(), static_cast<size_t>(s % 37));
  }
}

TEST(ProfileFileTest, CutToBuffer) {
  std::string plain(3000, 'p');
  std::string quoted(2047, 'q');
  ProfileFile file = ProfileFile::parse("[s]\nplain=" + plain + "\nquoted=\"" + quoted + "\"\n");
  EXPECT_EQ(file.readString("s", "plain", 2048)->size(), 2047u);
  EXPECT_EQ(file.getString("s", "plain")->size(), 3000u);
  EXPECT_EQ(file.readString("s", "quoted", 2048)->size(), 2046u);
  EXPECT_EQ(file.getString("s", "quoted")->size(), 2047u);
}

// Any bytes parse, and every query on them answers consistently: a name
// found by getString is found the same way in every spelling of its case and
// with blanks around it, and getSection lists what the section holds. Run
// under the sanitizers, this also walks the word-at-a-time hashing over every
// tail length.
TEST(ProfileFileTest, ArbitraryBytes) {
  constexpr char kAlphabet[] =
      "[]=;#\"' \t\r\n\x1a\xa0\xc9\xe9"
      "aAbB0x";
  uint32_t state = 12345;
  int found = 0;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    size_t length = next() % 400;
    for (size_t i = 0; i < length; ++i) {
      text.push_back(next() % 50 == 0 ? '\0' : kAlphabet[next() % (sizeof kAlphabet - 1)]);
    }
    if (round % 3 == 0) text = "\xEF\xBB\xBF" + text;
    if (round % 7 == 0) text = "\xFF\xFE" + text;
    ProfileFile file = ProfileFile::parse(text);
    for (int q = 0; q < 20; ++q) {
      std::string section;
      std::string key;
      // Short names, so that many queries find something.
      for (size_t i = next() % 3; i > 0; --i) section.push_back(kAlphabet[next() % 20]);
      for (size_t i = next() % 3; i > 0; --i) key.push_back(kAlphabet[next() % 20]);
      std::optional<std::string_view> value = file.getString(section, key);
      found += value.has_value();
      std::string upperSection = section;
      std::string upperKey = key;
      for (char& c : upperSection)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(file.getString(" " + upperSection + "\t", upperKey + " "), value);
      if (value && key.find('\0') == std::string::npos) {
        KeyFilter filter = file.keyFilter(file.findSection(section));
        EXPECT_TRUE(filter.mayHold(key) && filter.mayHold(upperKey)) << key;
      }
      file.getInt(section, key, -1);
      if (std::optional<std::vector<std::string>> lines = file.getSection(section)) {
        for (const std::string& line : *lines) EXPECT_EQ(line.find('\0'), std::string::npos);
      }
    }
  }
  EXPECT_GT(found, 100);
}

}  // namespace
}  // namespace kolvex
