// The PBO header reader and the rules that decide what a PBO is and which
// entry names may be written.
#include "archive/pbo_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/file_names.h"
#include "frontend/input_kind.h"
#include "frontend/unpack_mode.h"
#include "platform/file_access.h"
#include "tools/pbo_writer.h"

namespace kolvex {
namespace {

using test::Bytes;
using test::PboFile;

// Copies the bytes because std::span has no equality operator; an empty span gives "".
std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PboFormat, ReadsExtensionEntriesAndDataInHeaderOrder) {
  PboFile pbo;
  // The repeated key must survive reading: the count of 3 below shows that duplicates are kept,
  // while the lookup answers with the first.
  pbo.extension =
      test::PboProperties{{"prefix", "x\\addon"}, {"product", "arma3"}, {"prefix", "second"}};
  pbo.add("config.bin", "CONFIG");
  pbo.add("data\\a.paa", "");
  pbo.add("data\\b.txt", "bbb");
  pbo.entries[2].timeStamp = 1234;
  Bytes bytes = pbo.encode();

  PboArchive archive;
  ASSERT_TRUE(readPbo(bytes, &archive));
  EXPECT_TRUE(archive.hasExtension);
  ASSERT_EQ(archive.properties.size(), 3u);
  EXPECT_EQ(archive.property("prefix"), "x\\addon");  // the first of that key
  EXPECT_EQ(archive.property("product"), "arma3");
  EXPECT_EQ(archive.property("version"), "");
  ASSERT_EQ(archive.entries.size(), 3u);
  EXPECT_EQ(archive.entries[0].name, "config.bin");
  EXPECT_EQ(archive.entries[1].name, "data\\a.paa");
  EXPECT_EQ(archive.entries[2].timeStamp, 1234u);
  EXPECT_EQ(text(archive.entries[0].data), "CONFIG");
  // An entry of size 0 counts as lying in the file, so its empty data differ from those of an
  // entry marked as out of reach.
  EXPECT_TRUE(archive.entries[1].inFile);
  EXPECT_EQ(text(archive.entries[1].data), "");
  EXPECT_EQ(text(archive.entries[2].data), "bbb");
  EXPECT_EQ(archive.entries[0].dataOffset, archive.dataStart);
  // The data are 6 + 0 + 3 = 9 bytes, for "CONFIG", the empty entry and "bbb".
  EXPECT_EQ(archive.dataStart + 9 + 21, bytes.size());  // data, then the trailer
}

TEST(PboFormat, WithoutOrWithAnEmptyExtension) {
  PboFile plain;
  plain.add("a", "1");
  PboArchive archive;
  ASSERT_TRUE(readPbo(plain.encode(), &archive));
  EXPECT_FALSE(archive.hasExtension);
  EXPECT_FALSE(startsWithPboExtension(plain.encode()));
  ASSERT_EQ(archive.entries.size(), 1u);

  PboFile empty;
  // Makes the extension present but without properties, unlike plain above, where it is left
  // unset.
  empty.extension.emplace();
  empty.add("a", "1");
  // Kept in a variable so that the bytes outlive the check of the entry's data below.
  Bytes emptyBytes = empty.encode();
  ASSERT_TRUE(readPbo(emptyBytes, &archive));
  EXPECT_TRUE(archive.hasExtension);
  EXPECT_TRUE(archive.properties.empty());
  EXPECT_TRUE(startsWithPboExtension(empty.encode()));
  // The archive still held the entry of the read before; a count of 1, not 2, shows that a read
  // replaces the entries instead of appending to them.
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(text(archive.entries[0].data), "1");

  // No entries at all: the end marker alone.
  PboFile none;
  ASSERT_TRUE(readPbo(none.encode(), &archive));
  EXPECT_TRUE(archive.entries.empty());
}

// A header list that does not reach its end marker inside the file is no
// PBO, wherever it is cut.
TEST(PboFormat, HeaderListCutAnywhereIsRefused) {
  PboFile pbo;
  pbo.extension = test::PboProperties{{"prefix", "p"}};
  pbo.add("config.bin", "data");
  pbo.trailer = false;
  Bytes bytes = pbo.encode();
  PboArchive archive;
  ASSERT_TRUE(readPbo(bytes, &archive));
  // Taken before the loop, as the same archive is passed to each failing read.
  size_t headersEnd = archive.dataStart;
  // Stops short of headersEnd itself: once the header list is complete the file is a PBO, even
  // with its data missing.
  for (size_t size = 0; size < headersEnd; ++size) {
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(readPbo(cut, &archive)) << "cut to " << size << " bytes";
  }
  // Here the single data byte follows the header of "a" directly, so the search for another header
  // runs out of input.
  PboFile unended;
  unended.add("a", "1");
  unended.endMarker = false;
  unended.trailer = false;
  EXPECT_FALSE(readPbo(unended.encode(), &archive));
}

// Sizes in the headers are hostile: an entry whose data do not lie wholly
// inside the file, and every one after it, is marked so; the earlier ones
// keep their data.
TEST(PboFormat, DataBeyondTheEndAreMarked) {
  PboFile pbo;
  pbo.add("first", "11");
  pbo.add("huge", "22");
  pbo.add("after", "33");
  // The header now claims 4294967295 bytes, far more than the file holds.
  pbo.entries[1].dataSize = 0xFFFFFFFF;
  pbo.trailer = false;
  Bytes bytes = pbo.encode();
  PboArchive archive;
  ASSERT_TRUE(readPbo(bytes, &archive));
  ASSERT_EQ(archive.entries.size(), 3u);
  EXPECT_TRUE(archive.entries[0].inFile);
  EXPECT_EQ(text(archive.entries[0].data), "11");
  EXPECT_FALSE(archive.entries[1].inFile);
  EXPECT_TRUE(archive.entries[1].data.empty());
  EXPECT_FALSE(archive.entries[2].inFile);
  // Offsets must be summed in 64 bits. Wrapped to 32 bits, adding 0xFFFFFFFF would step back by
  // one, and "after" would seem to lie inside the file.
  EXPECT_EQ(archive.entries[2].dataOffset, archive.entries[1].dataOffset + 0xFFFFFFFFull);

  PboFile cut;
  cut.add("whole", "abc");
  cut.add("cut", "defgh");
  cut.trailer = false;
  // Dropping one byte leaves 4 of the 5 that "cut" declares. A partly present entry is marked as a
  // whole, and the read still succeeds.
  ASSERT_TRUE(readPbo(test::cutEnd(cut.encode(), 1), &archive));
  EXPECT_TRUE(archive.entries[0].inFile);
  EXPECT_FALSE(archive.entries[1].inFile);
}

// An empty name with the extension's method is the extension only in the
// first header; later it ends the list like any empty name.
TEST(PboFormat, ExtensionMethodAfterTheFirstHeaderEndsTheList) {
  PboFile pbo;
  pbo.add("a", "1");
  pbo.add("", "");
  pbo.entries[1].packingMethod = kPboExtension;
  pbo.add("b", "2");
  Bytes bytes = pbo.encode();
  PboArchive archive;
  ASSERT_TRUE(readPbo(bytes, &archive));
  // Only the count and the name are checked: the list ends early, so the bytes after it are the
  // header of "b" and not the data of "a".
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name, "a");
}

