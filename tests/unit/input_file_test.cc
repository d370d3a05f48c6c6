// openInputFile: the whole file's bytes, exactly as readWholeFile reads them,
// across page boundaries and for the empty file; refusals as readWholeFile's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kolvex {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kolvex-input-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

// Read in parts as the policy asks, and in more or fewer than make sense.
unsigned onePart(uint64_t) { return 1; }
unsigned threeParts(uint64_t) { return 3; }
unsigned tooManyParts(uint64_t) { return 100000; }
unsigned noParts(uint64_t) { return 0; }

TEST_F(InputFileTest, GivesTheWholeFile) {
  // Sizes around page boundaries: the input must end exactly at the file's end.
  // Large files are read in parts on several threads: sizes that do not
  // divide evenly into them.
  for (unsigned (*parts)(uint64_t) : {&onePart, &threeParts, &tooManyParts, &noParts}) {
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{65537},
          (size_t{1} << 20) + 3, (size_t{33} << 20) + 1, (size_t{80} << 20) + 7}) {
      std::vector<uint8_t> bytes(size);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
      std::string path = write("f" + std::to_string(size) + ".bin", bytes);
      std::unique_ptr<platform::InputFile> file = platform::openInputFile(path, parts);
      ASSERT_NE(file, nullptr) << size;
      std::span<const uint8_t> got = file->bytes();
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), bytes) << size << " " << parts(size);
      std::vector<uint8_t> read;
      ASSERT_TRUE(platform::readWholeFile(path, &read));
      EXPECT_EQ(read, bytes) << size;
    }
  }
}

TEST_F(InputFileTest, RefusesWhatIsNotARegularFile) {
  for (const std::string& path :
       {dir_.string(), (dir_ / "missing.bin").string(), (dir_ / "missing" / "x.bin").string()}) {
    EXPECT_EQ(platform::openInputFile(path, &threeParts), nullptr) << path;
    std::vector<uint8_t> read;
    EXPECT_FALSE(platform::readWholeFile(path, &read)) << path;
  }
}

}  // namespace
}  // namespace kolvex
