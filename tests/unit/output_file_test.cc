// Outputs made beside their name and put in place whole: what a file of
// that name holds until the commit, after it, and after an output that is
// dropped; the no-replace commit; scratch files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/temporaries.h"

namespace kolvex::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a new directory of its own, so a test can compare the whole listing from names()
// and a temporary left behind shows up as an extra name. put() and get() go through plain streams,
// apart from the outputs being tested.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kolvex-output-XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why it needs the string's own writable
    // buffer; pattern then holds the real name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& text) const {
    // The unnamed stream closes at the end of the statement, so the text is in the file when put()
    // returns.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // A file that can't be opened reads as an empty string, so only names() tells a missing file
  // from an empty one.
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the directory, sorted.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename());
    return found;
  }

  std::string dir_;
};

TEST_F(OutputFileTest, EarlierFileStaysUntilTheCommit) {
  put("config.cpp", "earlier");
  std::unique_ptr<OutputFile> out = createOutputFile(path("config.cpp"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("new text", 8));
  EXPECT_EQ(get("config.cpp"), "earlier");
  // The temporary is beside it, named after it.
  std::set<std::string> during = names();
  ASSERT_EQ(during.size(), 2u);
  // The set is sorted and '.' comes before 'c', so the first of the two names is the temporary.
  std::string temporary = *during.begin();
  EXPECT_EQ(temporary.rfind(".config.cpp.kolvex-", 0), 0u) << temporary;
  EXPECT_EQ(temporary.size(), std::string(".config.cpp.kolvex-").size() + 6);

  EXPECT_EQ(out->commit(), CommitResult::kCommitted);
  EXPECT_EQ(get("config.cpp"), "new text");
  EXPECT_EQ(names(), (std::set<std::string>{"config.cpp"}));
  EXPECT_EQ(out->commit(), CommitResult::kFailed);  // finished already
}

// Leaving each inner block destroys an output that was never committed, which has to remove its
// temporary. The second block uses a name that did not exist, and it must not appear either.
TEST_F(OutputFileTest, DroppedOutputLeavesNoTrace) {
  put("config.cpp", "earlier");
  {
    std::unique_ptr<OutputFile> out = createOutputFile(path("config.cpp"));
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("cut", 3));
  }
  EXPECT_EQ(get("config.cpp"), "earlier");
  EXPECT_EQ(names(), (std::set<std::string>{"config.cpp"}));
  {
    std::unique_ptr<OutputFile> out = createOutputFile(path("new.cpp"));
    ASSERT_TRUE(out);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"config.cpp"}));
}

TEST_F(OutputFileTest, NamesThatCannotBeWrittenAreRefusedAtOnce) {
  fs::create_directory(path("folder.cpp"));
  EXPECT_FALSE(createOutputFile(path("folder.cpp")));
  // 304 bytes, past the 255 that common file systems allow for one name.
  EXPECT_FALSE(createOutputFile(path(std::string(300, 'n') + ".cpp")));
  EXPECT_FALSE(createOutputFile(path("missing/x.cpp")));
  if (::geteuid() != 0) {  // permissions bind everyone but root
    put("locked.cpp", "kept");
    // The directory stays writable, so a rename over this file would succeed; the refusal has to
    // come from the file's own permissions.
    fs::permissions(path("locked.cpp"), fs::perms::owner_read);
    EXPECT_FALSE(createOutputFile(path("locked.cpp")));
    EXPECT_EQ(get("locked.cpp"), "kept");
  }
  // folder.cpp, and locked.cpp unless run by root: the refused creations leave no temporaries.
  EXPECT_EQ(names().size(), ::geteuid() != 0 ? 2u : 1u);
}

TEST_F(OutputFileTest, ReplacementKeepsPermissionsAndLinks) {
  put("target.cpp", "earlier");
  ::chmod(path("target.cpp").c_str(), 0640);
  // The link's target is relative to the directory it lies in. The commit must replace target.cpp
  // and leave the link itself alone.
  fs::create_symlink("target.cpp", path("link.cpp"));
  std::unique_ptr<OutputFile> out = createOutputFile(path("link.cpp"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("through", 7));
  ASSERT_EQ(out->commit(), CommitResult::kCommitted);
  EXPECT_TRUE(fs::is_symlink(path("link.cpp")));
  EXPECT_EQ(get("target.cpp"), "through");
  struct stat st;
  ASSERT_EQ(::stat(path("target.cpp").c_str(), &st), 0);
  // The mask drops the file type bits. 0640 differs from both 0600 and the usual 0644, so the mode
  // must have been carried over from the earlier file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), (std::set<std::string>{"link.cpp", "target.cpp"}));
}

TEST_F(OutputFileTest, DeviceIsWrittenDirectly) {
  fs::create_symlink("/dev/null", path("null.cpp"));
  std::unique_ptr<OutputFile> out = createOutputFile(path("null.cpp"));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->write("gone", 4));
  EXPECT_EQ(out->commit(), CommitResult::kCommitted);
  EXPECT_TRUE(fs::is_symlink(path("null.cpp")));
  // Linux's /dev/full fails writes with "no space left", but not every system has it. One byte is
  // enough to fail here, so the error must come from write() and not wait for the commit.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", path("full.cpp"));
    std::unique_ptr<OutputFile> full = createOutputFile(path("full.cpp"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->write("x", 1));
  }
}

TEST_F(OutputFileTest, NoReplaceCommitKeepsAnExistingFile) {
  put("taken.cpp", "earlier");
  std::unique_ptr<OutputFile> out = createOutputFile(path("taken.cpp"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("new", 3));
  EXPECT_EQ(out->commit(CommitMode::kNoReplace), CommitResult::kExists);
  EXPECT_EQ(get("taken.cpp"), "earlier");

  // A file made by someone else while the output was written counts too.
  std::unique_ptr<OutputFile> late = createOutputFile(path("late.cpp"));
  ASSERT_TRUE(late);
  ASSERT_TRUE(late->write("mine", 4));
  // Made after createOutputFile() has succeeded, so a check at creation alone would miss it.
  put("late.cpp", "theirs");
  EXPECT_EQ(late->commit(CommitMode::kNoReplace), CommitResult::kExists);
  EXPECT_EQ(get("late.cpp"), "theirs");

  std::unique_ptr<OutputFile> fresh = createOutputFile(path("fresh.cpp"));
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->write("first", 5));
  EXPECT_EQ(fresh->commit(CommitMode::kNoReplace), CommitResult::kCommitted);
  EXPECT_EQ(get("fresh.cpp"), "first");
  // The two refused outputs are still alive here, so their temporaries were removed by the failed
  // commits and not by destructors.
  EXPECT_EQ(names(), (std::set<std::string>{"fresh.cpp", "late.cpp", "taken.cpp"}));
}

TEST_F(OutputFileTest, ScratchFileHasNoNameAndIsCopiedWhole) {
  std::unique_ptr<ScratchFile> scratch = createScratchFile(path("config.cpp"));
  ASSERT_TRUE(scratch);
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(scratch->write(text.data(), text.size()));
  EXPECT_EQ(scratch->size(), text.size());
  // The scratch file is still open and holds data, yet the directory lists nothing.
  EXPECT_TRUE(names().empty());
  char part[6];
  ASSERT_TRUE(scratch->read(6, part, 6));
  EXPECT_EQ(std::string(part, 6), "\r\nline");
  // Two bytes remain at this offset and six are asked for: the read must fail, not return a short
  // count.
  EXPECT_FALSE(scratch->read(text.size() - 2, part, 6));

  std::unique_ptr<OutputFile> out = createOutputFile(path("config.cpp"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("head\r\n", 6));
  // The copy must start at the scratch file's first byte whatever was read before, and leave the
  // output positioned after it so that "tail" lands at the end.
  ASSERT_TRUE(out->writeScratch(*scratch));
  ASSERT_TRUE(out->write("tail", 4));
  ASSERT_EQ(out->commit(), CommitResult::kCommitted);
  EXPECT_EQ(get("config.cpp"), "head\r\n" + text + "tail");
  scratch.reset();
  EXPECT_EQ(names(), (std::set<std::string>{"config.cpp"}));
}

// A scratch file the platform did not make (one kept in memory) has no
// handle to copy from: it is read back, across the copy's blocks.
TEST_F(OutputFileTest, ScratchFileOfAnotherKindIsReadBack) {
  class StringScratch : public ScratchFile {
   public:
    bool write(const void* data, size_t size) override {
      text.append(static_cast<const char*>(data), size);
      return true;
    }
    uint64_t size() const override { return text.size(); }
    bool read(uint64_t offset, void* data, size_t size) override {
      // The offset is tested first because the unsigned subtraction would wrap for one past the
      // end.
      if (offset > text.size() || text.size() - offset < size) return false;
      text.copy(static_cast<char*>(data), size, offset);
      return true;
    }
    std::string text;
  };
  StringScratch scratch;
  for (int i = 0; i < 200000; ++i) scratch.text += "line " + std::to_string(i) + "\n";
  // The lines come to 2,288,890 bytes; the check keeps the text above 1 MiB if the loop is ever
  // changed.
  ASSERT_GT(scratch.size(), 1u << 20);
  std::unique_ptr<OutputFile> out = createOutputFile(path("config.cpp"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("head\n", 5));
  ASSERT_TRUE(out->writeScratch(scratch));
  ASSERT_EQ(out->commit(), CommitResult::kCommitted);
  EXPECT_EQ(get("config.cpp"), "head\n" + scratch.text);
}

// Many pieces in one call: more than one system call takes, empty ones
// among them, and one far larger than the rest.
TEST_F(OutputFileTest, PiecesAreWrittenInOrder) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 12, and multiples of 13 are empty as well: piece 5 is "fffff", pieces
    // 3 and 13 are empty.
    texts.push_back(i % 7 == 3 ? std::string()
                               : std::string(static_cast<size_t>(i % 13), 'a' + i % 26));
  }
  texts[1500] = std::string(3 << 20, 'x');
  texts.back() = "end";
  std::vector<OutputPiece> pieces;
  std::string expected;
  for (const std::string& text : texts) {
    // The pieces are built from pointers into texts, so its strings must not change from here on;
    // that is why the 3 MiB one and "end" are set before this loop.
    pieces.push_back({text.data(), text.size()});
    expected += text;
  }
  std::unique_ptr<OutputFile> out = createOutputFile(path("config.cpp"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("head", 4));
  ASSERT_TRUE(out->writePieces(pieces));
  // An empty list succeeds and adds nothing.
  ASSERT_TRUE(out->writePieces({}));
  ASSERT_EQ(out->commit(), CommitResult::kCommitted);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(get("config.cpp") == "head" + expected);
}

TEST(TemporaryNamesTest, BesideTheFileAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    // The arguments are the same in each round, so the difference between names has to come from
    // nameFor() itself.
    std::string name = temporaries::nameFor("dir/sub/config.cpp", 42);
    ASSERT_EQ(name.rfind("dir/sub/.config.cpp.kolvex-", 0), 0u) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  std::string longName = temporaries::nameFor(std::string(250, 'n'), 1);
  // The dot, the first 200 of the 250 name bytes, ".kolvex-" and six more characters make 215;
  // uncut it would be 265, too long for a common file system.
  EXPECT_EQ(longName.size(), 1 + 200 + 8 + 6u);
}

}  // namespace
}  // namespace kolvex::platform
