// End-to-end: -pack. The PBO it writes is read back by the tests' own
// strict reader (layout, properties, sorted names with "\", stored
// entries, time stamps from the files, the SHA-1 that sha1sum computes);
// the same folder packs to the same bytes; what is left out is told; and
// unpack, pack, unpack gives the same folder for every real PBO at hand.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "golden/golden_harness.h"
#include "tools/lzss_compressor.h"
#include "tools/pbo_reader.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

namespace fs = std::filesystem;
using test::PboFile;
using test::PboProperties;

bool windowsTool() { return isWindowsTool(toolWithoutDictionaries()); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

void setTime(const std::string& path, int64_t seconds) {
  struct utimbuf times = {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// What sha1sum says of the first `size` bytes of the file at `path`.
std::string sha1sumOf(const std::string& path, size_t size) {
  std::string command = "head -c " + std::to_string(size) + " '" + path + "' | sha1sum";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[128] = {0};
  std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  return out.substr(0, out.find(' '));
}

TEST(GoldenPack, WritesAPboOtherToolsRead) {
  Workspace ws;
  ws.write("mod/config.cpp", "class CfgPatches {};\r\n");
  ws.write("mod/data/b.paa", "BB");
  ws.write("mod/data/a.paa", "");
  ws.write("mod/Data2.txt", "d");
  // A UTF-8 name is stored as it is; the Windows build reads names in the
  // ANSI code page, which holds "é" as one byte.
  const std::string cafe = windowsTool() ? "caf\xE9.sqf" : "caf\xC3\xA9.sqf";
  ws.write("mod/caf\xC3\xA9.sqf", "u");
  ws.write("mod/$PBOPREFIX$", "x\\mod\n");
  ws.write("mod/$PBOPROPERTIES$", "prefix=x\\mod\nproduct=arma3\nversion=12\n");
  ws.write("mod/.config.cpp.kolvex-Ab12Cd", "a temporary of ours");
  int64_t when = 1500000000;
  for (const char* name : {"config.cpp", "data/b.paa", "data/a.paa", "Data2.txt", "caf\xC3\xA9.sqf"}) {
    setTime(ws.dir() + "/mod/" + name, when++);
  }
  RunResult r = ws.run({"mod", "-pack"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "mod.pbo: 5 files packed\n");

  std::string bytes = ws.read("mod.pbo");
  test::ReadPbo pbo;
  std::string error;
  ASSERT_TRUE(test::readStrictPbo(bytesOf(bytes), &pbo, &error)) << error;
  EXPECT_EQ(pbo.properties,
            (PboProperties{{"prefix", "x\\mod"}, {"product", "arma3"}, {"version", "12"}}));
  struct Expected {
    const char* name;
    const char* data;
    uint32_t time;
  };
  // Sorted bytewise on the names in the PBO: "D" < "c" < "d", "\" after ".".
  const Expected expected[] = {{"Data2.txt", "d", 1500000003},
                               {cafe.c_str(), "u", 1500000004},
                               {"config.cpp", "class CfgPatches {};\r\n", 1500000000},
                               {"data\\a.paa", "", 1500000002},
                               {"data\\b.paa", "BB", 1500000001}};
  ASSERT_EQ(pbo.entries.size(), std::size(expected));
  for (size_t i = 0; i < pbo.entries.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(pbo.entries[i].name, expected[i].name);
    EXPECT_EQ(pbo.entries[i].packingMethod, 0u);
    EXPECT_EQ(pbo.entries[i].originalSize, 0u);
    EXPECT_EQ(pbo.entries[i].timeStamp, expected[i].time);
    EXPECT_EQ(std::string(pbo.entries[i].data.begin(), pbo.entries[i].data.end()), expected[i].data);
  }
  EXPECT_EQ(pbo.digestHex, sha1sumOf(ws.dir() + "/mod.pbo", pbo.trailerOffset));

  // Packed again, over the first PBO: the same bytes, and no temporary left.
  RunResult again = ws.run({"mod", "-pack"});
  EXPECT_EQ(again.exitCode, 0) << again.status;
  EXPECT_TRUE(sameBytes(ws.read("mod.pbo"), bytes));
  EXPECT_EQ(ws.listFiles(), r.files);
}

TEST(GoldenPack, WhatIsNotPacked) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // under "in/"
    std::vector<std::string> args;
    std::string console;
  };
  const Case cases[] = {
      {"a folder of property files only", {"in/$PBOPREFIX$", "in/$PBOPROPERTIES$"}, {"in", "-pack"},
       "in holds no file to pack, in.pbo not written\n"},
      {"an empty folder", {"in/sub/"}, {"in", "-pack"}, "in holds no file to pack, in.pbo not written\n"},
      {"a file", {"in/a.txt"}, {"in/a.txt", "-pack"}, "in/a.txt is not a folder: -pack packs a folder\n"},
      {"the current directory", {"in/a.txt"}, {".", "-pack"},
       "Cannot pack .: name the folder by its own name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(ws.dir() + "/" + file);
      } else {
        ws.write(file, "x");
      }
    }
    std::vector<std::string> args = c.args;
    if (windowsTool()) std::replace(args[0].begin(), args[0].end(), '/', '\\');
    RunResult r = ws.run(args);
    std::string console = c.console;
    if (windowsTool()) std::replace(console.begin(), console.end(), '/', '\\');
    EXPECT_EQ(r.exitCode, 1) << r.status;
    EXPECT_EQ(r.console, std::string(kBannerLine) + console);
    EXPECT_FALSE(ws.exists("in.pbo"));
  }
}

TEST(GoldenPack, LinksAreToldAndNotFollowed) {
  if (windowsTool()) GTEST_SKIP() << "Wine shows POSIX links as the files they name";
  Workspace ws;
  ws.write("outside/secret.txt", "secret");
  ws.write("mod/a.txt", "a");
  fs::create_symlink(ws.dir() + "/outside/secret.txt", ws.dir() + "/mod/file-link");
  fs::create_directory_symlink(ws.dir() + "/outside", ws.dir() + "/mod/folder-link");
  RunResult r = ws.run({"mod", "-pack"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  std::string console = r.console.substr(kBannerLine.size());
  EXPECT_NE(console.find("file-link: a link, left out\n"), std::string::npos) << console;
  EXPECT_NE(console.find("folder-link: a link, left out\n"), std::string::npos) << console;
  test::ReadPbo pbo;
  std::string error;
  ASSERT_TRUE(test::readStrictPbo(bytesOf(ws.read("mod.pbo")), &pbo, &error)) << error;
  ASSERT_EQ(pbo.entries.size(), 1u);
  EXPECT_EQ(pbo.entries[0].name, "a.txt");
}

// Every file below `root`: its relative path to its bytes and time.
std::map<std::string, std::pair<std::string, int64_t>> tree(const std::string& root) {
  std::map<std::string, std::pair<std::string, int64_t>> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    struct stat st;
    ::stat(item.path().c_str(), &st);
    std::string data;
    if (FILE* f = std::fopen(item.path().c_str(), "rb")) {
      char piece[65536];
      size_t n;
      while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) data.append(piece, n);
      std::fclose(f);
    }
    files[fs::relative(item.path(), root).generic_string()] = {data, static_cast<int64_t>(st.st_mtime)};
  }
  return files;
}

// Unpacks `pbo` (named `name`), packs the folder, unpacks the new PBO: the
// two folders hold the same files, bytes and times; but for the times of
// the two property files, which are no entries and are made by each unpack.
void checkRoundTrip(const std::string& name, const Bytes& pbo) {
  SCOPED_TRACE(name);
  Workspace ws;
  ws.write(name, pbo);
  std::string folder = name.substr(0, name.rfind('.'));
  RunResult first = ws.run({name});
  ASSERT_TRUE(fs::is_directory(ws.dir() + "/" + folder)) << first.console;
  fs::create_directory(ws.dir() + "/again");
  RunResult pack = ws.runAt(ws.dir() + "/again", {"../" + folder, "-pack"}, toolWithoutDictionaries());
  ASSERT_EQ(pack.exitCode, 0) << pack.console;
  RunResult second = ws.runAt(ws.dir() + "/again", {name}, toolWithoutDictionaries());
  EXPECT_EQ(second.exitCode, 0) << second.console;
  auto before = tree(ws.dir() + "/" + folder);
  auto after = tree(ws.dir() + "/again/" + folder);
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [path, file] : before) {
    SCOPED_TRACE(path);
    ASSERT_EQ(after.count(path), 1u);
    EXPECT_TRUE(file.first == after[path].first);
    if (path != "$PBOPREFIX$" && path != "$PBOPROPERTIES$") {
      EXPECT_EQ(file.second, after[path].second);
    }
  }
}