// The name or the header extension makes a PBO of a header list that
// parses; without either, the file must read as a PBO whole (its data fill
// it, but for the closing checksum). A Rap file stays one.
TEST(PboFormat, WhatIsTakenForAPbo) {
  PboFile withExtension;
  withExtension.extension.emplace();
  withExtension.add("a", "1");
  PboFile plain;
  plain.add("a", "1");
  PboFile bare = plain;
  bare.trailer = false;
  Bytes longer = plain.encode();
  longer.push_back('x');
  Bytes dataCut = test::cutEnd(plain.encode(), 22);
  PboFile empty;
  Bytes rap = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* path;
    Bytes bytes;
    InputKind kind;
  };
  const Case cases[] = {
      {"addon.pbo", plain.encode(), InputKind::kPbo},
      {"dir/ADDON.Pbo", plain.encode(), InputKind::kPbo},
      {"addon.bin", plain.encode(), InputKind::kPbo},
      {"addon_legacy.bin", bare.encode(), InputKind::kPbo},
      {"addon.pbo/x", plain.encode(), InputKind::kPbo},
      {"addon.bin", withExtension.encode(), InputKind::kPbo},
      {"addon", withExtension.encode(), InputKind::kPbo},
      {"addon.pbo", dataCut, InputKind::kPbo},  // its entries tell what is missing
      {"addon.bin", dataCut, InputKind::kOther},
      {"addon.bin", longer, InputKind::kOther},
      {"addon.bin", empty.encode(), InputKind::kOther},
      {"config.pbo", rap, InputKind::kArmaRap},  // a Rap file stays one
      {"empty.pbo", Bytes{}, InputKind::kCutPbo},
      {"cut.pbo", test::cutEnd(plain.encode(), 30), InputKind::kCutPbo},
      {"cut.bin", test::cutEnd(withExtension.encode(), 30), InputKind::kCutPbo},
      {"five.bin", Bytes{0, 's', 'r', 'e', 'V'}, InputKind::kCutPbo},
      {"cut.bin", test::cutEnd(plain.encode(), 30), InputKind::kOther},
  };
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("kolvex-input-kind-" + std::to_string(::getpid())))
                               .string();
  for (const Case& c : cases) {
    PboArchive archive;
    EXPECT_EQ(inputKind(c.path, c.bytes, &archive), c.kind) << c.path << ", " << c.bytes.size();
    // Told from the file, reading only its start and its header list: the
    // same kind as from its bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    std::unique_ptr<platform::FileReader> reader = platform::openFileReader(file);
    ASSERT_TRUE(reader);
    std::vector<uint8_t> start;
    ASSERT_TRUE(readStart(*reader, &start));
    PboHeaders headers;
    EXPECT_EQ(streamInputKind(c.path, start, *reader, &headers), c.kind)
        << c.path << ", " << c.bytes.size() << ", read from the file";
  }
  std::remove(file.c_str());
}

