// End-to-end: the bundled example. examples/vehicle.bin must be what its
// readable source encodes to, and its decode, with the sample dictionaries
// of data/ and without any, is kept as golden files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "golden/golden_harness.h"
#include "golden/vehicle_example.h"

namespace kolvex::golden {
namespace {

// Reads in binary, so CR LF pairs and Rap bytes come through unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(KOLVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kExamplePath = std::string(KOLVEX_SOURCE_DIR) + "/examples/vehicle.bin";

// The sample dictionaries, as they stand in the source tree.
const Tool& toolWithSampleDictionaries() {
  // toolWith caches by the two texts, so repeated calls return the same install although both
  // files are read again each time.
  return toolWith({sourceFile("data/rapTypes.txt"), sourceFile("data/rapComments.txt")});
}

TEST(GoldenExample, CheckedInFileIsAFreshEncode) {
  test::Bytes fresh = vehicleExample().encode();
  // Update mode writes the file and returns before any comparison. Checking the result takes
  // another run without the variable.
  if (updatingGoldens()) {
    std::ofstream out(kExamplePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(fresh.data()),
              static_cast<std::streamsize>(fresh.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << kExamplePath;
    std::printf("updated %s\n", kExamplePath.c_str());
    return;
  }
  // A missing file would read as empty, so this check comes first and gives the clearer message.
  ASSERT_TRUE(std::filesystem::exists(kExamplePath))
      << kExamplePath << " is missing (KOLVEX_UPDATE_GOLDEN=1 writes it)";
  EXPECT_TRUE(sameBytes(sourceFile("examples/vehicle.bin"), toString(fresh)))
      << "examples/vehicle.bin is out of date with tests/golden/vehicle_example.cc "
         "(KOLVEX_UPDATE_GOLDEN=1 rewrites it)";
}

struct ExampleRun {
  // With "-s" the main output is compared with vehicle-s.cpp, and a produced A.hpp with
  // vehicle-s.A.hpp.
  const char* name;  // golden files: vehicle<name>.cpp, .console.txt, .<Class>.hpp
  bool sampleDictionaries;
  std::vector<std::string> options;
};

void PrintTo(const ExampleRun& c, std::ostream* os) { *os << c.name; }

class ExampleDecodeTest : public ::testing::TestWithParam<ExampleRun> {};

TEST_P(ExampleDecodeTest, MatchesGoldenFiles) {
  const ExampleRun& c = GetParam();
  Workspace ws;
  // The input is encoded anew, so these cases do not depend on the checked-in example file.
  ws.write("vehicle.bin", vehicleExample().encode());
  std::vector<std::string> args{"vehicle.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  RunResult r =
      ws.run(args, c.sampleDictionaries ? toolWithSampleDictionaries() : toolWithoutDictionaries());
  // An ASSERT, so that in update mode a failed run stops here and cannot overwrite the golden
  // files.
  ASSERT_EQ(r.exitCode, 0) << r.status << "\n" << r.errors;
  std::string stem = std::string("vehicle") + c.name;
  EXPECT_TRUE(matchesGolden(stem + ".console.txt", r.console, false));
  // Only the main output is compared with the preamble flag set: its first line holds a time that
  // changes from run to run.
  EXPECT_TRUE(matchesGolden(stem + ".cpp", ws.read("vehicle.cpp"), true));
  for (const std::string& file : r.files) {
    // The size test keeps size() - 4 from wrapping around on shorter names.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".hpp") == 0) {
      EXPECT_TRUE(matchesGolden(stem + "." + file, ws.read(file), false));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, ExampleDecodeTest,
                         ::testing::Values(ExampleRun{"", true, {}}, ExampleRun{"-s", true, {"-s"}},
                                           ExampleRun{"-nc", true, {"-nc"}},
                                           ExampleRun{"-plain", false, {}}),
                         [](const ::testing::TestParamInfo<ExampleRun>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "" and "-s" cannot serve directly.
                           std::string name = info.param.name;
                           if (name.empty()) return std::string("SampleDictionaries");
                           if (name == "-s") return std::string("SampleDictionariesSeparate");
                           if (name == "-nc") return std::string("SampleDictionariesNoComments");
                           return std::string("NoDictionaries");
                         });

}  // namespace
}  // namespace kolvex::golden
