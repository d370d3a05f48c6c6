/*
 * Runs the tool as a child process in throwaway directories and compares what it printed and wrote
 * with expected bytes. A tool is a command whose last word is the executable, and each distinct
 * pair of dictionaries gets one install directory, shared by the whole process. A Workspace owns a
 * temporary root; the tool's files go into work/ below it, while captured output lies in the root,
 * outside the file listing. Its run methods all end in runIn, which spawns, waits up to a deadline
 * and collects the results. The comparisons return gtest results, and matchesGolden rewrites its
 * expected file instead when goldens are being updated.
 */
#include "golden/golden_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp below, so a variable that a test sets with setenv before a run reaches
// the tool.
extern char** environ;

namespace kolvex::golden {

namespace fs = std::filesystem;

namespace {

// A run that takes longer than this is taken for a hang and killed. Far
// above any test input, also under sanitizers and Wine.
constexpr auto kRunTimeout = std::chrono::seconds(120);

// An empty TMPDIR counts as unset and gives /tmp. The caller owns the directory and has to remove
// it.
std::string makeTempDirectory(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory from " + pattern);
  }
  return buffer.data();
}

// Binary mode keeps "\r\n" as it is. A file that cannot be opened reads as an empty string, so a
// missing output shows up as a failed comparison rather than an exception.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, std::string_view data) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Writing to a stream that failed to open sets its error state too, so this one check also
  // covers a failed open.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// There is no quoting: "wine /t/tool.exe" becomes two words, and a path containing a blank would
// be cut apart.
std::vector<std::string> splitOnBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

bool endsWithExe(const std::string& name) {
  // Without this, size() - 4 would wrap around for a short name and substr would throw.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".exe";
}

// Puts `from` at `to`: a hard link where the file system allows it (the
// tool finds its dictionaries through the path it was started by, so a link
// is as good as a copy), else a copy.
void placeFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // A link shares its content with the built tool, so a placed file must not be modified in place.
  fs::create_hard_link(from, to, error);
  if (!error) return;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions());
}

// The installs of this process, removed when it ends.
class Installs {
 public:
  // Runs at process exit, where an exception would terminate the program, hence the error_code
  // overload. Removing a hard link leaves the built tool itself in place.
  ~Installs() {
    std::error_code error;
    if (!base_.empty()) fs::remove_all(base_, error);
  }

  // Returns the install for these dictionaries, creating it on first request. The lock is held
  // throughout, so two threads asking for the same pair share one install. The reference stays
  // valid because map nodes do not move and no entry is erased.
  const Tool& get(const Dictionaries& dictionaries) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key;
    for (const std::optional<std::string>* d : {&dictionaries.types, &dictionaries.comments}) {
      // The leading 1 or 0 tells an empty dictionary from an absent one, and the length keeps a
      // '|' in the content from making two pairs look alike. Types "ab" with no comments gives
      // "12:ab|0|".
      key += d->has_value() ? "1" + std::to_string((*d)->size()) + ":" + **d : "0";
      key += '|';
    }
    auto it = tools_.find(key);
    if (it != tools_.end()) return it->second;
    if (base_.empty()) base_ = makeTempDirectory("kolvex-tools-");
    // The map only grows, so its size numbers the installs 0, 1, 2 and so on.
    fs::path dir = fs::path(base_) / ("install" + std::to_string(tools_.size()));
    fs::create_directories(dir);

    Tool tool = builtTool();
    fs::path exe(tool.command.back());
    placeFile(exe, dir / exe.filename());
    // A Windows build may need its DLLs beside it.
    if (endsWithExe(exe.filename().string())) {
      for (const fs::directory_entry& entry : fs::directory_iterator(exe.parent_path())) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && entry.is_regular_file()) {
          std::string tail = name.substr(name.size() - 4);
          std::transform(tail.begin(), tail.end(), tail.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          if (tail == ".dll") placeFile(entry.path(), dir / name);
        }
      }
    }
    // An absent dictionary leaves no file at all, while an empty one leaves an empty file.
    if (dictionaries.types) writeFile((dir / "rapTypes.txt").string(), *dictionaries.types);
    if (dictionaries.comments) {
      writeFile((dir / "rapComments.txt").string(), *dictionaries.comments);
    }
    // Only the last word changes, so a launcher in front of the executable is kept.
    tool.command.back() = (dir / exe.filename()).string();
    // Entered last: if a step above throws, the key stays unknown and the next request tries
    // again.
    return tools_.emplace(key, std::move(tool)).first->second;
  }

 private:
  std::mutex mutex_;
  std::string base_;
  std::map<std::string, Tool> tools_;
};