TEST(PboFormat, UnpackFolderName) {
  EXPECT_EQ(unpackFolderName("addon.pbo"), "addon");
  // Only the last extension goes, and dots in folder names do not matter.
  EXPECT_EQ(unpackFolderName("a/b.c/mission.Altis.pbo"), "mission.Altis");
  EXPECT_EQ(unpackFolderName("a\\data"), "data");
  EXPECT_EQ(unpackFolderName("dir.d/data"), "data");
  // Removing the extension here would leave an empty folder name, so the name stays whole.
  EXPECT_EQ(unpackFolderName(".pbo"), ".pbo");
}

// The components are compared only for accepted names; refused ones leave them empty.
struct NameCase {
  const char* name;
  bool accepted;
  std::vector<std::string> components;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase; without it, failures would show the struct as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, SplitOrRefused) {
  const NameCase& c = GetParam();
  std::vector<std::string_view> parts;
  // Stops on a wrong verdict, so that the components are compared only after a split that was
  // meant to succeed.
  ASSERT_EQ(splitEntryName(c.name, &parts), c.accepted);
  if (!c.accepted) return;
  EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), c.components);
}

// Both slashes separate, even mixed in one name. A name is refused, not tidied, when a component
// is empty (a leading, trailing or doubled separator), is "." or "..", or holds a colon, as in
// drive letters and stream names. Dots within a longer component are fine: "..x\y.." splits into
// "..x" and "y..".
INSTANTIATE_TEST_SUITE_P(
    Names, EntryNameTest,
    ::testing::Values(NameCase{"config.bin", true, {"config.bin"}},
                      NameCase{"data\\sub\\a.paa", true, {"data", "sub", "a.paa"}},
                      NameCase{"data/sub\\a.paa", true, {"data", "sub", "a.paa"}},
                      NameCase{"$PBOPREFIX$", true, {"$PBOPREFIX$"}},
                      NameCase{"..x\\y..", true, {"..x", "y.."}}, NameCase{"", false, {}},
                      NameCase{"..", false, {}}, NameCase{"..\\evil.txt", false, {}},
                      NameCase{"a\\..\\..\\evil.txt", false, {}},
                      NameCase{"../evil.txt", false, {}}, NameCase{".\\a", false, {}},
                      NameCase{"a\\.\\b", false, {}}, NameCase{"\\abs.txt", false, {}},
                      NameCase{"/etc/passwd", false, {}}, NameCase{"a\\\\b", false, {}},
                      NameCase{"a\\", false, {}}, NameCase{"C:\\evil.txt", false, {}},
                      NameCase{"C:evil.txt", false, {}}, NameCase{"a\\b:stream", false, {}}));

}  // namespace
}  // namespace kolvex

namespace kolvex {
namespace {

TEST(PboFormat, ClosingChecksum) {
  test::PboFile pbo;
  pbo.add("a", "12345");
  test::Bytes good = pbo.encode();
  test::Bytes wrong = good;
  wrong.back() ^= 0x40;
  test::Bytes changedData = good;
  changedData[changedData.size() - 22] ^= 1;  // the last data byte
  test::Bytes noZero = good;
  noZero[noZero.size() - 21] = 1;
  pbo.trailer = false;
  test::Bytes none = pbo.encode();
  struct Case {
    const char* what;
    test::Bytes bytes;
    PboChecksum expected;
  };
  const Case cases[] = {
      {"matches", good, PboChecksum::kMatches},
      {"digest changed", wrong, PboChecksum::kMismatch},
      {"data changed", changedData, PboChecksum::kMismatch},
      {"no trailer", none, PboChecksum::kNone},
      {"no 0 byte before the digest", noZero, PboChecksum::kNone},
      {"a trailer cut short", test::cutEnd(good, 1), PboChecksum::kNone},
      {"the data cut short", test::cutEnd(good, 23), PboChecksum::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PboArchive archive;
    ASSERT_TRUE(readPbo(c.bytes, &archive));
    EXPECT_EQ(checkPboChecksum(archive), c.expected);
  }
}

TEST(PboFormat, EntryNamesInUtf8) {
  EXPECT_EQ(utf8EntryName("data\\plain.paa"), "data\\plain.paa");
  EXPECT_EQ(utf8EntryName("donn\xE9" "es\\Gr\xF6\xDF" "e.rvmat"),
            "donn\xC3\xA9" "es\\Gr\xC3\xB6\xC3\x9F" "e.rvmat");
  EXPECT_EQ(utf8EntryName("d\xC3\xA9j\xC3\xA0"), "d\xC3\xA9j\xC3\xA0");  // UTF-8 kept
  // One byte that is not UTF-8 makes the whole name Windows-1252.
  EXPECT_EQ(utf8EntryName("\xC3\xA9\xE9"), "\xC3\x83\xC2\xA9\xC3\xA9");
}

}  // namespace
}  // namespace kolvex
