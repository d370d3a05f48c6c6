// End-to-end: the dialog-driven mode on Linux. The real tool runs without a
// file argument and with standard input not a terminal; a stand-in zenity
// (tests/tools/zenity) first on PATH, with DISPLAY set to a dummy, records
// every call and answers with the selection a case chooses. Checked: the
// console, the outputs beside the chosen files (and nothing else anywhere),
// and the zenity calls, which are the dialog and the boxes.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "golden/golden_harness.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace kolvex::golden {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::RapFile;

// One root class A holding x = 1: -s (Yes) makes A.hpp of it.
Bytes smallConfig() {
  RapFile file;
  file.root().addClass("A").value("x", 1);
  return file.encode();
}

// Sets environment variables for the runs of one test (the harness starts
// the tool with this process's environment) and restores them after.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// PATH with the stand-in zenity's directory first.
std::string withStandInFirst() {
  const char* path = getenv("PATH");
  return std::string(KOLVEX_SOURCE_DIR) + "/tests/tools:" + (path ? path : "/usr/bin:/bin");
}

using Call = std::vector<std::string>;

// The arguments of every recorded zenity call, in order.
std::vector<Call> recordedCalls(const std::string& logDir) {
  std::vector<Call> calls;
  for (int n = 1;; ++n) {
    std::string path = logDir + "/call-" + std::to_string(n);
    if (!fs::exists(path)) break;
    FILE* f = fopen(path.c_str(), "rb");
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    fclose(f);
    Call call;
    size_t start = 0;
    for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1) {
      call.push_back(bytes.substr(start, zero - start));
    }
    calls.push_back(call);
  }
  return calls;
}

const Call kFileSelection = {"--file-selection", "--title=Kolvex", "--multiple", "--separator=\n",
                             // Case-blind patterns, as the Windows dialog matches them; "*.*" is
                             // every file there, names without "." included.
                             "--file-filter=bin/rvmat/bisurf Files (*.bin, *.rvmat, *.bisurf) | "
                             "*.[Bb][Ii][Nn] *.[Rr][Vv][Mm][Aa][Tt] *.[Bb][Ii][Ss][Uu][Rr][Ff]",
                             "--file-filter=All Files (*.*) | *"};
const Call kQuestion = {"--question", "--default-cancel", "--title=Kolvex", "--no-markup",
                        "--text=Generate separate files for root classes?"};
const Call kDone = {"--info", "--title=Kolvex", "--no-markup", "--text=Decode done"};
Call failedFor(const std::string& name) {
  return {"--error", "--title=Kolvex", "--no-markup", "--text=Decode failed for " + name};
}

std::string decodedConsole(const std::string& outputName) {
  return "ArmA format\n" + outputName + "\nNo define block\n";
}

const char kBadName[] = "not rap $(touch pwned) 'x' \"y\".bin";
const char kOddName[] = "it's \"odd\" $(touch pwned) `touch pwned2` ; x.bin";
const char kOddOutput[] = "it's \"odd\" $(touch pwned) `touch pwned2` ; x.cpp";

// `count` names of 120 characters in the directory in/.
std::vector<std::string> manyNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = "in/" + std::to_string(i) + ".bin";
    names.push_back(name + std::string(120 - name.size(), 'x'));
  }
  return names;
}