TEST(GoldenPack, RoundTripOfEveryRealPbo) {
  std::string corpus = KOLVEX_SHARED_DIR "/corpus/pbo";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << corpus << " is not there";
  int count = 0;
  for (const auto& item : fs::directory_iterator(corpus)) {
    if (item.path().extension() != ".pbo") continue;
    std::ifstream in(item.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    checkRoundTrip(item.path().filename().string(), bytes);
    ++count;
  }
  EXPECT_GT(count, 0);
}

TEST(GoldenPack, RoundTripOfCompressedEntriesAndProperties) {
  std::string script = "for \"_i\" from 0 to 9 do { hint str _i; };\n";
  for (int i = 0; i < 5; ++i) script += script;
  PboFile pbo;
  pbo.extension = PboProperties{{"prefix", "x\\m"}, {"product", "dayz"}, {"version", "3"}};
  pbo.add("scripts\\init.sqf", test::compressLzss(bytesOf(script)));
  pbo.entries.back().packingMethod = 0x43707273;
  pbo.entries.back().originalSize = static_cast<uint32_t>(script.size());
  pbo.entries.back().timeStamp = 1234567890;
  pbo.add("texture.paa", "PAA");
  pbo.entries.back().timeStamp = 1000000000;
  checkRoundTrip("m.pbo", pbo.encode());
}

}  // namespace
}  // namespace kolvex::golden
