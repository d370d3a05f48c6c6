// Crafted files that try to make a decode run away: bodies shared so that
// the text doubles at every level, counts far beyond the bytes that follow,
// nesting ten thousand levels deep, bodies that lead back to themselves, and
// long runs of bytes that are read without writing anything. Each must end
// quickly with a finished output, its text below the budget, and one console
// line saying what was refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "decoder/decode_state.h"
#include "decoder/hosts.h"
#include "decoder/rap_format.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

using test::Bytes;
using test::ClassBody;
using test::RapFile;

// Counts with the tool's weighting: after the first byte b0, the k-th
// continuation byte bk adds (bk - 1) * k * 128. Builds a count that ends with
// the input: every byte has bit 7 set, so the reader runs into the end.
Bytes countRunningIntoEnd(int32_t target) {
  uint32_t wanted = static_cast<uint32_t>(target);
  Bytes bytes{static_cast<uint8_t>(0x80 | (wanted & 0x7F))};
  uint64_t rest = (wanted - bytes[0]) / 128;  // sum of (bk - 1) * k
  // The smallest K for which K continuation bytes of at least 0x80 can hold
  // `rest`: each adds 127 * k to 254 * k.
  uint64_t k = 1;
  while (254 * k * (k + 1) / 2 < rest) ++k;
  std::vector<uint64_t> add(k + 1, 127);
  uint64_t sum = 127 * k * (k + 1) / 2;
  uint64_t extra = rest > sum ? rest - sum : 0;
  for (uint64_t i = k; i >= 1 && extra > 0; --i) {
    uint64_t d = std::min<uint64_t>(127, extra / i);
    add[i] += d;
    extra -= d * i;
  }
  for (uint64_t i = 1; i <= k; ++i) bytes.push_back(static_cast<uint8_t>(add[i] + 1));
  return bytes;
}

int32_t readCount(const Bytes& bytes) {
  Reader in(bytes);
  return readCompressedInt(in);
}

Bytes withHeader(Bytes body, uint32_t enumOffset = 0) {
  Bytes out = test::armaHeader(enumOffset);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

struct Outcome {
  bool ok = false;
  std::string console;
  uint64_t textBytes = 0;  // every output, before its LFs became CR LF
  std::string main;
};

Outcome decodeBytes(Bytes bytes, DecodeOptions options = 0) {
  MemoryHost host;
  host.inputs["h.bin"] = std::move(bytes);
  Outcome o;
  o.ok = decodeFile("h.bin", options, host);
  o.console = host.consoleText;
  for (const auto& [name, text] : host.outputs) {
    o.textBytes += text.size() - static_cast<uint64_t>(std::count(text.begin(), text.end(), '\r'));
  }
  o.main = host.outputs["h.cpp"];
  return o;
}

uint64_t budgetFor(size_t inputSize) {
  DecodeLimits limits;
  return limits.outputFloor + limits.outputPerInputByte * inputSize;
}

std::string limitLine(size_t inputSize) {
  return "Output limit of " + std::to_string(budgetFor(inputSize)) +
         " bytes reached, decode stopped\n";
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The main output is complete: the preamble, and the root's last class
// closed on the last line.
void expectFinished(const Outcome& o) {
  ASSERT_FALSE(o.main.empty());
  EXPECT_EQ(o.main.rfind("// h.bin - 14:03:22 07/15/09", 0), 0u);
  EXPECT_EQ(o.main.substr(o.main.size() - 4), "};\r\n");
}

TEST(HostileCountTest, BuilderGivesTheCountsItPromises) {
  for (int32_t target : {0x40000000, 0x7FFFFFF0, 0x7FFFFFFE, 0x7FFFFFFF, -1}) {
    EXPECT_EQ(readCount(countRunningIntoEnd(target)), target) << target;
  }
  EXPECT_LT(countRunningIntoEnd(0x7FFFFFFF).size(), 400u);
}

// Forty levels of bodies, each holding two class entries that point to the
// next one: 2^40 leaf visits if nothing stops them.
RapFile doublingChain(int levels) {
  RapFile file;
  ClassBody* level = &test::addDoublingChain(file.root().addClass("top"), levels);
  level->value("leaf", 1);
  return file;
}

TEST(HostileSharingTest, DoublingBodiesStopAtTheOutputBudget) {
  Bytes bytes = doublingChain(40).encode();
  Outcome o = decodeBytes(bytes);
  EXPECT_FALSE(o.ok);  // finished, but not the whole input
  EXPECT_EQ(occurrences(o.console, limitLine(bytes.size())), 1u) << o.console.substr(0, 400);
  EXPECT_LE(o.textBytes, budgetFor(bytes.size()) + 64 * 1024);
  EXPECT_GT(o.textBytes, budgetFor(bytes.size()) / 2);
  expectFinished(o);
}

TEST(HostileSharingTest, DoublingIntoRootClassFilesCountsEveryFile) {
  // Twenty root classes that each expand the same doubling chain: the
  // budget is shared by all files, not given to each one anew.
  RapFile file;
  ClassBody& shared = file.root().addClass("c0");
  for (int i = 1; i < 20; ++i) file.root().classEntry("c" + std::to_string(i), shared);
  test::addDoublingChain(shared, 40);
  Bytes bytes = file.encode();
  Outcome o = decodeBytes(bytes, kSeparateRootClasses);
  EXPECT_FALSE(o.ok);  // finished, but not the whole input
  EXPECT_EQ(occurrences(o.console, limitLine(bytes.size())), 1u);
  EXPECT_LE(o.textBytes, budgetFor(bytes.size()) + 64 * 1024);
}

// Forty doubling levels whose last body points both its entries at `leaf`,
// raw bytes placed after the encoded file.
Bytes doublingInto(const Bytes& leaf) {
  auto encode = [](uint32_t leafAt) {
    RapFile file;
    ClassBody* level = &test::addDoublingChain(file.root().addClass("top"), 40);
    level->classAt("l", leafAt);
    level->classAt("m", leafAt);
    return file.encode();
  };
  // The offset's value does not change the encoded size.
  Bytes bytes = encode(static_cast<uint32_t>(encode(0).size()));
  append(&bytes, leaf);
  return bytes;
}

// Reading that writes nothing must still count: a leaf body whose entry
// count is a 64 KB run of continuation bytes, or whose array is nested past
// the depth limit with a long tail that is skipped, is read at every one of
// the 2^40 visits. Charged as if written, the decode ends after a few
// thousand visits instead of running for hours.
TEST(HostileSharingTest, SilentReadingOfSharedBodiesCountsAgainstTheBudget) {
  struct Case {
    const char* what;
    Bytes leaf;  // the raw leaf body
  };
  Bytes longCount{0x00};  // no base name, then the count
  longCount.insert(longCount.end(), 64 * 1024, 0x81);
  longCount.push_back(0x00);
  Bytes deepArray{0x00, 0x01, 0x02, 'x', 0x00};  // one array entry "x"
  for (int i = 0; i < 1100; ++i) append(&deepArray, {0x01, 0x03});
  // The innermost array holds 64 KB of unknown element codes.
  append(&deepArray, test::compressedInt(16383));
  deepArray.insert(deepArray.end(), 16383, 0x09);
  std::vector<Case> cases{{"long count", longCount}, {"deep array", deepArray}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = doublingInto(c.leaf);
    Outcome o = decodeBytes(bytes);
    EXPECT_FALSE(o.ok);  // finished, but not the whole input
    EXPECT_EQ(occurrences(o.console, limitLine(bytes.size())), 1u) << o.console.substr(0, 300);
    EXPECT_LE(o.textBytes, budgetFor(bytes.size()) + 64 * 1024);
    expectFinished(o);
  }
}

struct CountCase {
  const char* name;
  Bytes file;
  const char* consoleLine;  // the one line that stands for the missing items
  const char* bodyEnd;      // the end of the main output, with CR LF
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

std::vector<CountCase> countCases() {
  std::vector<CountCase> cases;
  {
    // A root entry count near 2^31 that ends with the input.
    Bytes body{0x00};
    append(&body, countRunningIntoEnd(0x7FFFFFFF));
    cases.push_back({"EntryCountAtEnd", withHeader(body),
                     "parseClass error: Unknown entry type 255\n", nullptr});
  }
  {
    // A nested body claiming 2^31 - 2 entries, holding two.
    Bytes body{0x00, 0x01, 0x00, 'C', 0x00, 25, 0, 0, 0};
    Bytes nested{0x00};
    append(&nested, countRunningIntoEnd(0x7FFFFFFE));
    // A last byte of 0x01 ends the count and adds nothing to it.
    append(&nested, {0x01});
    append(&nested, {0x03, 'E', 0x00, 0x01, 0x02, 'v', 0x00, 7, 0, 0, 0});
    // The nested count sits in the middle of the file; the type byte after
    // the two entries is the end of input.
    append(&body, nested);
    cases.push_back({"EntryCountInTheMiddle", withHeader(body),
                     "parseClass error: Unknown entry type 255\n", "\tv = 7;\r\n\t};\r\n"});
  }
  {
    // An array count near 2^31 that ends with the input.
    Bytes body{0x00, 0x01, 0x02, 'a', 0x00};
    append(&body, countRunningIntoEnd(0x7FFFFFFF));
    cases.push_back({"ElementCountAtEnd", withHeader(body),
                     "parseArray error: end of input, 2147483647 elements not read\n",
                     "a[] = {};\r\n"});
  }
  {
    // An array count near 2^31 followed by three elements, the last one a
    // nested array whose own count ends with the input.
    Bytes body{0x00, 0x01, 0x02, 'a', 0x00};
    Bytes count = countRunningIntoEnd(0x7FFFFFF0);
    count.push_back(0x01);  // ends the count, adding nothing
    append(&body, count);
    append(&body, {0x02, 5, 0, 0, 0, 0x00, 's', ' ', 't', 0x00, 0x03});
    append(&body, countRunningIntoEnd(0x7FFFFFFF));
    // The nested literal reports its own count first, then the outer one.
    cases.push_back({"NestedElementCountAtEnd", withHeader(body),
                     "parseArray error: end of input, 2147483629 elements not read\n",
                     "a[] = {5, \"s t\", {}, };\r\n"});
  }
  {
    // An enum table claiming 2^31 - 1 constants, holding one.
    Bytes body{0x00, 0x00};
    Bytes table{0xFF, 0xFF, 0xFF, 0x7F, 'k', 0x00, 3, 0, 0, 0};
    Bytes file = withHeader(body, 18);
    append(&file, table);
    cases.push_back({"EnumCountNear2To31", file,
                     "enum block error: end of input after 1 of 2147483647 constants\n",
                     "enum {\r\n\tK = 3,\r\n};\r\n\r\n"});
  }
  return cases;
}

class HostileCountTestP : public ::testing::TestWithParam<CountCase> {};

TEST_P(HostileCountTestP, CountsBeyondTheDataEndWithOneLine) {
  const CountCase& c = GetParam();
  Outcome o = decodeBytes(c.file);
  EXPECT_FALSE(o.ok);  // finished, but not the whole input
  EXPECT_EQ(occurrences(o.console, c.consoleLine), 1u) << o.console;
  // Nothing else goes wrong: the line and its place are the last ones of
  // the console.
  size_t line = o.console.rfind(c.consoleLine);
  ASSERT_NE(line, std::string::npos);
  std::string after = o.console.substr(line + std::string(c.consoleLine).size());
  EXPECT_EQ(after.rfind("at byte ", 0), 0u) << after;
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
  EXPECT_LT(o.textBytes, 4096u);
  if (c.bodyEnd != nullptr) {
    std::string end = c.bodyEnd;
    ASSERT_GE(o.main.size(), end.size());
    EXPECT_EQ(o.main.substr(o.main.size() - end.size()), end);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, HostileCountTestP, ::testing::ValuesIn(countCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten thousand nested class bodies, each at its own offset.
TEST(HostileNestingTest, DeepClassesAreRefusedAtTheLimit) {
  RapFile file;
  ClassBody* level = &file.root();
  for (int i = 0; i < 10000; ++i) level = &level->addClass("n");
  level->value("deepest", 1);
  Bytes bytes = file.encode();
  Outcome o = decodeBytes(bytes);
  EXPECT_FALSE(o.ok);  // finished, but not the whole input
  EXPECT_EQ(occurrences(o.console, "nested too deeply, not read\n"), 1u);
  EXPECT_NE(o.console.find("parseClass error: Class body at offset "), std::string::npos);
  EXPECT_EQ(o.main.find("deepest"), std::string::npos);
  // 1000 bodies are written, each opened and closed, and the refused one
  // keeps its place with an empty body.
  EXPECT_EQ(occurrences(o.main, "class n {"), 1001u);
  EXPECT_EQ(occurrences(o.main, "};"), 1001u);
  EXPECT_EQ(occurrences(o.main, "class n {};"), 1u);
  expectFinished(o);
}

TEST(HostileNestingTest, DeepArraysAreSkippedAtTheLimit) {
  // "a[] = " then ten thousand nested literals of one element each, then a
  // value after the array that must still be read in its place.
  Bytes body{0x00, 0x02, 0x02, 'a', 0x00};
  for (int i = 0; i < 10000; ++i) append(&body, {0x01, 0x03});
  append(&body, {0x00});  // the innermost literal is empty
  append(&body, {0x01, 0x02, 'v', 0x00, 9, 0, 0, 0});
  Outcome o = decodeBytes(withHeader(body));
  EXPECT_FALSE(o.ok);  // finished, but not the whole input
  EXPECT_EQ(occurrences(o.console, "nested too deeply, not read\n"), 1u) << o.console;
  EXPECT_NE(o.console.find("parseArray error: Array at offset "), std::string::npos);
  EXPECT_EQ(o.main.substr(o.main.size() - 8), "v = 9;\r\n");
  EXPECT_EQ(occurrences(o.main, "{"), occurrences(o.main, "}"));
}

// A body that points to itself, and two bodies that point to each other.
TEST(HostileNestingTest, CyclesAreRefusedOnce) {
  struct Case {
    const char* what;
    Bytes body;
    const char* expected;  // the body text after the preamble
  };
  // Root at 16: no base, one entry, class "A" at 25.
  Bytes selfCycle{0x00, 0x01, 0x00, 'A', 0x00, 25, 0, 0, 0,
                  // A at 25: no base, one entry, class "B" at 25 again.
                  0x00, 0x01, 0x00, 'B', 0x00, 25, 0, 0, 0};
  Bytes pairCycle{0x00, 0x01, 0x00, 'A', 0x00, 25, 0, 0, 0,
                  // A at 25 points to B at 34, B points back to A.
                  0x00, 0x01, 0x00, 'B', 0x00, 34, 0, 0, 0, 0x00, 0x01, 0x00, 'A', 0x00, 25, 0, 0,
                  0};
  std::vector<Case> cases{
      {"self", selfCycle, "class A {\r\n\tclass B {};\r\n};\r\n"},
      {"pair", pairCycle, "class A {\r\n\tclass B {\r\n\t\tclass A {};\r\n\t};\r\n};\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = decodeBytes(withHeader(c.body));
    EXPECT_FALSE(o.ok);  // finished, but not the whole input
    EXPECT_EQ(occurrences(o.console,
                          "parseClass error: Class body at offset 25 is already being "
                          "read, not read again\n"),
              1u)
        << o.console;
    std::string expected = c.expected;
    ASSERT_GE(o.main.size(), expected.size());
    EXPECT_EQ(o.main.substr(o.main.size() - expected.size()), expected);
  }
}

// An input larger than the memory the process can get.
class HugeInputHost : public MemoryHost {
 public:
  std::unique_ptr<platform::InputFile> loadInput(const std::string&) override {
    throw std::bad_alloc();
  }
};

TEST(HostileInputTest, InputTooLargeForMemoryIsRefused) {
  HugeInputHost host;
  EXPECT_FALSE(decodeFile("huge.bin", 0, host));
  EXPECT_EQ(host.consoleText, "Can't open source file\n");
  EXPECT_TRUE(host.outputs.empty());
}

// The real files never come near a limit: none of the lines above appears.
TEST(HostileRealFilesTest, NoRealFileMeetsALimit) {
  std::filesystem::path dir = std::filesystem::path(KOLVEX_SHARED_DIR) / "corpus" / "real";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real files at " << dir;
  const char* lines[] = {"Output limit of", "nested too deeply", "already being read",
                         "end of input", "enum block error"};
  int decoded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".bin" && ext != ".rvmat" && ext != ".bisurf" && ext != ".sqm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (DecodeOptions options : {0u, kSeparateRootClasses}) {
      Outcome o = decodeBytes(bytes, options);
      EXPECT_TRUE(o.ok) << entry.path();
      for (const char* line : lines) {
        EXPECT_EQ(o.console.find(line), std::string::npos) << entry.path() << ": " << line;
      }
    }
    ++decoded;
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace kolvex