struct DialogCase {
  const char* name;
  /// Files to create, relative to the workspace: true for a Rap file, false
  /// for bytes that are none.
  std::vector<std::pair<std::string, bool>> inputs;
  /// The chosen files, relative to the workspace (made absolute).
  std::vector<std::string> chosen;
  int fileStatus;       // zenity's exit status for the file selection
  int questionStatus;   // 0 Yes, 1 No
  std::string console;  // after the banner line
  std::vector<Call> calls;
  /// Every file and directory in the workspace after the run.
  std::vector<std::string> files;
  /// Main outputs whose options line is checked.
  std::vector<std::string> mainOutputs;
  /// DISPLAY names a display that cannot be reached.
  bool displayUnreachable;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class GoldenDialogMode : public ::testing::TestWithParam<DialogCase> {};

TEST_P(GoldenDialogMode, DecodesTheChosenFilesBesideThem) {
  const DialogCase& c = GetParam();
  const Tool& tool = toolWithoutDictionaries();
  if (isWindowsTool(tool)) GTEST_SKIP() << "the zenity path is the Linux build's";
  Workspace ws;
  std::string logDir = ws.root() + "/zenity-calls";
  fs::create_directory(logDir);
  for (const auto& [path, isRap] : c.inputs) {
    if (isRap) {
      ws.write(path, smallConfig());
    } else {
      ws.write(path, "this is no Rap file\n"s);
    }
  }
  std::string selection;
  for (const std::string& path : c.chosen) selection += ws.dir() + "/" + path + "\n";
  std::string selectionFile = ws.root() + "/selection";
  FILE* f = fopen(selectionFile.c_str(), "wb");
  fwrite(selection.data(), 1, selection.size(), f);
  fclose(f);

  ScopedEnv env;
  env.set("PATH", withStandInFirst());
  env.set("DISPLAY", ":kolvex-test");
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("ZENITY_LOG_DIR", logDir);
  env.set("ZENITY_SELECTION_FILE", selectionFile);
  env.set("ZENITY_FILE_STATUS", std::to_string(c.fileStatus));
  env.set("ZENITY_QUESTION_STATUS", std::to_string(c.questionStatus));
  env.set("ZENITY_NO_DISPLAY",
          c.displayUnreachable ? std::optional<std::string>("1") : std::nullopt);
  RunResult r = ws.run({}, tool);

  EXPECT_EQ(r.exitCode, 0) << r.status << "\n" << r.errors;
  EXPECT_EQ(r.console, std::string(kBannerLine) + c.console);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(recordedCalls(logDir), c.calls);
  EXPECT_EQ(r.files, c.files);
  // No command ran: no "pwned" in the run's directories nor in the harness's.
  EXPECT_FALSE(fs::exists(ws.root() + "/pwned"));
  for (const std::string& output : c.mainOutputs) {
    std::string text = ws.read(output);
    std::string options = c.questionStatus == 0 ? "Enabled" : "Disabled";
    EXPECT_NE(text.find("\r\n// Generated by Kolvex v1.05 by Ostrand\r\n// Separate rootclasses: " +
                        options + ", Automatic comments: Enabled\r\n\r\n"),
              std::string::npos)
        << output << ":\n"
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Selections, GoldenDialogMode,
    ::testing::Values(
        // One file, Yes: the full path decoded with -s; main output and A.hpp
        // beside the file, not in the tool's current directory; no empty line.
        DialogCase{"OneFileYes",
                   {{"picked/config.bin", true}},
                   {"picked/config.bin"},
                   0,
                   0,
                   decodedConsole("config.cpp") + "A.hpp\n",
                   {kFileSelection, kQuestion, kDone},
                   {"picked/", "picked/A.hpp", "picked/config.bin", "picked/config.cpp"},
                   {"picked/config.cpp"},
                   false},
        // Three files, the second no Rap file, No: each file's messages and an
        // empty line; its failure box names it whole, quotes and "$(...)"
        // included; "Decode done" at the end.
        DialogCase{"ThreeFilesSecondFails",
                   {{"in/a.bin", true}, {"in/"s + kBadName, false}, {"in/c.rvmat", true}},
                   {"in/a.bin", "in/"s + kBadName, "in/c.rvmat"},
                   0,
                   1,
                   decodedConsole("a.cpp") + "\n" + "Invalid Rap file\n\n" +
                       decodedConsole("c.cpp") + "\n",
                   {kFileSelection, kQuestion, failedFor(kBadName), kDone},
                   {"in/", "in/a.bin", "in/a.cpp", "in/c.cpp", "in/c.rvmat", "in/"s + kBadName},
                   {"in/a.cpp", "in/c.cpp"},
                   false},
        // Cancel: nothing but the banner, no box, no file.
        DialogCase{"Cancel",
                   {{"in/a.bin", true}},
                   {},
                   1,
                   1,
                   "",
                   {kFileSelection},
                   {"in/", "in/a.bin"},
                   {},
                   false},
        // Quotes, blanks, "$(...)", backquotes and ";" in the name: no command
        // runs, the file decodes.
        DialogCase{"OddFileName",
                   {{"odd dir/"s + kOddName, true}},
                   {"odd dir/"s + kOddName},
                   0,
                   1,
                   decodedConsole(kOddOutput),
                   {kFileSelection, kQuestion, kDone},
                   {"odd dir/", "odd dir/"s + kOddName, "odd dir/"s + kOddOutput},
                   {"odd dir/"s + kOddOutput},
                   false},
        // Files from two directories (zenity's recent files, say): each
        // directory in turn, outputs beside their inputs, one final box.
        DialogCase{"TwoDirectories",
                   {{"one/a.bin", true}, {"two/b.bin", true}, {"one/c.bin", true}},
                   {"one/a.bin", "two/b.bin", "one/c.bin"},
                   0,
                   1,
                   decodedConsole("a.cpp") + "\n" + decodedConsole("c.cpp") + "\n" +
                       decodedConsole("b.cpp") + "\n",
                   {kFileSelection, kQuestion, kDone},
                   {"one/", "one/a.bin", "one/a.cpp", "one/c.bin", "one/c.cpp", "two/", "two/b.bin",
                    "two/b.cpp"},
                   {"one/a.cpp", "one/c.cpp", "two/b.cpp"},
                   false},
        // More than the 102400-byte buffer holds: a dialog failure, as on
        // Windows, with no box and no decode, but said on the console.
        DialogCase{"SelectionTooLong",
                   {{"in/a.bin", true}},
                   manyNames(1000),
                   0,
                   1,
                   "The selection does not fit into the 102400-byte selection buffer\n",
                   {kFileSelection},
                   {"in/", "in/a.bin"},
                   {},
                   false},
        // zenity failing in any other way than Cancel is said on the console.
        DialogCase{"DialogFails",
                   {{"in/a.bin", true}},
                   {"in/a.bin"},
                   5,
                   1,
                   "The Open dialog failed: zenity ended with status 5\n",
                   {kFileSelection},
                   {"in/", "in/a.bin"},
                   {},
                   false},
        // DISPLAY set but naming no reachable display: zenity exits 1 as on
        // Cancel, and only its stderr tells the two apart.
        DialogCase{"DisplayUnreachable",
                   {{"in/a.bin", true}},
                   {"in/a.bin"},
                   0,
                   1,
                   "The Open dialog failed: zenity cannot open the display\n",
                   {kFileSelection},
                   {"in/", "in/a.bin"},
                   {},
                   true}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// An answer longer than a pipe holds (64 KiB on Linux) that still fits the
// selection buffer: zenity blocks while it writes, and the tool must read it
// all, and its pipe must not make zenity's writes fail.
TEST(GoldenDialogModeLarge, SelectionBeyondOnePipeBuffer) {
  const Tool& tool = toolWithoutDictionaries();
  if (isWindowsTool(tool)) GTEST_SKIP() << "the zenity path is the Linux build's";
  Workspace ws;
  std::string logDir = ws.root() + "/zenity-calls";
  fs::create_directory(logDir);
  std::string selection;
  std::string expectedConsole = std::string(kBannerLine);
  std::vector<std::string> expectedFiles = {"big/"};
  const int kCount = 700;  // 700 names of 100 bytes: 70 KB in the buffer
  for (int i = 0; i < kCount; ++i) {
    std::string stem = std::to_string(1000 + i) + std::string(92, 'n');
    ws.write("big/" + stem + ".bin", smallConfig());
    selection += ws.dir() + "/big/" + stem + ".bin\n";
    expectedConsole += decodedConsole(stem + ".cpp") + "\n";
    expectedFiles.push_back("big/" + stem + ".bin");
    expectedFiles.push_back("big/" + stem + ".cpp");
  }
  ASSERT_GT(selection.size(), 65536u);
  std::sort(expectedFiles.begin(), expectedFiles.end());
  std::string selectionFile = ws.root() + "/selection";
  FILE* f = fopen(selectionFile.c_str(), "wb");
  fwrite(selection.data(), 1, selection.size(), f);
  fclose(f);

  ScopedEnv env;
  env.set("PATH", withStandInFirst());
  env.set("DISPLAY", ":kolvex-test");
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("ZENITY_LOG_DIR", logDir);
  env.set("ZENITY_SELECTION_FILE", selectionFile);
  env.set("ZENITY_FILE_STATUS", "0");
  env.set("ZENITY_QUESTION_STATUS", "1");
  env.set("ZENITY_NO_DISPLAY", std::nullopt);
  RunResult r = ws.run({}, tool);

  EXPECT_EQ(r.exitCode, 0) << r.status << "\n" << r.errors;
  // Reports of the first difference only: the texts are long.
  EXPECT_TRUE(sameBytes(r.console, expectedConsole));
  std::vector<Call> calls = recordedCalls(logDir);
  EXPECT_TRUE(calls == (std::vector<Call>{kFileSelection, kQuestion, kDone}))
      << calls.size() << " zenity calls";
  EXPECT_TRUE(r.files == expectedFiles) << r.files.size() << " files";
}

// A PBO chosen in the Open dialog is unpacked beside it, as on the command
// line, with the answer's options: "Decode done" when every entry was
// written, "Decode failed" when one was not.
TEST(GoldenDialogModePbo, UnpacksTheChosenPbo) {
  const Tool& tool = toolWithoutDictionaries();
  if (isWindowsTool(tool)) GTEST_SKIP() << "the zenity path is the Linux build's";
  test::PboFile pbo;
  pbo.add("config.bin", smallConfig());
  pbo.add("notes.txt", "n");
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "with a refused entry" : "all written");
    if (refused) pbo.add("..\\evil.txt", "x");
    Workspace ws;
    std::string logDir = ws.root() + "/zenity-calls";
    fs::create_directory(logDir);
    ws.write("picked/mod.pbo", pbo.encode());
    std::string selectionFile = ws.root() + "/selection";
    std::string selection = ws.dir() + "/picked/mod.pbo\n";
    FILE* f = fopen(selectionFile.c_str(), "wb");
    fwrite(selection.data(), 1, selection.size(), f);
    fclose(f);
    ScopedEnv env;
    env.set("PATH", withStandInFirst());
    env.set("DISPLAY", ":kolvex-test");
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("ZENITY_LOG_DIR", logDir);
    env.set("ZENITY_SELECTION_FILE", selectionFile);
    env.set("ZENITY_FILE_STATUS", "0");
    env.set("ZENITY_QUESTION_STATUS", "0");
    env.set("ZENITY_NO_DISPLAY", std::nullopt);
    RunResult r = ws.run({}, tool);

    EXPECT_EQ(r.exitCode, 0) << r.status;
    EXPECT_EQ(r.console, std::string(kBannerLine) + "Unpacking into mod\n" +
                             decodedConsole("config.cpp") + "A.hpp\n" +
                             "notes.txt\n" +
                             (refused ? "Cannot create ../evil.txt\n"
                                        "3 files written (1 decoded), 1 not written\n"
                                      : "3 files written (1 decoded), 0 not written\n"));
    Call end =
        refused ? Call{"--error", "--title=Kolvex", "--no-markup", "--text=Decode failed"} : kDone;
    EXPECT_EQ(recordedCalls(logDir), (std::vector<Call>{kFileSelection, kQuestion, end}));
    EXPECT_EQ(r.files, (std::vector<std::string>{"picked/", "picked/mod.pbo", "picked/mod/",
                                                 "picked/mod/A.hpp", "picked/mod/config.cpp",
                                                 "picked/mod/notes.txt"}));
  }
}

// Without a graphical session, or without zenity, no dialog can be shown:
// the usage text and one line saying why, exit code 0, zenity never run.
TEST(GoldenDialogModeUnavailable, PrintsUsageAndWhy) {
  const Tool& tool = toolWithoutDictionaries();
  if (isWindowsTool(tool)) GTEST_SKIP() << "the zenity path is the Linux build's";
  const std::string usage =
      "Usage:\n"
      "  Kolvex.exe (filename) [-s] [-nc]\n"
      "  filename is Rap encoded file to decode\n"
      "  -s parameter outputs all root subclasses to\n"
      "     separate files with include from main output\n"
      "  -nc parameter disables automatic commenting\n\n";
  Workspace ws;
  std::string logDir = ws.root() + "/zenity-calls";
  fs::create_directory(logDir);
  std::string emptyDir = ws.root() + "/empty-path";
  fs::create_directory(emptyDir);
  std::string toolsPath = withStandInFirst();
  struct {
    std::optional<std::string> display, wayland;
    std::string path, line;
  } cases[] = {
      {std::nullopt, std::nullopt, toolsPath,
       "No dialog could be shown: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is "
       "set)\n"},
      {""s, ""s, toolsPath,
       "No dialog could be shown: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is "
       "set)\n"},
      {std::nullopt, "wayland-0"s, emptyDir,
       "No dialog could be shown: zenity was not found on PATH\n"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("PATH", c.path);
    env.set("DISPLAY", c.display);
    env.set("WAYLAND_DISPLAY", c.wayland);
    env.set("ZENITY_LOG_DIR", logDir);
    RunResult r = ws.run({}, tool);
    EXPECT_EQ(r.exitCode, 0) << r.status;
    EXPECT_EQ(r.console, std::string(kBannerLine) + usage + c.line);
    EXPECT_TRUE(recordedCalls(logDir).empty());
  }
}

}  // namespace
}  // namespace kolvex::golden
