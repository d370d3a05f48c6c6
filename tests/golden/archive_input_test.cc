// End-to-end: a PBO or a folder as the input. Every entry lands under the
// PBO's folder, Rap entries as the same text a decode of their bytes as a
// single file gives; nothing is written outside the folder, nothing is
// replaced; the console names every file and ends with the counts.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/pbo_format.h"
#include "golden/golden_harness.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

namespace fs = std::filesystem;
using test::PboFile;
using test::PboProperties;
using test::RapFile;

// version = 2; and one root class A holding x = 1.
Bytes smallConfig() {
  RapFile file;
  file.root().value("version", 2);
  file.root().addClass("A").value("x", 1);
  return file.encode();
}

// A root class Mission with a string, as a binarized mission.sqm.
Bytes smallMission() {
  RapFile file;
  file.root().value("version", 53);
  file.root().addClass("Mission").value("name", "Escape");
  return file.encode();
}

// The OFP form: told and refused, never decoded.
const Bytes kOfpFile = {0x00, 'r', 'a', 'P', 4, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool windowsTool() { return isWindowsTool(toolWithoutDictionaries()); }

// A path inside a folder as the console shows it: "/" or, from the Windows
// build, "\\" between components.
std::string shown(std::string path) {
  if (windowsTool()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The banner and the line that names the folder a PBO run unpacks into.
std::string unpackStart(const std::string& folder) {
  return std::string(kBannerLine) + "Unpacking into " + folder + "\n";
}

// The folder a PBO named `name` unpacks into.
std::string unpackedName(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The text the tool gives for `bytes` decoded as the single file `name`,
// from its second line on, and checks the first line of `actual` against
// `name` and the rest against it.
::testing::AssertionResult sameAsSingleFile(const std::string& actual, const std::string& name,
                                            const Bytes& bytes,
                                            const std::vector<std::string>& options = {}) {
  Workspace single;
  single.write(name, bytes);
  std::vector<std::string> args{name};
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = single.run(args);
  if (r.exitCode != 0) return ::testing::AssertionFailure() << "single decode: " << r.status;
  std::string stem = name.substr(0, name.rfind('.'));
  std::string expected = single.read(stem + ".cpp");
  size_t line = expected.find('\n') + 1;
  return matchesMainOutput(actual, name, expected.substr(line));
}

TEST(GoldenPbo, UnpacksEveryEntryAndDecodesRapEntries) {
  PboFile pbo;
  pbo.extension = PboProperties{{"prefix", "x\\addon"}, {"product", "arma3"}};
  pbo.add("config.bin", smallConfig());
  pbo.add("data\\script.sqf", "hint \"1\";\r\n");
  pbo.add("missions\\m1\\mission.sqm", smallMission());
  pbo.add("Text.TXT", "");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  RunResult r = ws.run({"addon.pbo"});

  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, unpackStart("addon") + "$PBOPREFIX$\n$PBOPROPERTIES$\n" +
                           "ArmA format\nconfig.cpp\nNo define block\n" + shown("data/script.sqf") +
                           "\n" + "ArmA format\n" + shown("missions/m1/mission.sqm") +
                           "\nNo define block\n" + "Text.TXT\n" +
                           "6 files written (2 decoded), 0 not written\n");
  EXPECT_EQ(r.files,
            sorted({"addon.pbo", "addon/", "addon/$PBOPREFIX$", "addon/$PBOPROPERTIES$",
                    "addon/config.cpp", "addon/data/",
                    "addon/data/script.sqf", "addon/missions/", "addon/missions/m1/",
                    "addon/missions/m1/mission.sqm", "addon/Text.TXT"}));
  EXPECT_TRUE(sameBytes(ws.read("addon/$PBOPREFIX$"), "x\\addon"));
  EXPECT_TRUE(sameBytes(ws.read("addon/$PBOPROPERTIES$"), "prefix=x\\addon\nproduct=arma3\n"));
  EXPECT_TRUE(sameBytes(ws.read("addon/data/script.sqf"), "hint \"1\";\r\n"));
  EXPECT_TRUE(sameAsSingleFile(ws.read("addon/config.cpp"), "config.bin", smallConfig()));
  EXPECT_TRUE(
      sameAsSingleFile(ws.read("addon/missions/m1/mission.sqm"), "mission.sqm", smallMission()));
}

// With -s the root class files go beside the entry's text, inside the
// folder; with -nc the options line says so.
TEST(GoldenPbo, OptionsApplyToRapEntries) {
  PboFile pbo;
  pbo.add("sub\\CONFIG.BIN", smallConfig());
  Workspace ws;
  ws.write("in/mod.PBO", pbo.encode());
  RunResult r = ws.run({shown("in/mod.PBO"), "-s", "-nc"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(r.console, unpackStart("mod") + "ArmA format\n" + shown("sub/config.cpp") +
                           "\nNo define block\n" + shown("sub/A.hpp") + "\n" +
                           "2 files written (1 decoded), 0 not written\n");
  EXPECT_EQ(r.files, sorted({"in/", "in/mod.PBO", "mod/", "mod/sub/", "mod/sub/A.hpp",
                             "mod/sub/config.cpp"}));
  EXPECT_TRUE(
      sameAsSingleFile(ws.read("mod/sub/config.cpp"), "CONFIG.BIN", smallConfig(), {"-s", "-nc"}));
  EXPECT_TRUE(sameBytes(ws.read("mod/sub/A.hpp"),
                        "// Generated by Kolvex v1.05 by Ostrand\n\nclass A {\n\tx = 1;\n};\n"));

  // The root class file there already: kept, and the class's text goes
  // into the main output after its #include line, as for any root class
  // file that cannot be created.
  fs::remove(ws.dir() + "/mod/sub/config.cpp");
  RunResult again = ws.run({shown("in/mod.PBO"), "-s", "-nc"});
  EXPECT_EQ(again.exitCode, 1) << again.status;
  EXPECT_EQ(again.console, unpackStart("mod") + "ArmA format\n" + shown("sub/config.cpp") +
                               "\nNo define block\n" + shown("sub/A.hpp") +
                               " exists, not replaced\n" + "Cannot create " + shown("sub/A.hpp") +
                               "\n" + "1 file written (1 decoded), 1 not written\n");
  EXPECT_NE(ws.read("mod/sub/config.cpp").find("#include \"A.hpp\"\r\n// Generated by"),
            std::string::npos);
}

// Entry names are hostile input and sizes can lie: each bad entry gets its
// line, the good ones are written, nothing lands outside the folder.
TEST(GoldenPbo, HostileAndDamagedEntriesAreReportedAndSkipped) {
  PboFile pbo;
  pbo.add("..\\evil.txt", "x");
  pbo.add("a\\..\\..\\evil.txt", "x");
  pbo.add("C:\\evil.txt", "x");
  pbo.add("\\evil.txt", "x");
  pbo.add("/evil.txt", "x");
  pbo.add("a\\.\\b.txt", "x");
  pbo.add("dir\\", "x");
  pbo.add("packed.sqf", "xyz");
  pbo.entries.back().packingMethod = 0x43707273;
  pbo.add("secret.sqf", "xyz");
  pbo.entries.back().packingMethod = 0x12345678;
  pbo.add("good.txt", "good");
  pbo.add("cut.txt", "0123456789");
  pbo.trailer = false;
  Workspace ws;
  ws.write("bad.pbo", test::cutEnd(pbo.encode(), 3));
  RunResult r = ws.run({"bad.pbo"});

  EXPECT_EQ(r.exitCode, 1) << r.status;
  // Names are shown with the system's separator, as the files written are.
  EXPECT_EQ(r.console, unpackStart("bad") + "Cannot create " + shown("../evil.txt\n") +
                           "Cannot create " + shown("a/../../evil.txt\n") + "Cannot create " +
                           shown("C:/evil.txt\n") + "Cannot create " + shown("/evil.txt\n") +
                           "Cannot create " + shown("/evil.txt\n") + "Cannot create " +
                           shown("a/./b.txt\n") + "Cannot create " + shown("dir/\n") +
                           "packed.sqf: compressed data damaged, not written\n" +
                           "secret.sqf: encrypted (packing method 0x12345678), skipped\n" +
                           "good.txt\n" +
                           "cut.txt: data beyond the end of the file, not written\n" +
                           "1 file written (0 decoded), 10 not written\n");
  EXPECT_EQ(r.files, sorted({"bad.pbo", "bad/", "bad/good.txt"}));
  EXPECT_TRUE(sameBytes(ws.read("bad/good.txt"), "good"));
  EXPECT_FALSE(fs::exists(ws.root() + "/evil.txt"));
}

// Nothing is replaced: a second run over the same PBO leaves every file as
// the first one wrote it, and says so file by file.
TEST(GoldenPbo, ExistingFilesAreNotReplaced) {
  PboFile pbo;
  pbo.extension = PboProperties{{"prefix", "p"}};
  pbo.add("config.bin", smallConfig());
  pbo.add("a\\b.txt", "new");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  ws.write("addon/a/b.txt", "mine");
  RunResult first = ws.run({"addon.pbo", "-s"});
  EXPECT_EQ(first.exitCode, 1) << first.status;
  EXPECT_EQ(first.console, unpackStart("addon") + "$PBOPREFIX$\n$PBOPROPERTIES$\n" +
                               "ArmA format\nconfig.cpp\n" + "No define block\nA.hpp\n" +
                               shown("a/b.txt") + " exists, not replaced\n" +
                               "4 files written (1 decoded), 1 not written\n");
  EXPECT_EQ(ws.read("addon/a/b.txt"), "mine");
  std::string config = ws.read("addon/config.cpp");

  RunResult second = ws.run({"addon.pbo", "-s"});
  EXPECT_EQ(second.exitCode, 1) << second.status;
  EXPECT_EQ(second.console, unpackStart("addon") + "$PBOPREFIX$ exists, not replaced\n" +
                                "$PBOPROPERTIES$ exists, not replaced\n" +
                                "config.cpp exists, not replaced\n" + shown("a/b.txt") +
                                " exists, not replaced\n" +
                                "0 files written (0 decoded), 4 not written\n");
  EXPECT_EQ(second.files, first.files);
  EXPECT_EQ(ws.read("addon/config.cpp"), config);
}

// A link already in the target folder is never followed out of it: not as
// a folder on the way, not as the file itself.
TEST(GoldenPbo, LinksInTheTargetFolderAreNotFollowed) {
  if (windowsTool()) GTEST_SKIP() << "Unix links under Wine are not Windows reparse points";
  PboFile pbo;
  pbo.add("data\\x.txt", "x");
  pbo.add("link.txt", "y");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  fs::create_directories(ws.root() + "/outside");
  fs::create_directories(ws.dir() + "/addon");
  fs::create_directory_symlink(ws.root() + "/outside", ws.dir() + "/addon/data");
  fs::create_symlink(ws.root() + "/outside/link.txt", ws.dir() + "/addon/link.txt");
  RunResult r = ws.run({"addon.pbo"});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  // Each refusal names the entry refused.
  EXPECT_EQ(r.console, unpackStart("addon") + "Cannot create " + shown("data/x.txt") + "\n" +
                           "link.txt exists, not replaced\n" +
                           "0 files written (0 decoded), 2 not written\n");
  EXPECT_TRUE(fs::is_empty(ws.root() + "/outside"));

  // The folder named after the PBO as a link: refused whole.
  Workspace linked;
  linked.write("addon.pbo", pbo.encode());
  fs::create_directories(linked.root() + "/outside");
  fs::create_directory_symlink(linked.root() + "/outside", linked.dir() + "/addon");
  RunResult l = linked.run({"addon.pbo"});
  EXPECT_EQ(l.exitCode, 1);
  EXPECT_EQ(l.console, unpackStart("addon") + "Cannot create addon\n" +
                           "0 files written (0 decoded), 2 not written\n");
  EXPECT_TRUE(fs::is_empty(linked.root() + "/outside"));
}

// What does not read as a PBO stays "Invalid Rap file"; a PBO cut in its
// header list is told as one. The header extension makes a PBO of any name,
// and so does a file that reads as a PBO whole (no extension, any name).
TEST(GoldenPbo, WhatIsAndIsNotAPbo) {
  PboFile plain;
  plain.add("a.txt", "a");
  struct Case {
    const char* name;
    Bytes bytes;
    const char* console;
  };
  Bytes longer = plain.encode();
  longer.push_back('x');
  const Case refused[] = {
      {"junk.bin", Bytes{'h', 'e', 'l', 'l', 'o'}, "Invalid Rap file\n"},
      {"longer.bin", longer, "Invalid Rap file\n"},
      {"junk.pbo", Bytes{'h', 'e', 'l', 'l', 'o'},
       "junk.pbo: PBO cut short in its header list\n"},
      {"cut.pbo", test::cutEnd(plain.encode(), 30), "cut.pbo: PBO cut short in its header list\n"},
      {"five.bin", Bytes{0, 's', 'r', 'e', 'V'}, "five.bin: PBO cut short in its header list\n"},
  };
  for (const Case& c : refused) {
    Workspace ws;
    ws.write(c.name, c.bytes);
    RunResult r = ws.run({c.name});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.console, std::string(kBannerLine) + c.console) << c.name;
    EXPECT_EQ(r.files, std::vector<std::string>{c.name});
  }
  PboFile extended;
  extended.extension.emplace();
  extended.add("a.txt", "a");
  PboFile bare = plain;
  bare.trailer = false;
  const Case unpacked[] = {
      {"data.bin", extended.encode(), ""},
      {"data.bin", plain.encode(), ""},
      {"data_legacy.bin", bare.encode(), ""},
  };
  for (const Case& c : unpacked) {
    Workspace ws;
    ws.write(c.name, c.bytes);
    RunResult r = ws.run({c.name});
    EXPECT_EQ(r.exitCode, 0) << r.status;
    std::string folder = unpackedName(c.name);
    EXPECT_EQ(r.console,
              unpackStart(folder) + "a.txt\n1 file written (0 decoded), 0 not written\n");
    EXPECT_EQ(r.files, sorted({c.name, folder + "/", folder + "/a.txt"})) << c.name;
  }
}

// In a folder run, a PBO cut in its header list is told and counted, and a
// PBO named otherwise is unpacked.
TEST(GoldenFolder, CutAndUnnamedPbos) {
  PboFile plain;
  plain.add("a.txt", "a");
  Workspace ws;
  ws.write("mod/cut.pbo", test::cutEnd(plain.encode(), 30));
  ws.write("mod/five.bin", Bytes{0, 's', 'r', 'e', 'V'});
  ws.write("mod/old_legacy.bin", plain.encode());
  RunResult r = ws.run({"mod"});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "cut.pbo: PBO cut short in its header list\n" +
                           "five.bin: PBO cut short in its header list\n" +
                           shown("old_legacy/a.txt") + "\n" +
                           "1 file written (0 decoded), 2 not written\n");
  EXPECT_TRUE(fs::exists(ws.dir() + "/mod/old_legacy/a.txt"));
}

TEST(GoldenFolder, DecodesRapFilesAndUnpacksPbosBesideThemselves) {
  PboFile inner;
  inner.add("config.bin", smallConfig());
  inner.add("x.txt", "x");
  Workspace ws;
  ws.write("mod/a/b/config.bin", smallConfig());
  ws.write("mod/mission.sqm", smallMission());
  ws.write("mod/readme.txt", "not a Rap file");
  ws.write("mod/sub/main.pbo", inner.encode());
  RunResult r = ws.run({"mod"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  std::string first = std::string(kBannerLine) + "ArmA format\n" + shown("a/b/config.cpp") +
                      "\nNo define block\n" + "ArmA format\nmission.cpp\nNo define block\n" +
                      "ArmA format\n" + shown("sub/main/config.cpp") + "\nNo define block\n" +
                      shown("sub/main/x.txt") + "\n";
  EXPECT_EQ(r.console, first + "4 files written (3 decoded), 0 not written\n");
  EXPECT_EQ(r.files, sorted({"mod/", "mod/a/", "mod/a/b/", "mod/a/b/config.bin",
                             "mod/a/b/config.cpp", "mod/mission.sqm", "mod/mission.cpp",
                             "mod/readme.txt", "mod/sub/", "mod/sub/main.pbo", "mod/sub/main/",
                             "mod/sub/main/config.cpp", "mod/sub/main/x.txt"}));
  EXPECT_TRUE(sameAsSingleFile(ws.read("mod/a/b/config.cpp"), "config.bin", smallConfig()));
  EXPECT_TRUE(sameAsSingleFile(ws.read("mod/mission.cpp"), "mission.sqm", smallMission()));
  EXPECT_TRUE(sameAsSingleFile(ws.read("mod/sub/main/config.cpp"), "config.bin", smallConfig()));

  // Again, with an OFP file added: the outputs of the first run are there
  // (and are no Rap files themselves), so nothing is written.
  ws.write("mod/old.bin", kOfpFile);
  RunResult again = ws.run({"mod"});
  EXPECT_EQ(again.exitCode, 1) << again.status;
  EXPECT_EQ(again.console, std::string(kBannerLine) + shown("a/b/config.cpp") +
                               " exists, not replaced\n" + "mission.cpp exists, not replaced\n" +
                               "old.bin\nOFP format\nUnknown-, OFP- or Elite format, aborting\n" +
                               shown("sub/main/config.cpp") + " exists, not replaced\n" +
                               shown("sub/main/x.txt") + " exists, not replaced\n" +
                               "0 files written (0 decoded), 5 not written\n");
}

// A PBO whose name leaves "." or ".." for its folder is not unpacked
// there, neither from the command line nor in a folder.
TEST(GoldenFolder, PboNamedForTheParentFolderIsRefused) {
  PboFile pbo;
  pbo.add("x.txt", "x");
  Workspace ws;
  ws.write("mod/sub/...pbo", pbo.encode());
  ws.write("mod/..pbo", pbo.encode());
  RunResult r = ws.run({"mod"});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "Cannot create .\n" + "Cannot create " +
                           shown("sub/..") + "\n" + "0 files written (0 decoded), 2 not written\n");
  EXPECT_EQ(r.files, sorted({"mod/", "mod/..pbo", "mod/sub/", "mod/sub/...pbo"}));

  RunResult direct = ws.run({shown("mod/sub/...pbo")});
  EXPECT_EQ(direct.exitCode, 1);
  EXPECT_EQ(direct.console, unpackStart("..") +
                                "Cannot create ..\n0 files written (0 decoded), 1 not written\n");
}

// Links to folders are not followed: a folder outside the input is never
// read or written through one.
TEST(GoldenFolder, LinksToFoldersAreNotFollowed) {
  if (windowsTool()) GTEST_SKIP() << "Unix links under Wine are not Windows reparse points";
  Workspace ws;
  ws.write("mod/config.bin", smallConfig());
  fs::create_directories(ws.root() + "/outside");
  {
    std::ofstream out(ws.root() + "/outside/config.bin", std::ios::binary);
    Bytes bytes = smallConfig();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  fs::create_directory_symlink(ws.root() + "/outside", ws.dir() + "/mod/out");
  fs::create_directory_symlink(ws.dir() + "/mod", ws.dir() + "/mod/loop");
  RunResult r = ws.run({"mod"});
  // Told and counted: the counts must not read as if they had been walked.
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "loop: link to a folder, not followed\n" +
                           "out: link to a folder, not followed\n" +
                           "ArmA format\nconfig.cpp\nNo define block\n" +
                           "1 file written (1 decoded), 2 not written\n");
  EXPECT_FALSE(fs::exists(ws.root() + "/outside/config.cpp"));
}

// Folders nested deeper than the system's path limit, made and removed
// one level at a time, relative to the one above.
class DeepFolders {
 public:
  DeepFolders(const std::string& top, int levels) : name_(200, 'd') {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      if (::mkdirat(fd, name_.c_str(), 0777) != 0) break;
      fds_.push_back(fd);
      fd = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepFolders() {
    for (auto it = fds_.rbegin(); it != fds_.rend(); ++it) {
      ::unlinkat(*it, name_.c_str(), AT_REMOVEDIR);
      ::close(*it);
    }
  }
  size_t made() const { return fds_.size(); }

 private:
  std::string name_;
  std::vector<int> fds_;
};

// A folder below the root that cannot be read (deeper than the path
// limit): told and counted, the rest walked.
TEST(GoldenFolder, UnreadableSubfolderIsToldAndCounted) {
  if (windowsTool()) GTEST_SKIP() << "POSIX path limit";
  Workspace ws;
  // Outside the run's directory, which the harness lists by path.
  std::string tree = ws.root() + "/mod";
  fs::create_directories(tree);
  {
    std::ofstream out(tree + "/config.bin", std::ios::binary);
    Bytes bytes = smallConfig();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  DeepFolders deep(tree, 24);  // 24 * 201 bytes: past 4096
  ASSERT_EQ(deep.made(), 24u);
  RunResult r = ws.run({tree});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  std::string tail = ": folder cannot be read, not walked\nArmA format\nconfig.cpp\n"
                     "No define block\n1 file written (1 decoded), 1 not written\n";
  ASSERT_GT(r.console.size(), tail.size());
  EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
}

// A file of a folder larger than the memory the process can get: told as
// out of memory under its name, counted, the rest walked.
TEST(GoldenFolder, FileTooLargeForMemoryIsToldAndCounted) {
  Workspace ws;
  ws.write("mod/config.bin", smallConfig());
  ws.write("mod/huge.bin", test::armaHeader());
  std::error_code error;
  fs::resize_file(ws.dir() + "/mod/huge.bin", 200ull << 30, error);
  if (error || fs::file_size(ws.dir() + "/mod/huge.bin") != (200ull << 30)) {
    GTEST_SKIP() << "no sparse files in this file system";
  }
  RunResult r = ws.run({"mod"});
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "ArmA format\nconfig.cpp\nNo define block\n" +
                           "huge.bin: Out of memory, decode stopped\n" +
                           "1 file written (1 decoded), 1 not written\n");
}

// The real mission PBOs (when the shared corpus is present): unpacked
// whole, every stored entry byte for byte, every Rap entry as the text of a
// decode of the same bytes as a single file.
class RealPboTest : public ::testing::TestWithParam<std::string> {};

fs::path pboDirectory() { return fs::path(KOLVEX_SHARED_DIR) / "corpus" / "pbo"; }

std::vector<std::string> realPbos() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(pboDirectory(), error)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".pbo") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");
  return names;
}

TEST_P(RealPboTest, UnpacksLikeSingleFiles) {
  const std::string& name = GetParam();
  if (name.empty()) GTEST_SKIP() << "real PBOs skipped: no folder " << pboDirectory();
  fs::path input = pboDirectory() / name;
  std::ifstream in(input, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PboArchive archive;
  ASSERT_TRUE(readPbo(bytes, &archive));

  Workspace ws;
  RunResult r = ws.run({input.string()});
  ASSERT_EQ(r.exitCode, 0) << r.status << "\n" << r.console;
  std::string folder = name.substr(0, name.size() - 4) + "/";
  size_t rapEntries = 0;
  for (const PboEntry& entry : archive.entries) {
    std::string path = std::string(entry.name);
    std::replace(path.begin(), path.end(), '\\', '/');
    Bytes data(entry.data.begin(), entry.data.end());
    bool rap =
        data.size() >= 16 && data[0] == 0 && data[1] == 'r' && data[2] == 'a' && data[3] == 'P';
    if (!rap) {
      EXPECT_TRUE(sameBytes(ws.read(folder + path), std::string(data.begin(), data.end()))) << path;
      continue;
    }
    ++rapEntries;
    std::string file = path.substr(path.rfind('/') + 1);
    std::string output = file == "config.bin" ? "config.cpp" : file;
    std::string written = ws.read(folder + path.substr(0, path.size() - file.size()) + output);
    EXPECT_TRUE(sameAsSingleFile(written, file, data)) << path;
  }
  EXPECT_GE(rapEntries, 1u);
  std::string counts = std::to_string(archive.entries.size()) + " files written (" +
                       std::to_string(rapEntries) + " decoded), 0 not written\n";
  EXPECT_TRUE(r.console.size() >= counts.size() &&
              r.console.substr(r.console.size() - counts.size()) == counts)
      << r.console;
}

INSTANTIATE_TEST_SUITE_P(Golden, RealPboTest, ::testing::ValuesIn(realPbos()), corpusCaseName);

}  // namespace
}  // namespace kolvex::golden
