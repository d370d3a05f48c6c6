// The end-to-end harness: runs the real tool as a separate process in a
// fresh temporary current directory, with standard input from /dev/null,
// and captures what it leaves behind: the console text, the exit code and
// the files of that directory.
//
//   Workspace ws;
//   ws.write("config.bin", file.encode());
//   RunResult r = ws.run({"config.bin", "-s"});
//   EXPECT_EQ(r.exitCode, 0);
//   EXPECT_EQ(r.console, "ArmA format\n...");
//   EXPECT_TRUE(matchesMainOutput(ws.read("config.cpp"), "config.bin", "..."));
//
// The tool's command is the environment variable KOLVEX_TOOL when it is set
// (a command prefix split on blanks, e.g. "wine /abs/path/Kolvex.exe"), else
// the tool this build made. The last word of the prefix is the executable;
// installs with dictionaries of their own copy it (and any DLLs beside it)
// into a directory of their own.
#ifndef KOLVEX_TESTS_GOLDEN_GOLDEN_HARNESS_H_
#define KOLVEX_TESTS_GOLDEN_GOLDEN_HARNESS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::golden {

using Bytes = std::vector<uint8_t>;

/// The banner line that opens every run's console text.
inline constexpr std::string_view kBannerLine = "Kolvex v1.05 by Ostrand <ostrand@kolvex.dev>\n\n";

/// The command that starts one install of the tool: a prefix (e.g. "wine")
/// and the executable as the last word.
struct Tool {
  std::vector<std::string> command;
};

/// The tool as the build made it, with the sample dictionaries the build put
/// beside it.
const Tool& builtTool();

/// The dictionaries beside an install: no value = no such file.
struct Dictionaries {
  std::optional<std::string> types;
  std::optional<std::string> comments;
};

/// The tool copied into a directory of its own with exactly `dictionaries`
/// beside it. Installs are made once per process and content and removed
/// at exit.
const Tool& toolWith(const Dictionaries& dictionaries);

/// The tool with no dictionary files at all: plain numbers, no comments.
const Tool& toolWithoutDictionaries();

/// The tool without dictionaries started by bash after `setup` (ulimit and
/// trap commands); POSIX builds only.
Tool toolAfter(const std::string& setup);

/// True for a Windows build (run under Wine): "\\" separates directories.
bool isWindowsTool(const Tool& tool);

/// The directory of an install's executable.
std::string toolDirectory(const Tool& tool);

/// What one run of the tool left behind.
struct RunResult {
  /// The exit code; -1 when the process was killed by a signal or timed out.
  int exitCode = -1;
  /// How it ended, for failure messages ("exit 0", "signal 11", "timeout").
  std::string status;
  /// Standard output with CR LF turned into LF (Windows consoles write CR LF).
  std::string console;
  /// Standard output as written.
  std::string rawConsole;
  /// Standard error (the tool writes nothing there; Wine and sanitizers may).
  std::string errors;
  /// The files and directories in the current directory after the run,
  /// sorted, as paths relative to it; directories end with "/".
  std::vector<std::string> files;
};

/// Where a run takes place: a fresh temporary directory, removed with the
/// object. The run's current directory is its subdirectory dir(); files
/// outside it (the captured console, removed directories) are the harness's.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  /// The run's current directory (absolute).
  const std::string& dir() const { return work_; }
  /// The workspace's own top directory (absolute), parent of dir().
  const std::string& root() const { return root_; }

  /// Writes `data` to `name`, relative to dir(); creates its directories.
  void write(const std::string& name, const Bytes& data) const;
  void write(const std::string& name, std::string_view data) const;
  /// The content of `name` relative to dir(); "" when it does not exist
  /// (use exists() to tell).
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  /// The files and directories under dir(), as in RunResult::files.
  std::vector<std::string> listFiles() const;

  /// Runs `tool` with `args` (argument 1 on) in dir().
  RunResult run(const std::vector<std::string>& args, const Tool& tool) const;
  /// Runs the tool without dictionaries.
  RunResult run(const std::vector<std::string>& args) const;
  /// Runs `tool` with `args` in the directory `cwd` (absolute); the result
  /// lists the files of dir().
  RunResult runAt(const std::string& cwd, const std::vector<std::string>& args,
                  const Tool& tool) const;
  /// Runs `tool` in a directory that was removed after it was entered, so
  /// that no file can be created in the current directory, whoever runs it.
  RunResult runInRemovedDirectory(const std::vector<std::string>& args, const Tool& tool) const;

 private:
  RunResult runIn(const std::vector<std::string>& args, const Tool& tool, const std::string* cwd,
                  int cwdFd) const;
  std::string root_;
  std::string work_;
};

/// CR LF into LF.
std::string normalizeLineEnds(std::string_view text);

/// Bytes as text, and text as bytes.
std::string toString(const Bytes& bytes);

/// The first line of a main output, the time in it as a pattern:
/// "// NAME - HH:MM:SS MM/DD/YY, generated in S.SS seconds" and CR LF.
bool isPreambleTimeLine(std::string_view line, std::string_view inputName);

/// Checks a main output: its first line by isPreambleTimeLine with
/// `inputName`, everything after it exactly `rest`.
::testing::AssertionResult matchesMainOutput(const std::string& actual, std::string_view inputName,
                                             std::string_view rest);

/// Byte-exact comparison with a readable report of the first difference.
::testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected);

/// A test name for a case that is a file of the shared corpus: its name
/// with every character that is not a letter or digit turned into "_"
/// ("NoCorpus" for the one empty case that stands in when it is absent).
std::string corpusCaseName(const ::testing::TestParamInfo<std::string>& info);

/// The absolute path of a file under tests/golden/expected/.
std::string goldenPath(const std::string& name);

/// True when KOLVEX_UPDATE_GOLDEN=1: golden files are rewritten for review.
bool updatingGoldens();

/// Compares `actual` with the golden file `name` (under tests/golden/
/// expected/), byte for byte. With `preamble`, the first line is compared
/// by pattern, with the input name the golden file holds. With the update
/// flag, the file is rewritten instead (the time in a preamble line set to
/// 14:03:22 07/15/09 and 0.00 seconds, so that rewrites differ only where
/// the output does).
::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual,
                                         bool preamble);

}  // namespace kolvex::golden

#endif  // KOLVEX_TESTS_GOLDEN_GOLDEN_HARNESS_H_
