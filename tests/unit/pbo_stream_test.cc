// The PBO read from its file in pieces gives what the reader of the whole
// bytes gives: the same headers, properties, data and checksum, on sound,
// cut and hostile files.
#include "archive/pbo_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/lzss.h"
#include "tools/lzss_compressor.h"
#include "tools/pbo_writer.h"

namespace kolvex {
namespace {

using test::Bytes;
using test::PboFile;

// Puts bytes on disk for as long as the object lives. The process id and the running counter in
// the name keep test processes running side by side, and several objects in one process, from
// writing to the same path.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes)
      : path_((std::filesystem::temp_directory_path() /
               ("kolvex-pbo-stream-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter_++)))
                  .string()) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a reader can open the path.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Checks the stream reader against readPbo on `bytes`.
void checkSame(const Bytes& bytes) {
  TempFile file(bytes);
  std::unique_ptr<platform::FileReader> reader = platform::openFileReader(file.path());
  ASSERT_TRUE(reader);
  PboArchive whole;
  bool wholeOk = readPbo(bytes, &whole);
  PboHeaders headers;
  PboHeadersResult result = readPboHeaders(*reader, &headers);
  // Both readers must agree on refusal too. These assertions return from this function only, so a
  // caller's loop goes on to its next input.
  ASSERT_EQ(result == PboHeadersResult::kRead, wholeOk);
  if (!wholeOk) {
    // Inputs given to this function may be refused only for ending too early; a name over the
    // length limit gives kTooLong and needs its own test.
    EXPECT_EQ(result, PboHeadersResult::kCut);
    return;
  }
  EXPECT_EQ(headers.hasExtension, whole.hasExtension);
  ASSERT_EQ(headers.properties.size(), whole.properties.size());
  for (size_t i = 0; i < whole.properties.size(); ++i) {
    EXPECT_EQ(headers.properties[i].first, whole.properties[i].first);
    EXPECT_EQ(headers.properties[i].second, whole.properties[i].second);
  }
  EXPECT_EQ(headers.dataStart, whole.dataStart);
  ASSERT_EQ(headers.entries.size(), whole.entries.size());
  for (size_t i = 0; i < whole.entries.size(); ++i) {
    const PboStreamEntry& e = headers.entries[i];
    const PboEntry& w = whole.entries[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(e.name, w.name);
    EXPECT_EQ(e.packingMethod, w.packingMethod);
    EXPECT_EQ(e.originalSize, w.originalSize);
    EXPECT_EQ(e.timeStamp, w.timeStamp);
    EXPECT_EQ(e.dataSize, w.dataSize);
    EXPECT_EQ(e.dataOffset, w.dataOffset);
    // Must be fatal: the skip below looks at one reader's flag and stands for both.
    ASSERT_EQ(e.inFile, w.inFile);
    if (!e.inFile) continue;
    Bytes data;
    ASSERT_TRUE(readEntryData(*reader, e, [&data](std::span<const uint8_t> piece) {
      data.insert(data.end(), piece.begin(), piece.end());
      return true;
    }));
    // With both end iterators given, a difference in length fails as well as a difference in
    // bytes.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), w.data.begin(), w.data.end()));
  }
  EXPECT_EQ(checkPboChecksum(*reader, headers), checkPboChecksum(whole));
}

TEST(PboStream, ReadsAsTheWholeReaderDoes) {
  PboFile addon;
  addon.extension = test::PboProperties{{"prefix", "x\\addon"}, {"version", "2"}};
  addon.add("config.bin", "CONFIG");
  addon.add("data\\big.bin", Bytes(3 << 20, 0x5A));  // more than one piece
  addon.add("empty", "");
  PboFile plain;
  plain.add("a", "1");
  plain.add("b", "22");
  PboFile wrongSum = plain;
  wrongSum.wrongChecksum = true;
  PboFile lying;
  lying.add("huge", "1");
  // Set after add, so the header claims 4294967295 bytes where one is stored. The offset of the
  // next entry is counted from that claim, which puts it beyond the end of the file too.
  lying.entries.back().dataSize = 0xFFFFFFFF;
  lying.add("after", "x");
  PboFile extensionOnly;
  extensionOnly.extension.emplace();
  for (const PboFile* pbo : {&addon, &plain, &wrongSum, &lying, &extensionOnly}) {
    checkSame(pbo->encode());
  }
  // Cut at every length inside the header list and around the trailer.
  Bytes small = plain.encode();
  // The two entry headers take 22 bytes each and the end marker 21, so sizes 0 to 64 are refused.
  // From 65 the list reads, at 66 the first entry has its data, at 68 the second, and at 89 the
  // trailer is whole.
  for (size_t size = 0; size <= small.size(); ++size) {
    SCOPED_TRACE(size);
    checkSame(Bytes(small.begin(), small.begin() + static_cast<long>(size)));
  }
}

TEST(PboStream, EntryBytesStoredExpandedOrDamaged) {
  std::string text;
  // Fifty different lines repeated 60 times: 390 bytes a round, 23400 in all, with plenty of
  // repeats for the compressor.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 50) + "\n";
  Bytes original(text.begin(), text.end());
  Bytes compressed = test::compressLzss(original);
  PboFile pbo;
  pbo.add("stored.txt", original);
  for (const char* name : {"packed.txt", "bad-sum.txt", "too-short.txt"}) {
    pbo.add(name, compressed);
    pbo.entries.back().packingMethod = kPboCompressed;
    pbo.entries.back().originalSize = static_cast<uint32_t>(original.size());
  }
  // Entry 0 is the stored one, so 2 is bad-sum.txt. One flipped bit in its last packed byte must
  // be enough for kDamaged.
  pbo.entries[2].data.back() ^= 1;
  // The header now promises 23500 bytes while the packed data expand to 23400.
  pbo.entries[3].originalSize = static_cast<uint32_t>(original.size() + 100);
  TempFile file(pbo.encode());
  std::unique_ptr<platform::FileReader> reader = platform::openFileReader(file.path());
  ASSERT_TRUE(reader);
  PboHeaders headers;
  ASSERT_EQ(readPboHeaders(*reader, &headers), PboHeadersResult::kRead);
  const PboEntryRead expected[] = {PboEntryRead::kRead, PboEntryRead::kRead,
                                   PboEntryRead::kDamaged, PboEntryRead::kDamaged};
  for (size_t i = 0; i < headers.entries.size(); ++i) {
    SCOPED_TRACE(headers.entries[i].name);
    Bytes bytes;
    EXPECT_EQ(readEntryBytes(*reader, headers.entries[i],
                             [&bytes](std::span<const uint8_t> piece) {
                               bytes.insert(bytes.end(), piece.begin(), piece.end());
                               return true;
                             }),
              expected[i]);
    // For a damaged entry only the result is checked, not what the callback may have received
    // before the damage was found.
    if (expected[i] == PboEntryRead::kRead) {
      EXPECT_EQ(bytes, original);
    }
  }
  // Entry 1 reads without damage above, so kStopped here comes from the callback returning false.
  EXPECT_EQ(readEntryBytes(*reader, headers.entries[1], [](std::span<const uint8_t>) { return false; }),
            PboEntryRead::kStopped);
}

TEST(PboStream, ANameLongerThanAnyPackerWritesIsNoPbo) {
  Bytes bytes(kPboMaxText + 10, 'a');
  // The name is ended and more bytes follow, so its length is the reason for refusal, not the end
  // of the file.
  bytes.push_back(0);
  bytes.resize(bytes.size() + 40, 0);
  TempFile file(bytes);
  std::unique_ptr<platform::FileReader> reader = platform::openFileReader(file.path());
  ASSERT_TRUE(reader);
  PboHeaders headers;
  EXPECT_EQ(readPboHeaders(*reader, &headers), PboHeadersResult::kTooLong);
}

}  // namespace
}  // namespace kolvex
