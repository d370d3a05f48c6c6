// What a decode that does not finish leaves behind: a write that fails
// (a file size limit), a stop by a signal while a large output is written,
// memory running out; and two decodes into one directory at once. In every
// case the files that were there stay byte for byte, and no temporary is
// left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "golden/golden_harness.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

using test::ClassBody;
using test::RapFile;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Root classes A (large) and B, and values around them.
Bytes configWithLargeClass() {
  RapFile file;
  file.root().value("version", 2);
  ClassBody& a = file.root().addClass("A");
  for (int i = 0; i < 4000; ++i) a.value("value" + std::to_string(i), "text of value " + std::to_string(i));
  file.root().addClass("B").value("x", 1);
  return file.encode();
}

// A string of `megabytes` MB reached 2^40 times through a chain of shared
// bodies: the output runs on to its budget, 64 bytes per input byte.
Bytes doublingString(size_t megabytes) {
  RapFile file;
  ClassBody* level = &file.root().addClass("top");
  for (int i = 0; i < 40; ++i) {
    ClassBody& next = level->addClass("a");
    level->classEntry("b", next);
    level = &next;
  }
  std::string text(megabytes << 20, 'x');
  for (size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
  level->value("leaf", text);
  return file.encode();
}

bool skipOnWindows() { return isWindowsTool(toolWithoutDictionaries()); }

TEST(GoldenReplace, FailedWriteKeepsTheEarlierFile) {
  if (skipOnWindows()) GTEST_SKIP() << "runs the tool under bash's ulimit";
  struct Case {
    std::vector<std::string> args;
    const char* failing;  // the output whose write fails
    const char* console;  // after the banner line
  };
  const Case cases[] = {
      {{"config.bin"}, "config.cpp", "ArmA format\nconfig.cpp\nNo define block\nCannot write output file\n"},
      {{"config.bin", "-s"},
       "A.hpp",
       "ArmA format\nconfig.cpp\nNo define block\nA.hpp\nCannot write A.hpp\nB.hpp\n"},
  };
  // Writes beyond 64 KB fail with EFBIG (SIGXFSZ ignored, as a build
  // system may have it).
  Tool limited = toolAfter("trap '' XFSZ; ulimit -f 64");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Workspace ws;
    ws.write("config.bin", configWithLargeClass());
    std::string earlier = "earlier content\r\nof " + std::string(c.failing) + "\r\n";
    ws.write(c.failing, earlier);
    std::vector<std::string> before = ws.listFiles();
    RunResult r = ws.run(c.args, limited);
    EXPECT_EQ(r.exitCode, 1) << r.status;
    EXPECT_EQ(r.console, std::string(kBannerLine) + c.console);
    EXPECT_TRUE(sameBytes(ws.read(c.failing), earlier));
    std::vector<std::string> expected = before;
    if (c.args.size() > 1) expected = {"B.hpp", "A.hpp", "config.bin", "config.cpp"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.files, expected);  // no temporary among them
  }
}

TEST(GoldenReplace, RunningOutOfMemoryReplacesNothing) {
  if (skipOnWindows()) GTEST_SKIP() << "runs the tool under bash's ulimit";
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  Workspace ws;
  ws.write("config.bin", doublingString(8));
  ws.write("config.cpp", "earlier\r\n");
  // 200 MB of address space: room for the input, not for 256 MB of text.
  RunResult r = ws.run({"config.bin"}, toolAfter("ulimit -v 200000"));
  EXPECT_EQ(r.exitCode, 1) << r.status;
  EXPECT_EQ(r.console, std::string(kBannerLine) +
                           "ArmA format\nconfig.cpp\nNo define block\nOut of memory, decode stopped\n");
  EXPECT_EQ(ws.read("config.cpp"), "earlier\r\n");
  EXPECT_EQ(r.files, (std::vector<std::string>{"config.bin", "config.cpp"}));
}

// Starts the tool in `dir` with `args`, its output thrown away.
pid_t startTool(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = toolWithoutDictionaries().command;
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool hasTemporary(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".kolvex-") != std::string::npos) return true;
  }
  return false;
}

