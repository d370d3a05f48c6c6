// End-to-end: inputs that are no Rap files at all (devices, FIFOs,
// directories, links that lead nowhere, files too large to hold), and Rap
// files crafted to make the real process run away. Each ends on its own,
// with its message, no output left behind for a refused input, and the
// tool's exit code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "golden/golden_harness.h"
#include "tools/rap_encoder.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOLVEX_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLVEX_ASAN_BUILD 1
#endif
#endif

namespace kolvex::golden {
namespace {

using test::ClassBody;
using test::RapFile;

struct NotRapCase {
  const char* name;
  // Makes the input in the workspace directory and returns the path to give
  // the tool; "" when the case cannot be set up here (the reason in `skip`).
  std::function<std::string(Workspace&, std::string* skip)> make;
  const char* console;  // after the banner line
};

void PrintTo(const NotRapCase& c, std::ostream* os) { *os << c.name; }

std::vector<NotRapCase> notRapCases() {
  namespace fs = std::filesystem;
  return {
      {"UnreadableDirectory",
       // A folder is walked; one that cannot be read is reported.
       [](Workspace& ws, std::string* skip) {
         fs::create_directories(ws.dir() + "/data.bin");
         fs::permissions(ws.dir() + "/data.bin", fs::perms::none);
         if (::access((ws.dir() + "/data.bin").c_str(), R_OK) == 0) {
           *skip = "permissions do not bind this user";
           return std::string();
         }
         return std::string("data.bin");
       },
       "Cannot read data.bin\n0 files written (0 decoded), 1 not written\n"},
      {"FifoWithoutWriter",
       [](Workspace& ws, std::string* skip) {
         if (mkfifo((ws.dir() + "/pipe.bin").c_str(), 0644) != 0) {
           *skip = std::string("mkfifo: ") + std::strerror(errno);
           return std::string();
         }
         return std::string("pipe.bin");
       },
       "Can't open source file\n"},
      {"DevZero", [](Workspace&, std::string*) { return std::string("/dev/zero"); },
       "Can't open source file\n"},
      {"DevUrandom", [](Workspace&, std::string*) { return std::string("/dev/urandom"); },
       "Can't open source file\n"},
      {"LinkToDevZero",
       [](Workspace& ws, std::string*) {
         fs::create_symlink("/dev/zero", ws.dir() + "/zero.bin");
         return std::string("zero.bin");
       },
       "Can't open source file\n"},
      {"LinkLoop",
       [](Workspace& ws, std::string*) {
         // Outside the run's directory, whose listing would trip over it.
         fs::create_symlink("loop.bin", ws.root() + "/loop.bin");
         return ws.root() + "/loop.bin";
       },
       "Can't open source file\n"},
      {"NoSuchPath", [](Workspace&, std::string*) { return std::string("missing/none.bin"); },
       "Can't open source file\n"},
      {"PathThroughAFile",
       [](Workspace& ws, std::string*) {
         ws.write("file.bin", test::armaHeader());
         return std::string("file.bin/inner.bin");
       },
       "Can't open source file\n"},
      {"NameTooLong", [](Workspace&, std::string*) { return std::string(300, 'n') + ".bin"; },
       "Can't open source file\n"},
      {"SparseFileOf200Gigabytes",
       [](Workspace& ws, std::string* skip) {
  // More than the process can allocate: refused, not a crash.
#ifdef KOLVEX_ASAN_BUILD
         // ASan's allocator ends the process on such a request instead of
         // failing it (by design), so only the plain build can show this.
         *skip = "AddressSanitizer aborts on an allocation this large";
         return std::string();
#endif
         std::string path = ws.dir() + "/huge.bin";
         ws.write("huge.bin", test::armaHeader());
         std::error_code error;
         fs::resize_file(path, 200ull << 30, error);
         struct stat st;
         if (error || stat(path.c_str(), &st) != 0 || st.st_blocks > 1024) {
           fs::remove(path);
           *skip = "no sparse files in this file system";
           return std::string();
         }
         return std::string("huge.bin");
       },
       "Can't open source file\n"},
      {"ProcFileOfSizeZero",
       // A file that calls itself regular and empty reads as empty.
       [](Workspace&, std::string*) { return std::string("/proc/self/mem"); },
       "Invalid Rap file\n"},
  };
}

class HostileInputTest : public ::testing::TestWithParam<NotRapCase> {};

TEST_P(HostileInputTest, RefusedWithItsMessage) {
  const NotRapCase& c = GetParam();
  if (isWindowsTool(toolWithoutDictionaries())) GTEST_SKIP() << "POSIX file kinds";
  Workspace ws;
  std::string skip;
  std::string path = c.make(ws, &skip);
  if (path.empty()) GTEST_SKIP() << skip;
  std::vector<std::string> before = ws.listFiles();
  RunResult r = ws.run({path});
  EXPECT_EQ(r.exitCode, 1) << r.status << "\n" << r.errors;
  EXPECT_EQ(r.console, std::string(kBannerLine) + c.console);
  EXPECT_EQ(r.files, before) << "an output was left behind";
  EXPECT_EQ(r.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Golden, HostileInputTest, ::testing::ValuesIn(notRapCases()),
                         [](const ::testing::TestParamInfo<NotRapCase>& info) {
                           return info.param.name;
                         });

// A file without read permission. Root reads it anyway, so as root the tool
// runs as the user nobody (setpriv), with the workspace opened to it.
TEST(HostileInputTest, FileWithoutReadPermission) {
  namespace fs = std::filesystem;
  if (isWindowsTool(toolWithoutDictionaries())) GTEST_SKIP() << "POSIX permissions";
  Workspace ws;
  ws.write("locked.bin", test::armaHeader());
  fs::permissions(ws.dir() + "/locked.bin", fs::perms::none);
  Tool tool = toolWithoutDictionaries();
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop it";
    for (const std::string& dir : {ws.root(), ws.dir()}) {
      fs::permissions(dir, fs::perms::all);  // nobody may enter, and write
    }
    tool.command.insert(tool.command.begin(),
                        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  RunResult r = ws.run({"locked.bin"}, tool);
  EXPECT_EQ(r.exitCode, 1) << r.status << "\n" << r.errors;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "Can't open source file\n");
  EXPECT_EQ(r.files, std::vector<std::string>{"locked.bin"});
}

// A FIFO whose writer holds it open and never writes: a blocking read would
// wait for ever.
TEST(HostileInputTest, FifoWithAnIdleWriterDoesNotHang) {
  if (isWindowsTool(toolWithoutDictionaries())) GTEST_SKIP() << "POSIX file kinds";
  Workspace ws;
  std::string fifo = ws.dir() + "/pipe.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  // O_RDWR opens a FIFO on Linux without waiting for the other end.
  int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  RunResult r = ws.run({"pipe.bin"});
  close(writer);
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) + "Can't open source file\n");
  EXPECT_EQ(r.files, std::vector<std::string>{"pipe.bin"});
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Crafted Rap files in the real process: the output budget, and nesting ten
// thousand levels deep on the process's own stack (also in the sanitizer
// build, whose frames are larger).
struct RunawayCase {
  const char* name;
  std::function<Bytes()> make;
  const char* consoleLine;
};

void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

std::vector<RunawayCase> runawayCases() {
  return {
      {"DoublingBodies",
       [] {
         RapFile file;
         ClassBody* level = &test::addDoublingChain(file.root().addClass("top"), 40);
         level->value("leaf", 1);
         return file.encode();
       },
       " bytes reached, decode stopped\n"},
      {"DeepClasses",
       [] {
         RapFile file;
         ClassBody* level = &file.root();
         for (int i = 0; i < 10000; ++i) level = &level->addClass("n");
         return file.encode();
       },
       " nested too deeply, not read\n"},
      {"DeepArrays",
       [] {
         Bytes file = test::armaHeader();
         Bytes body{0x00, 0x01, 0x02, 'a', 0x00};
         for (int i = 0; i < 10000; ++i) body.insert(body.end(), {0x01, 0x03});
         body.push_back(0x00);
         file.insert(file.end(), body.begin(), body.end());
         return file;
       },
       " nested too deeply, not read\n"},
  };
}

class HostileRunawayTest : public ::testing::TestWithParam<RunawayCase> {};

TEST_P(HostileRunawayTest, EndsWithOneLineAndAFinishedOutput) {
  const RunawayCase& c = GetParam();
  Workspace ws;
  Bytes input = c.make();
  ws.write("deep.bin", input);
  RunResult r = ws.run({"deep.bin"});
  // The output is finished; what stopped the decode fails the run.
  EXPECT_EQ(r.exitCode, 1) << r.status << "\n" << r.errors.substr(0, 2000);
  EXPECT_EQ(
      r.console.rfind(std::string(kBannerLine) + "ArmA format\ndeep.cpp\nNo define block\n", 0),
      0u);
  EXPECT_EQ(occurrences(r.console, c.consoleLine), 1u) << r.console.substr(0, 1000);
  // Nothing on standard error: in the sanitizer build that includes leaks.
  if (!isWindowsTool(toolWithoutDictionaries())) {
    EXPECT_EQ(r.errors, "");
  }
  EXPECT_EQ(r.files, (std::vector<std::string>{"deep.bin", "deep.cpp"}));
  std::string out = ws.read("deep.cpp");
  // Below the budget of 64 MiB + 64 bytes per input byte, CR LF included.
  EXPECT_LE(out.size(), 2 * ((64u << 20) + 64 * input.size()));
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "};\r\n");
}

INSTANTIATE_TEST_SUITE_P(Golden, HostileRunawayTest, ::testing::ValuesIn(runawayCases()),
                         [](const ::testing::TestParamInfo<RunawayCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kolvex::golden
