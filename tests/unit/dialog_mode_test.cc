// The dialog-driven mode against a scripted user: the fake dialogs fill the
// selection buffer and answer the question as told, and everything the mode
// does (boxes, decodes, console text) lands in one event log, in order.
#include "frontend/dialog_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frontend/command_line.h"

namespace kolvex {
namespace {

using namespace std::string_literals;

struct Box {
  std::string text;
  std::string caption;
  unsigned type;
};

class FakeDialogs : public platform::Dialogs {
 public:
  // The script.
  bool availableResult = true;
  bool openResult = true;
  std::string selection;                      // bytes written into the buffer, zero bytes included
  std::vector<std::string> laterDirectories;  // what nextDirectory hands over
  std::string directory;
  int answer = platform::kIdNo;

  // The record.
  std::vector<std::string>* log = nullptr;
  std::vector<Box> boxes;
  int openCalls = 0;
  std::string filter;
  uint32_t filterIndex = 99;
  uint32_t maxFile = 0;
  uint32_t flags = 0;
  bool bufferWasZero = false;

  bool available(std::string* reason) override {
    if (!availableResult) *reason = "no graphical session";
    return availableResult;
  }

  bool openFiles(const platform::OpenDialogSettings& settings) override {
    ++openCalls;
    log->push_back("open");
    filter.assign(settings.filter);
    filterIndex = settings.filterIndex;
    maxFile = settings.maxFile;
    flags = settings.flags;
    bufferWasZero = true;
    for (uint32_t i = 0; i < settings.maxFile; ++i) bufferWasZero &= settings.file[i] == '\0';
    fill(settings, selection);
    return openResult;
  }

  bool nextDirectory(const platform::OpenDialogSettings& settings) override {
    if (laterDirectories.empty()) return false;
    fill(settings, laterDirectories.front());
    directory = laterDirectories.front().c_str();  // its first text
    laterDirectories.erase(laterDirectories.begin());
    log->push_back("next " + directory);
    return true;
  }

  int messageBox(const std::string& text, const std::string& caption, unsigned type) override {
    boxes.push_back({text, caption, type});
    log->push_back("box " + text);
    return (type & platform::kMbYesNo) ? answer : 1;
  }

  std::string currentDirectory() override { return directory; }

 private:
  static void fill(const platform::OpenDialogSettings& settings, const std::string& bytes) {
    std::memcpy(settings.file, bytes.data(), std::min<size_t>(bytes.size(), settings.maxFile));
  }
};

// Runs the mode with `dialogs`; decodes fail for the paths in `failing`.
struct ModeRun {
  std::vector<std::string> log;
  std::vector<std::pair<std::string, DecodeOptions>> decodes;
  int exitCode = -1;

  ModeRun(FakeDialogs& dialogs, const std::vector<std::string>& failing = {}) {
    dialogs.log = &log;
    DialogModeEnv env;
    env.dialogs = &dialogs;
    env.decode = [&](const std::string& path, DecodeOptions options) {
      decodes.emplace_back(path, options);
      log.push_back("decode " + path);
      for (const std::string& f : failing) {
        if (f == path) return false;
      }
      return true;
    };
    env.console = [&](std::string_view text) { log.push_back("console " + std::string(text)); };
    exitCode = runDialogMode(env);
  }
};

TEST(DialogMode, OpenDialogGetsThePartsSettingsAndAZeroedBuffer) {
  FakeDialogs dialogs;
  dialogs.openResult = false;
  ModeRun run(dialogs);
  EXPECT_EQ(dialogs.filter,
            "bin/rvmat/bisurf Files (*.bin, *.rvmat, *.bisurf)\0*.BIN;*.RVMAT;*.BISURF\0"
            "All Files (*.*)\0*.*\0\0"s);
  EXPECT_EQ(dialogs.filterIndex, 0u);
  EXPECT_EQ(dialogs.maxFile, 102400u);
  EXPECT_EQ(dialogs.flags, 0x81200u);
  EXPECT_TRUE(dialogs.bufferWasZero);
}

struct ModeCase {
  const char* name;
  std::string selection;
  std::string directory;
  int answer;
  std::vector<std::string> failing;
  std::vector<std::string> laterDirectories;
  std::vector<std::string> expectedLog;
  DecodeOptions expectedOptions;
};

class DialogModeCases : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DialogModeCases, DecodesAndReportsInOrder) {
  const ModeCase& c = GetParam();
  FakeDialogs dialogs;
  dialogs.selection = c.selection;
  dialogs.directory = c.directory;
  dialogs.answer = c.answer;
  dialogs.laterDirectories = c.laterDirectories;
  ModeRun run(dialogs, c.failing);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.log, c.expectedLog);
  for (const auto& [path, options] : run.decodes) EXPECT_EQ(options, c.expectedOptions) << path;
  // Every box has the caption, and the question its type.
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes[0].type, 0x124u);
  for (const Box& box : dialogs.boxes) EXPECT_EQ(box.caption, "Kolvex");
  for (size_t i = 1; i < dialogs.boxes.size(); ++i) {
    EXPECT_EQ(dialogs.boxes[i].type, dialogs.boxes[i].text == "Decode done" ? 0x40u : 0x10u)
        << dialogs.boxes[i].text;
  }
}

