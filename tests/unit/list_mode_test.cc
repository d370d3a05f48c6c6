// The listing of a PBO: entries, properties and checksum, as text and as
// JSON, and what is refused.
#include "frontend/list_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sha1.h"
#include "tools/memory_host.h"
#include "tools/pbo_writer.h"

namespace kolvex {
namespace {

using test::Bytes;
using test::PboFile;

// Replaces the 20 bytes after the trailer's 0 with the SHA-1 of every byte
// before that 0, as packers write it.
Bytes withRealChecksum(Bytes bytes) {
  platform::Sha1Digest digest;
  EXPECT_TRUE(platform::sha1Of(std::span<const uint8_t>(bytes).first(bytes.size() - 21), &digest));
  std::copy(digest.begin(), digest.end(), bytes.end() - 20);
  return bytes;
}

// A PBO with every kind of packing method and names that need escapes.
// Headers: the extension (21 bytes, 23 of texts, 1 end) 45 bytes; then
// config.bin 31, data\b.paa 31, e 22, "o\x1B" 23 and the end marker 21:
// the data start at 173.
PboFile mixedPbo() {
  PboFile pbo;
  pbo.extension = test::PboProperties{{"prefix", "x\\a"}, {"product", "q\"\x01"}};
  pbo.add("config.bin", "CONFIG");
  pbo.add("data\\b.paa", "ab");
  pbo.entries.back().packingMethod = kPboCompressed;
  pbo.entries.back().timeStamp = 1460175220;
  pbo.add("e", "z");
  pbo.entries.back().packingMethod = 0x456E6372;  // "Encr"
  pbo.add("o\x1B", "");
  pbo.entries.back().packingMethod = 7;
  return pbo;
}

PboArchive readArchive(const Bytes& bytes) {
  PboArchive archive;
  EXPECT_TRUE(readPbo(bytes, &archive));
  return archive;
}

TEST(ListMode, JsonDocumentHoldsEveryField) {
  Bytes bytes = withRealChecksum(mixedPbo().encode());
  EXPECT_EQ(pboListingJson(readArchive(bytes)),
            "{\n"
            "  \"properties\": [\n"
            "    [\"prefix\", \"x\\\\a\"],\n"
            "    [\"product\", \"q\\\"\\u0001\"]\n"
            "  ],\n"
            "  \"entries\": [\n"
            "    {\"name\": \"config.bin\", \"method\": \"stored\", \"size\": 6, "
            "\"originalSize\": 0, \"timestamp\": 0, \"offset\": 173},\n"
            "    {\"name\": \"data\\\\b.paa\", \"method\": \"compressed\", \"size\": 2, "
            "\"originalSize\": 2, \"timestamp\": 1460175220, \"offset\": 179},\n"
            "    {\"name\": \"e\", \"method\": \"encrypted\", \"size\": 1, "
            "\"originalSize\": 1, \"timestamp\": 0, \"offset\": 181},\n"
            "    {\"name\": \"o\\u001b\", \"method\": 7, \"size\": 0, "
            "\"originalSize\": 0, \"timestamp\": 0, \"offset\": 182}\n"
            "  ],\n"
            "  \"checksum\": \"ok\"\n"
            "}\n");
}

TEST(ListMode, EmptyListsStayWellFormed) {
  PboFile pbo;
  pbo.trailer = false;
  Bytes bytes = pbo.encode();
  EXPECT_EQ(pboListingJson(readArchive(bytes)),
            "{\n  \"properties\": [],\n  \"entries\": [],\n  \"checksum\": \"none\"\n}\n");
}

TEST(ListMode, TextShowsControlBytesEscaped) {
  Bytes bytes = withRealChecksum(mixedPbo().encode());
  EXPECT_EQ(pboListingText(readArchive(bytes)),
            "Properties:\n"
            "  prefix = x\\a\n"
            "  product = q\"\\x01\n"
            "Entries:\n"
            "  method           size   original  time stamp              offset  name\n"
            "  stored              6          0  -                          173  config.bin\n"
            "  compressed          2          2  2016-04-09 04:13:40        179  data\\b.paa\n"
            "  encrypted           1          1  -                          181  e\n"
            "  0x00000007          0          0  -                          182  o\\x1B\n"
            "Checksum: ok\n");
}

struct ChecksumCase {
  const char* name;
  // Changes the encoded PBO with its real checksum.
  Bytes (*change)(Bytes);
  const char* expected;  // the listing's word for it
};

class ChecksumTest : public testing::TestWithParam<ChecksumCase> {};

// The listing tells the trailer as an unpack checks it.
TEST_P(ChecksumTest, TellsTheTrailer) {
  Bytes bytes = GetParam().change(withRealChecksum(mixedPbo().encode()));
  PboArchive archive;
  ASSERT_TRUE(readPbo(bytes, &archive));
  std::string json = pboListingJson(archive);
  EXPECT_NE(json.find(std::string("\"checksum\": \"") + GetParam().expected + "\"\n}\n"),
            std::string::npos)
      << json;
  EXPECT_NE(pboListingText(archive).find(std::string("\nChecksum: ") + GetParam().expected + "\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, ChecksumTest,
    testing::Values(ChecksumCase{"Real", [](Bytes b) { return b; }, "ok"},
                    ChecksumCase{"DigestChanged",
                                 [](Bytes b) {
                                   b.back() ^= 1;
                                   return b;
                                 },
                                 "mismatch"},
                    ChecksumCase{"DataChanged",
                                 [](Bytes b) {
                                   b[174] ^= 1;  // a byte of config.bin
                                   return b;
                                 },
                                 "mismatch"},
                    // No 0 byte after the data: no checksum there, which a PBO may lack.
                    ChecksumCase{"NotZeroFirst",
                                 [](Bytes b) {
                                   b[b.size() - 21] = 1;
                                   return b;
                                 },
                                 "none"},
                    // A byte after the checksum is not read: the checksum still holds.
                    ChecksumCase{"OneByteMore",
                                 [](Bytes b) {
                                   b.push_back(0);
                                   return b;
                                 },
                                 "ok"},
                    ChecksumCase{"NoTrailer", [](Bytes b) { return test::cutEnd(b, 21); }, "none"},
                    // The data cut short: there is no trailer to check.
                    ChecksumCase{"DataCut", [](Bytes b) { return test::cutEnd(b, 23); }, "none"}),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

struct RunCase {
  const char* name;
  std::string path;
  Bytes bytes;
  bool json;
  int exitCode;
  std::string listing;
  std::string messages;
};

class RunListModeTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunListModeTest, ListsOnlyPbos) {
  const RunCase& c = GetParam();
  MemoryHost host;
  if (!c.bytes.empty()) host.inputs[c.path] = c.bytes;
  std::string listing, messages;
  ListOutput output{[&](std::string_view t) { listing += t; },
                    [&](std::string_view t) { messages += t; }};
  auto open = [&host, &c] { return host.loadInput(c.path); };
  EXPECT_EQ(runListMode(c.path, c.json, open, output), c.exitCode);
  EXPECT_EQ(listing, c.listing);
  EXPECT_EQ(messages, c.messages);
  EXPECT_TRUE(host.outputs.empty());
}

Bytes rapBytes() { return {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

PboFile emptyPbo() {
  PboFile pbo;
  pbo.trailer = false;
  return pbo;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RunListModeTest,
    testing::Values(
        RunCase{"Json", "a.pbo", emptyPbo().encode(), true, 0,
                "{\n  \"properties\": [],\n  \"entries\": [],\n  \"checksum\": \"none\"\n}\n", ""},
        RunCase{"Text", "a.pbo", emptyPbo().encode(), false, 0,
                "Properties:\nEntries:\n  method           size   original  time stamp        "
                "      offset  name\nChecksum: none\n",
                ""},
        // Named .pbo but a Rap file.
        RunCase{"RapFile", "config.pbo", rapBytes(), false, 1, "",
                "-list lists PBO archives only: config.pbo is not one\n"},
        RunCase{"OtherFile", "notes.txt", Bytes{'h', 'i'}, true, 1, "",
                "-list lists PBO archives only: notes.txt is not one\n"},
        RunCase{"Missing", "gone.pbo", Bytes{}, false, 1, "", "Can't open source file\n"},
        // The header list cut inside the end marker.
        RunCase{"HeaderCut", "cut.pbo", test::cutEnd(emptyPbo().encode(), 5), false, 1, "",
                "cut.pbo: the header list is cut short, not listed\n"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvex
