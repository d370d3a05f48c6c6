// A damaged body is told with the place of the damage, and the decode's
// result tells that it was damaged, while the output is still written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/decode_state.h"
#include "decoder/hosts.h"
#include "tools/rap_encoder.h"

namespace kolvex {
namespace {

using test::Array;
using test::Bytes;
using test::ClassBody;
using test::RapFile;

// Where `pattern` starts in `bytes` (it must be there, once).
uint64_t offsetOf(const Bytes& bytes, const Bytes& pattern) {
  // std::search gives the first match, so a pattern needs enough bytes around the faulty one to
  // occur nowhere earlier. A pattern that is absent fails the expectation but does not stop the
  // test, and the offset returned is then the size of the file.
  auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  EXPECT_NE(at, bytes.end());
  return static_cast<uint64_t>(at - bytes.begin());
}

// `lines` holds the message and its place line as one string, so the test also requires that
// nothing is printed between the two.
struct FaultCase {
  const char* what;
  Bytes bytes;
  std::string lines;  // the console lines from the fault on
};

struct Decoded {
  bool whole = false;
  std::string console;
  bool written = false;
};

Decoded decode(const Bytes& bytes, DecodeOptions options = 0,
               DecodeLimits limits = DecodeLimits()) {
  MemoryHost host;
  host.inputs["x.bin"] = bytes;
  Decoded run;
  run.whole = decodeFile("x.bin", options, host, limits);
  run.console = host.consoleText;
  run.written = host.outputs.count("x.cpp") == 1;
  return run;
}

// The place line as the console shows it: at(12, "A/B") gives "at byte 12 in A/B", and an empty
// path, meaning the root, leaves out the " in " part.
std::string at(uint64_t offset, const std::string& path = "") {
  return "at byte " + std::to_string(offset) + (path.empty() ? "" : " in " + path) + "\n";
}

// Each fault of a body: its line, then where it was read.
std::vector<FaultCase> faultCases() {
  std::vector<FaultCase> cases;
  {
    RapFile file;
    ClassBody& car = file.root().addClass("CfgVehicles").addClass("Car");
    // 9 stands where an entry's type is read. The letters after it only make the bytes findable,
    // and the expected offset is that of the 9 itself.
    car.addClass("Turrets").raw({0x09, 'Q', 'Z'});
    Bytes bytes = file.encode();
    cases.push_back({"unknown entry type three classes down", bytes,
                     "parseClass error: Unknown entry type 9\n" +
                         at(offsetOf(bytes, {0x09, 'Q', 'Z'}), "CfgVehicles/Car/Turrets")});
  }
  {
    RapFile file;
    // The leading 1 starts a value entry and the 7 is its value type. The place expected is the 7,
    // one byte into the entry, so the search pattern starts there.
    file.root().raw({1, 7, 'v', 'Q', 0});
    Bytes bytes = file.encode();
    cases.push_back(
        {"unknown value type at the root", bytes,
         "parseValue error: unknown value element 7\n" + at(offsetOf(bytes, {7, 'v', 'Q'}))});
  }
  {
    RapFile file;
    file.root().addClass("A").array("hits", {1, test::RawElement{{0x0B}}, 2});
    Bytes bytes = file.encode();
    // The element before the bad one takes five bytes, a type byte 2 and a four-byte 1, so adding
    // 5 to the match lands on the 0x0B.
    cases.push_back({"unknown array element", bytes,
                     "; // Error, unknown array element 11\n" +
                         at(offsetOf(bytes, {2, 1, 0, 0, 0, 0x0B}) + 5, "A")});
  }
  {
    RapFile file;
    file.root().value("a", 1);
    file.root().array("zz", {1, 2, 3});
    Bytes bytes = file.encode();
    // Cut after the array's count and its first element.
    uint64_t count = offsetOf(bytes, {'z', 'z', 0}) + 3;
    // One byte of count and five for the first element stay. The count still says 3, so 2 elements
    // are reported as not read, at the end of the cut file.
    bytes.resize(count + 1 + 5);
    cases.push_back({"elements past the end of a cut file", bytes,
                     "parseArray error: end of input, 2 elements not read\n" + at(bytes.size())});
  }
  {
    RapFile file;
    file.root().value("a", 1);
    file.root().array("zz", {1, 2, 3});
    Bytes bytes = file.encode();
    bytes.resize(offsetOf(bytes, {'z', 'z', 0}) + 3);  // the count is cut off
    cases.push_back({"an array past the end of a cut file", bytes,
                     "parseArray error: end of input, array not read\n" + at(bytes.size())});
  }
  {
    RapFile file;
    // The body offset 0x7FFFFF lies far beyond this small file. The place told is the end of the
    // input rather than that offset, and the path already includes Far, whose body was never
    // entered.
    file.root().addClass("Cfg").classAt("Far", 0x7FFFFF);
    Bytes bytes = file.encode();
    cases.push_back(
        {"a class body past the end of input", bytes,
         "parseClass error: end of input, body not read\n" + at(bytes.size(), "Cfg/Far")});
  }
  return cases;
}

TEST(FaultPlaceTest, EveryBodyFaultIsToldWithItsPlaceAndMakesTheDecodeFail) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.what);
    Decoded run = decode(c.bytes);
    // The search is for a substring, because other lines such as the output's name come before the
    // fault.
    EXPECT_NE(run.console.find(c.lines), std::string::npos) << run.console;
    EXPECT_FALSE(run.whole);
    EXPECT_TRUE(run.written) << "the damaged body keeps its text";
  }
}

TEST(FaultPlaceTest, ACleanFileIsWhole) {
  RapFile file;
  file.root().addClass("A").array("hits", {1, 2.5f, "x", Array{3}});
  file.addEnum("e", 1);
  Decoded run = decode(file.encode());
  EXPECT_TRUE(run.whole);
  EXPECT_EQ(run.console.find("at byte"), std::string::npos) << run.console;
}

TEST(FaultPlaceTest, OutputLimitAndRefusedRootClassFileMakeTheDecodeFail) {
  RapFile file;
  for (int i = 0; i < 50; ++i) file.root().addClass("C" + std::to_string(i)).value("v", i);
  DecodeLimits small;
  small.outputFloor = 200;
  // With nothing allowed per input byte, the floor alone sets the limit, which is why the message
  // names exactly 200 bytes. The fifty classes need far more than that.
  small.outputPerInputByte = 0;
  Decoded limited = decode(file.encode(), 0, small);
  EXPECT_NE(limited.console.find("Output limit of 200 bytes reached"), std::string::npos);
  EXPECT_FALSE(limited.whole);
  EXPECT_TRUE(limited.written);

  RapFile unsafe;
  unsafe.root().addClass("../evil").value("v", 1);
  // With this option a root class goes to a file named after it, so the class name becomes part of
  // a path. The refusal fails the decode, yet x.cpp is still written.
  Decoded refused = decode(unsafe.encode(), kSeparateRootClasses);
  EXPECT_NE(refused.console.find("Cannot create ../evil.hpp"), std::string::npos)
      << refused.console;
  EXPECT_FALSE(refused.whole);
  EXPECT_TRUE(refused.written);
}

}  // namespace
}  // namespace kolvex