Installs& installs() {
  static Installs all;
  return all;
}

std::string escaped(std::string_view text) {
  std::string out;
  // The unsigned type matters: as a signed char, byte 0xE9 would be negative and print as more
  // than two hex digits. Here it becomes \xE9.
  for (unsigned char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

bool isDigits(std::string_view text, size_t at, size_t count) {
  // A range running past the end is simply not digits, so callers can probe near the end of a line
  // without their own check.
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The input name a preamble time line shows: between "// " and its last
// " - ".
std::string preambleName(std::string_view line) {
  // The last " - " is used because the name may hold one itself: "// a - b.bin - 14:03:22 ..."
  // gives "a - b.bin".
  size_t dash = line.rfind(" - ");
  // In "// - x" the dash is found at 2, inside the "// " prefix; dash - 3 would then wrap around.
  if (line.substr(0, 3) != "// " || dash == std::string_view::npos || dash < 3) return "";
  return std::string(line.substr(3, dash - 3));
}

// The newline is included, so the size of the result is the offset of the second line. The view
// points into `text`, which must outlive it.
std::string_view firstLine(std::string_view text) {
  size_t end = text.find('\n');
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

}  // namespace

const Tool& builtTool() {
  static const Tool tool = [] {
    Tool t;
    const char* fromEnvironment = std::getenv("KOLVEX_TOOL");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
      t.command = splitOnBlanks(fromEnvironment);
    }
    // Also reached when KOLVEX_TOOL holds nothing but blanks. The command therefore has at least
    // one word, which the calls of command.back() rely on.
    if (t.command.empty()) t.command = {KOLVEX_TOOL_PATH};
    return t;
  }();
  return tool;
}

const Tool& toolWith(const Dictionaries& dictionaries) { return installs().get(dictionaries); }

const Tool& toolWithoutDictionaries() { return toolWith(Dictionaries{}); }

// bash takes the word after the script as $0 and the arguments that runIn appends as "$@", so they
// reach the tool without being parsed as shell text. exec replaces the shell, so the exit status,
// a signal or the timeout kill concerns the tool itself. The ';' starts the tool even when `setup`
// fails.
Tool toolAfter(const std::string& setup) {
  return Tool{{"bash", "-c", setup + "; exec \"$0\" \"$@\"",
               toolWithoutDictionaries().command.back()}};
}

bool isWindowsTool(const Tool& tool) { return endsWithExe(tool.command.back()); }

std::string toolDirectory(const Tool& tool) {
  return fs::path(tool.command.back()).parent_path().string();
}

Workspace::Workspace() {
  root_ = makeTempDirectory("kolvex-golden-");
  work_ = root_ + "/work";
  fs::create_directories(work_);
}

Workspace::~Workspace() {
  std::error_code error;
  // A test may have made its directories read-only.
  for (auto it = fs::recursive_directory_iterator(root_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The iterator opens a directory on the next increment, so the owner's rights must be added
    // before that for it to descend.
    if (it->is_directory(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::remove_all(root_, error);
}

void Workspace::write(const std::string& name, const Bytes& data) const {
  write(name, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void Workspace::write(const std::string& name, std::string_view data) const {
  writeFile(work_ + "/" + name, data);
}

std::string Workspace::read(const std::string& name) const { return readFile(work_ + "/" + name); }

bool Workspace::exists(const std::string& name) const {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(work_ + "/" + name, error));
}

std::vector<std::string> Workspace::listFiles() const {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(work_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = fs::relative(it->path(), work_).generic_string();
    if (it->is_directory()) name += '/';
    files.push_back(name);
  }
  // Directory iteration order is unspecified. Sorting is by byte value, so "picked/A.hpp" comes
  // before "picked/config.bin", and expected lists must follow that order.
  std::sort(files.begin(), files.end());
  return files;
}

RunResult Workspace::run(const std::vector<std::string>& args, const Tool& tool) const {
  return runIn(args, tool, &work_, -1);
}

RunResult Workspace::run(const std::vector<std::string>& args) const {
  return run(args, toolWithoutDictionaries());
}

RunResult Workspace::runAt(const std::string& cwd, const std::vector<std::string>& args,
                           const Tool& tool) const {
  // The files in the result are still those of work/, whatever `cwd` is.
  return runIn(args, tool, &cwd, -1);
}

RunResult Workspace::runInRemovedDirectory(const std::vector<std::string>& args,
                                           const Tool& tool) const {
  std::string gone = root_ + "/removed";
  fs::create_directories(gone);
  // Opened before the removal: the descriptor keeps the removed directory usable as a current
  // directory. The child changes into it before exec, so O_CLOEXEC does not get in the way.
  int fd = ::open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + gone);
  fs::remove(gone);
  RunResult result = runIn(args, tool, nullptr, fd);
  ::close(fd);
  return result;
}

// A null `cwd` means that `cwdFd` must be an open directory; otherwise `cwdFd` is ignored.
RunResult Workspace::runIn(const std::vector<std::string>& args, const Tool& tool,
                           const std::string* cwd, int cwdFd) const {
  // Gives each run its own capture files, so a second run in a workspace does not overwrite those
  // of the first.
  static int serial = 0;
  std::string tag = std::to_string(++serial);
  std::string outPath = root_ + "/stdout." + tag;
  std::string errPath = root_ + "/stderr." + tag;

  std::vector<std::string> words = tool.command;
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into `words`, which must stay unchanged until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is at its end at once and is no terminal, which the dialog mode tests depend
  // on. The actions run in order, so the capture files are opened before the directory changes.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (cwd != nullptr) {
    posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  } else {
    posix_spawn_file_actions_addfchdir_np(&actions, cwdFd);
  }
  pid_t pid = 0;
  int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (spawnError != 0) {
    // A tool that cannot be started is reported through the status text, not by an exception.
    result.status = "cannot start " + words[0] + ": " + std::strerror(spawnError);
    return result;
  }

  auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
  auto pause = std::chrono::microseconds(200);
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which leads on to the deadline check and the sleep.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.status = "waitpid failed";
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so no zombie remains and its captured output can be read below.
      waitpid(pid, &status, 0);
      result.status = "timeout";
      break;
    }
    std::this_thread::sleep_for(pause);
    // The wait doubles from 200 microseconds (400, 800, ... 12800) and stays at 20000, so short
    // runs are noticed quickly and long ones cost little polling.
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  // A timeout has already set the status, which keeps the kill from being reported as "signal 9".
  if (result.status.empty()) {
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
      result.status = "exit " + std::to_string(result.exitCode);
    } else if (WIFSIGNALED(status)) {
      result.status = "signal " + std::to_string(WTERMSIG(status));
    }
  }
  // Reached after a timeout too, so output written before the kill is still available.
  result.rawConsole = readFile(outPath);
  result.console = normalizeLineEnds(result.rawConsole);
  result.errors = readFile(errPath);
  result.files = listFiles();
  return result;
}

std::string normalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a '\r' only directly before '\n': "a\r\r\nb\r" becomes "a\r\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Checks the shape, not the values: "99:99:99" would pass as a time. The input name must match
// exactly.
bool isPreambleTimeLine(std::string_view line, std::string_view inputName) {
  std::string head = "// " + std::string(inputName) + " - ";
  if (line.substr(0, head.size()) != head) return false;
  size_t at = head.size();
  // HH:MM:SS MM/DD/YY
  for (char separator : {':', ':', ' ', '/', '/', ','}) {
    if (!isDigits(line, at, 2) || at + 2 >= line.size() || line[at + 2] != separator) return false;
    // Each round takes two digits and a separator, so six rounds cover the 18 characters of
    // "14:03:22 07/15/09,". The bounds check before it keeps `at` within the line, so the substr
    // calls below cannot throw.
    at += 3;
  }
  std::string_view middle = " generated in ";
  if (line.substr(at, middle.size()) != middle) return false;
  at += middle.size();
  // The whole seconds may have one or more digits, the fraction exactly two: "0.00" and "12.34"
  // both match.
  size_t digits = 0;
  while (isDigits(line, at + digits, 1)) ++digits;
  if (digits == 0 || at + digits >= line.size() || line[at + digits] != '.') return false;
  at += digits + 1;
  if (!isDigits(line, at, 2)) return false;
  // Compares everything left, so extra text or a bare "\n" fails.
  return line.substr(at + 2) == " seconds\r\n";
}

::testing::AssertionResult matchesMainOutput(const std::string& actual, std::string_view inputName,
                                             std::string_view rest) {
  std::string_view line = firstLine(actual);
  if (!isPreambleTimeLine(line, inputName)) {
    return ::testing::AssertionFailure()
           << "first line \"" << escaped(line) << "\" is not \"// " << inputName
           << " - HH:MM:SS MM/DD/YY, generated in S.SS seconds\\r\\n\"";
  }
  // Positions in a failure message count from the second line of the output, because the time line
  // is cut off here.
  return sameBytes(std::string_view(actual).substr(line.size()), rest);
}

::testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // If one text is a prefix of the other, this ends at the shorter size, which is still a valid
  // start for substr.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t line = 1 + static_cast<size_t>(std::count(actual.begin(), actual.begin() + at, '\n'));
  // Shows up to 40 bytes before the difference and 40 from it on: a difference at 100 shows bytes
  // 60 to 139, one at 10 shows 0 to 49.
  size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << "differs at byte " << at << " (line " << line << "); sizes " << actual.size()
         << " (actual) and " << expected.size() << " (expected)\n"
         << "  actual:   \"" << escaped(actual.substr(from, at - from + 40)) << "\"\n"
         << "  expected: \"" << escaped(expected.substr(from, at - from + 40)) << "\"";
}

// gtest allows letters, digits and underscores in these names, so "a/b-1.bin" becomes "a_b_1_bin".
// Ids that differ only in replaced characters would collide, and gtest rejects duplicate names.
std::string corpusCaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string id = info.param.empty() ? "NoCorpus" : info.param;
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

// The path lies in the source tree, so an update run changes the checked-in expectations.
std::string goldenPath(const std::string& name) {
  return std::string(KOLVEX_SOURCE_DIR) + "/tests/golden/expected/" + name;
}

bool updatingGoldens() {
  const char* flag = std::getenv("KOLVEX_UPDATE_GOLDEN");
  return flag != nullptr && std::string_view(flag) == "1";
}

::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual,
                                         bool preamble) {
  std::string path = goldenPath(name);
  // In update mode the comparison is skipped and the result is a success, so such a run proves
  // nothing about the output.
  if (updatingGoldens()) {
    std::string text = actual;
    std::string_view line = firstLine(actual);
    std::string inputName = preambleName(line);
    if (preamble && !inputName.empty()) {
      // A fixed time replaces the real one, so writing a golden again does not change it merely
      // because the clock moved on. The line keeps the shape that isPreambleTimeLine accepts.
      text = "// " + inputName + " - 14:03:22 07/15/09, generated in 0.00 seconds\r\n" +
             actual.substr(line.size());
    }
    writeFile(path, text);
    std::printf("updated golden file %s\n", path.c_str());
    return ::testing::AssertionSuccess();
  }
  if (!fs::exists(path)) {
    return ::testing::AssertionFailure()
           << "no golden file " << path << " (KOLVEX_UPDATE_GOLDEN=1 writes it)";
  }
  std::string expected = readFile(path);
  if (!preamble) return sameBytes(actual, expected) << "\n  golden file: " << path;
  std::string_view expectedLine = firstLine(expected);
  // The expected input name comes from the golden's own first line; its time is not compared with
  // the actual one.
  return matchesMainOutput(actual, preambleName(expectedLine), expected.substr(expectedLine.size()))
         << "\n  golden file: " << path;
}

}  // namespace kolvex::golden
