// End-to-end: what unpacking a PBO keeps beyond the stored entries' bytes.
// Compressed entries are expanded (and refused when damaged), the closing
// checksum is checked, names in Windows-1252 become UTF-8 file names, and
// every file written takes its entry's time stamp.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "golden/golden_harness.h"
#include "tools/lzss_compressor.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

using test::PboFile;
using test::PboProperties;
using test::RapFile;

constexpr uint32_t kCompressed = 0x43707273;

Bytes config() {
  RapFile file;
  file.root().value("version", 2);
  file.root().addClass("CfgPatches").addClass("Mod").array("units", {"a", "b"});
  return file.encode();
}

std::string slashes(std::string path) {
  if (isWindowsTool(toolWithoutDictionaries())) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

void addCompressed(PboFile& pbo, std::string name, const Bytes& data) {
  pbo.add(std::move(name), test::compressLzss(data));
  pbo.entries.back().packingMethod = kCompressed;
  pbo.entries.back().originalSize = static_cast<uint32_t>(data.size());
}

int64_t modificationTime(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

TEST(GoldenPboUnpack, CompressedEntriesAreExpandedLikeStoredOnes) {
  std::string script;
  for (int i = 0; i < 50; ++i) script += "diag_log \"line " + std::to_string(i % 9) + "\";\n";
  PboFile pbo;
  pbo.add("stored\\config.bin", config());
  addCompressed(pbo, "packed\\config.bin", config());
  addCompressed(pbo, "packed\\init.sqf", Bytes(script.begin(), script.end()));
  pbo.entries.back().timeStamp = 1600000000;
  addCompressed(pbo, "bad-sum.sqf", Bytes(script.begin(), script.end()));
  pbo.entries.back().data.back() ^= 1;
  addCompressed(pbo, "short.sqf", Bytes(script.begin(), script.end()));
  pbo.entries.back().originalSize = static_cast<uint32_t>(script.size() + 1);
  Workspace ws;
  ws.write("mod.pbo", pbo.encode());
  RunResult r = ws.run({"mod.pbo"});

  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "Unpacking into mod\nArmA format\n" +
                           slashes("stored/config.cpp") + "\nNo define block\n" + "ArmA format\n" +
                           slashes("packed/config.cpp") + "\nNo define block\n" +
                           slashes("packed/init.sqf") + "\n" +
                           "bad-sum.sqf: compressed data damaged, not written\n" +
                           "short.sqf: compressed data damaged, not written\n" +
                           "3 files written (2 decoded), 2 not written\n");
  EXPECT_TRUE(sameBytes(ws.read("mod/packed/init.sqf"), script));
  EXPECT_EQ(modificationTime(ws.dir() + "/mod/packed/init.sqf"), 1600000000);
  std::string stored = ws.read("mod/stored/config.cpp");
  EXPECT_TRUE(matchesMainOutput(ws.read("mod/packed/config.cpp"), "config.bin",
                                stored.substr(stored.find('\n') + 1)));
  EXPECT_FALSE(ws.exists("mod/bad-sum.sqf"));
  EXPECT_FALSE(ws.exists("mod/short.sqf"));
}

// Entries larger than the pieces the unpack reads them in: stored and
// compressed data, and a compressed Rap file, each whole and byte for byte.
TEST(GoldenPboUnpack, LargeEntriesAreWrittenWhole) {
  Bytes noise(3u << 20);
  uint32_t state = 12345;
  for (uint8_t& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  std::string text;
  while (text.size() < (3u << 18)) text += "hint \"" + std::to_string(text.size() % 977) + "\";\n";
  RapFile big;
  // Strings of random hex digits, which LZSS cannot shorten: its
  // compressed data span more than one piece too.
  for (int c = 0; c < 140; ++c) {
    auto& body = big.root().addClass("C" + std::to_string(c));
    for (int i = 0; i < 100; ++i) {
      std::string hex;
      while (hex.size() < 100) {
        state = state * 1103515245u + 12345u;
        hex += "0123456789abcdef"[state >> 28];
      }
      body.value("value" + std::to_string(i), hex);
    }
  }
  Bytes rap = big.encode();
  PboFile pbo;
  pbo.add("noise.bin", noise);
  addCompressed(pbo, "text.sqf", Bytes(text.begin(), text.end()));
  addCompressed(pbo, "big\\config.bin", rap);
  ASSERT_GT(pbo.entries.back().data.size(), 1u << 20);
  pbo.add("small.bin", rap);
  Workspace ws;
  ws.write("mod.pbo", pbo.encode());
  RunResult r = ws.run({"mod.pbo"});

  EXPECT_EQ(r.exitCode, 0) << r.status << r.console;
  EXPECT_TRUE(sameBytes(ws.read("mod/noise.bin"), std::string(noise.begin(), noise.end())));
  EXPECT_TRUE(sameBytes(ws.read("mod/text.sqf"), text));
  // The compressed Rap file decodes as the stored copy of it does.
  std::string stored = ws.read("mod/small.bin");
  EXPECT_TRUE(matchesMainOutput(ws.read("mod/big/config.cpp"), "config.bin",
                                stored.substr(stored.find('\n') + 1)));
}

TEST(GoldenPboUnpack, TheClosingChecksumIsChecked) {
  struct Case {
    const char* what;
    bool trailer;
    bool wrong;
    int exitCode;
    std::string line;
  };
  const Case cases[] = {
      {"a checksum that matches", true, false, 0, ""},
      {"no checksum", false, false, 0, ""},
      {"a checksum that does not match", true, true, 1,
       "mod.pbo: checksum does not match its contents\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PboFile pbo;
    pbo.extension = PboProperties{{"prefix", "p\\mod"}};
    pbo.add("a.txt", "alpha");
    pbo.trailer = c.trailer;
    pbo.wrongChecksum = c.wrong;
    Workspace ws;
    ws.write("mod.pbo", pbo.encode());
    RunResult r = ws.run({"mod.pbo"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.status;
    EXPECT_EQ(r.console, std::string(kBannerLine) + "Unpacking into mod\n" +
                             "$PBOPREFIX$\n$PBOPROPERTIES$\na.txt\n" + c.line +
                             "3 files written (0 decoded), 0 not written\n");
    EXPECT_EQ(ws.read("mod/a.txt"), "alpha");  // written all the same

    // The same PBO met in a folder run: the line names it inside the
    // folder, and the run's exit code tells as the PBO's own does.
    Workspace tree;
    tree.write("in/mod.pbo", pbo.encode());
    RunResult walked = tree.run({"in"});
    EXPECT_EQ(walked.exitCode, c.exitCode) << walked.status;
    std::string mismatch = slashes("mod.pbo: checksum does not match its contents\n");
    EXPECT_EQ(walked.console.find(mismatch) != std::string::npos, c.wrong) << walked.console;
    EXPECT_EQ(tree.read("in/mod/a.txt"), "alpha");
  }
}

TEST(GoldenPboUnpack, NamesInWindows1252BecomeUtf8) {
  if (isWindowsTool(toolWithoutDictionaries())) {
    GTEST_SKIP() << "the Windows build names its files in the ANSI code page";
  }
  PboFile pbo;
  pbo.add(
      "donn\xE9"
      "es\\Gr\xF6\xDF"
      "e.rvmat",
      "x");
  pbo.add("d\xC3\xA9j\xC3\xA0.txt", "y");  // already UTF-8: kept
  pbo.add("\x80uro\x81.txt", "z");         // 0x81 is undefined in the code page
  Workspace ws;
  ws.write("names.pbo", pbo.encode());
  RunResult r = ws.run({"names.pbo"});
  EXPECT_EQ(r.exitCode, 0) << r.status;
  EXPECT_EQ(ws.read("names/donn\xC3\xA9"
                    "es/Gr\xC3\xB6\xC3\x9F"
                    "e.rvmat"),
            "x");
  EXPECT_EQ(ws.read("names/d\xC3\xA9j\xC3\xA0.txt"), "y");
  EXPECT_EQ(ws.read("names/\xE2\x82\xACuro\xC2\x81.txt"), "z");
}

}  // namespace
}  // namespace kolvex::golden