TEST(GoldenReplace, SignalWhileWritingRemovesTheTemporaries) {
  if (skipOnWindows()) GTEST_SKIP() << "POSIX signals";
  // 1 GB of text: more than is held in memory, so part of it waits in a
  // scratch file too when the signal comes.
  Bytes input = doublingString(16);
  struct Case {
    int signal;
    int afterMs;  // after the temporary appeared
  };
  for (Case c : {Case{SIGTERM, 100}, Case{SIGINT, 1200}, Case{SIGHUP, 600}}) {
    SCOPED_TRACE(strsignal(c.signal));
    Workspace ws;
    ws.write("config.bin", input);
    ws.write("config.cpp", "earlier\r\n");
    pid_t pid = startTool(ws.dir(), {"config.bin"});
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!hasTemporary(ws.dir()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "finished before the signal: status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(ws.read("config.cpp"), "earlier\r\n");
    EXPECT_EQ(ws.listFiles(), (std::vector<std::string>{"config.bin", "config.cpp"}));
  }
}

// A temporary made relative to a folder the unpack holds open is removed
// by the signal too.
TEST(GoldenReplace, SignalDuringAnUnpackRemovesTheTemporary) {
  if (skipOnWindows()) GTEST_SKIP() << "POSIX signals";
  namespace fs = std::filesystem;
  test::PboFile pbo;
  pbo.add("sub\\big.bin", Bytes(300u << 20, 'b'));
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  pid_t pid = startTool(ws.dir(), {"addon.pbo"});
  ASSERT_GT(pid, 0);
  std::string sub = ws.dir() + "/addon/sub";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(fs::exists(sub) && hasTemporary(sub)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "finished before the signal";
  EXPECT_FALSE(hasTemporary(sub));
}

// A folder the unpack made, swapped for a link to a folder outside while a
// large entry is written into it: what follows goes into the folder the run
// opened (now under its new name), nothing through the link.
TEST(GoldenReplace, FolderSwappedForALinkDuringAnUnpackIsNotFollowed) {
  if (skipOnWindows()) GTEST_SKIP() << "Unix links under Wine are not Windows reparse points";
  namespace fs = std::filesystem;
  test::PboFile pbo;
  pbo.add("sub\\a.txt", "a");
  pbo.add("sub\\big.bin", Bytes(300u << 20, 'b'));
  pbo.add("sub\\b.txt", "b");
  pbo.add("sub\\deeper\\c.txt", "c");
  Workspace ws;
  ws.write("addon.pbo", pbo.encode());
  std::string outside = ws.root() + "/outside";
  fs::create_directories(outside);
  pid_t pid = startTool(ws.dir(), {"addon.pbo"});
  ASSERT_GT(pid, 0);
  std::string sub = ws.dir() + "/addon/sub";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(sub + "/a.txt") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::rename(sub, ws.dir() + "/addon/moved");
  fs::create_directory_symlink(outside, sub);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(ws.read("addon/moved/b.txt"), "b");
  EXPECT_EQ(ws.read("addon/moved/deeper/c.txt"), "c");
  EXPECT_EQ(fs::file_size(ws.dir() + "/addon/moved/big.bin"), 300u << 20);
}

TEST(GoldenReplace, TwoDecodesIntoOneDirectory) {
  if (skipOnWindows()) GTEST_SKIP() << "starts POSIX processes";
  // Different inputs with a root class of the same name: its file is
  // whole, from one or the other, and every other file is its input's.
  auto input = [](const std::string& tag) {
    RapFile file;
    ClassBody& shared = file.root().addClass("Shared");
    ClassBody& own = file.root().addClass("Own" + tag);
    for (int c = 0; c < 10; ++c) {
      ClassBody& inShared = shared.addClass("S" + std::to_string(c));
      ClassBody& inOwn = own.addClass("O" + std::to_string(c));
      for (int i = 0; i < 3000; ++i) {
        inShared.value("v" + std::to_string(i), tag + std::to_string(i));
        inOwn.value("w" + std::to_string(i), i);
      }
    }
    return file.encode();
  };
  const std::vector<std::string> tags = {"a", "b"};
  // Each alone first, for the expected files.
  std::map<std::string, std::string> alone;
  for (const std::string& tag : tags) {
    Workspace ws;
    ws.write(tag + ".bin", input(tag));
    RunResult r = ws.run({tag + ".bin", "-s"});
    ASSERT_EQ(r.exitCode, 0) << r.status;
    alone[tag + ".cpp"] = ws.read(tag + ".cpp");
    alone["Own" + tag + ".hpp"] = ws.read("Own" + tag + ".hpp");
    alone["Shared.hpp " + tag] = ws.read("Shared.hpp");
  }
  auto afterFirstLine = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
  Workspace ws;
  for (const std::string& tag : tags) ws.write(tag + ".bin", input(tag));
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    pid_t a = startTool(ws.dir(), {"a.bin", "-s"});
    pid_t b = startTool(ws.dir(), {"b.bin", "-s"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t pid : {a, b}) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(ws.listFiles(), (std::vector<std::string>{"Owna.hpp", "Ownb.hpp", "Shared.hpp", "a.bin",
                                                        "a.cpp", "b.bin", "b.cpp"}));
    for (const std::string& tag : tags) {
      EXPECT_TRUE(afterFirstLine(ws.read(tag + ".cpp")) == afterFirstLine(alone[tag + ".cpp"]));
      EXPECT_TRUE(ws.read("Own" + tag + ".hpp") == alone["Own" + tag + ".hpp"]);
    }
    std::string shared = ws.read("Shared.hpp");
    EXPECT_TRUE(shared == alone["Shared.hpp a"] || shared == alone["Shared.hpp b"]);
  }
}

}  // namespace
}  // namespace kolvex::golden