const char* const kQuestion = "box Generate separate files for root classes?";

INSTANTIATE_TEST_SUITE_P(
    Selections, DialogModeCases,
    ::testing::Values(
        // One file and Yes: the full path with value 1, no empty line after it.
        ModeCase{"OneFileYes",
                 "C:\\data\\config.bin",
                 "C:\\data",
                 platform::kIdYes,
                 {},
                 {},
                 {"open", kQuestion, "decode C:\\data\\config.bin", "box Decode done"},
                 kSeparateRootClasses},
        ModeCase{"OneFileFails",
                 "C:\\data\\config.bin",
                 "C:\\data",
                 platform::kIdYes,
                 {"C:\\data\\config.bin"},
                 {},
                 {"open", kQuestion, "decode C:\\data\\config.bin", "box Decode failed"},
                 kSeparateRootClasses},
        // Three files, the second failing, No answered: bare names in order,
        // each followed by an empty line, the failure box after its line, and
        // "Decode done" at the end all the same.
        ModeCase{
            "ThreeFilesSecondFails",
            "C:\\data\0a.bin\0notrap.bin\0c.rvmat\0\0"s,
            "C:\\data",
            platform::kIdNo,
            {"notrap.bin"},
            {},
            {"open", kQuestion, "decode a.bin", "console \n", "decode notrap.bin", "console \n",
             "box Decode failed for notrap.bin", "decode c.rvmat", "console \n", "box Decode done"},
            0},
        // Anything but Yes (the question box failing, say) counts as No.
        ModeCase{"QuestionFailedIsNo",
                 "C:\\d\\x.bin",
                 "C:\\d",
                 0,
                 {},
                 {},
                 {"open", kQuestion, "decode C:\\d\\x.bin", "box Decode done"},
                 0},
        // A drive's root: directory and current directory both "C:\", so the
        // choice is multiple.
        ModeCase{"SeveralFilesInDriveRoot",
                 "C:\\\0a.bin\0b.bin\0\0"s,
                 "C:\\",
                 platform::kIdNo,
                 {},
                 {},
                 {"open", kQuestion, "decode a.bin", "console \n", "decode b.bin", "console \n",
                  "box Decode done"},
                 0},
        ModeCase{"OneFileInDriveRoot",
                 "C:\\a.bin",
                 "C:\\",
                 platform::kIdNo,
                 {},
                 {},
                 {"open", kQuestion, "decode C:\\a.bin", "box Decode done"},
                 0},
        // Only the lengths count: a first text as long as the current
        // directory is a directory, whatever it says. No name follows: done.
        ModeCase{"LengthsAloneDecide",
                 "D:\\xyz\\q",
                 "C:\\abcde",
                 platform::kIdNo,
                 {},
                 {},
                 {"open", kQuestion, "box Decode done"},
                 0},
        // A whole name goes into the failure box, however long.
        ModeCase{"LongNameInFailureBox",
                 "C:\\d\0"s + std::string(5000, 'n') + "\0\0"s,
                 "C:\\d",
                 platform::kIdNo,
                 {std::string(5000, 'n')},
                 {},
                 {"open", kQuestion, "decode " + std::string(5000, 'n'), "console \n",
                  "box Decode failed for " + std::string(5000, 'n'), "box Decode done"},
                 0},
        // A zenity selection over two directories: the second comes from
        // nextDirectory, and one "Decode done" closes both.
        ModeCase{"SecondDirectory",
                 "/home/u\0a.bin\0\0"s,
                 "/home/u",
                 platform::kIdYes,
                 {"b.bin"},
                 {"/tmp\0b.bin\0c.bin\0\0"s},
                 {"open", kQuestion, "decode a.bin", "console \n", "next /tmp", "decode b.bin",
                  "console \n", "box Decode failed for b.bin", "decode c.bin", "console \n",
                  "box Decode done"},
                 kSeparateRootClasses}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(DialogMode, CancelEndsWithoutBoxOrDecode) {
  FakeDialogs dialogs;
  dialogs.openResult = false;
  dialogs.selection = "C:\\half\\written.bin";  // a failed dialog may leave bytes behind
  ModeRun run(dialogs);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.log, std::vector<std::string>{"open"});
}

TEST(DialogMode, WithoutDialogsPrintsUsageAndWhy) {
  FakeDialogs dialogs;
  dialogs.availableResult = false;
  ModeRun run(dialogs);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dialogs.openCalls, 0);
  EXPECT_EQ(run.log,
            (std::vector<std::string>{"console " + std::string(kUsageText),
                                      "console No dialog could be shown: no graphical session\n"}));
}

TEST(DialogMode, NamesRunningToTheBufferEndStopThere) {
  // A dialog that filled the whole buffer without the closing zero bytes:
  // the last name ends at the buffer's end, and nothing beyond it is read.
  FakeDialogs dialogs;
  std::string selection = "C:\\d\0a.bin\0"s;
  selection += std::string(kSelectionBufferSize - selection.size(), 'z');
  dialogs.selection = selection;
  dialogs.directory = "C:\\d";
  ModeRun run(dialogs);
  ASSERT_EQ(run.decodes.size(), 2u);
  EXPECT_EQ(run.decodes[1].first, std::string(kSelectionBufferSize - 11, 'z'));
}

}  // namespace
}  // namespace kolvex
