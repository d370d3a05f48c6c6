// The dialogs on Linux and other POSIX desktops: zenity, started as a child
// process with an argument vector. No shell ever sees a file name, so no
// name can run a command.
//
// Observed zenity 3.44 behaviour the code relies on:
//   --file-selection --multiple --separator=SEP prints the chosen absolute
//     paths joined by SEP plus one newline and exits 0; Cancel exits 1 and
//     prints nothing.
//   --question --default-cancel exits 0 for Yes, 1 for No or Escape.
//   --error and --info exit 0 on OK.
//   Without a display every call exits 1, which would read as No (or as
//     Cancel): the session is checked before any dialog is shown, and a
//     DISPLAY that names no reachable display is told by GTK's "cannot open
//     display" on stderr.
//   --file-filter="NAME | PATTERN PATTERN" takes GTK patterns, which match
//     case-sensitively and know [...] brackets.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/platform.h"

extern char** environ;

namespace kolvex::platform {

namespace {

constexpr const char* kTitleArg = "--title=Kolvex";
// Output beyond this cannot fit any selection buffer; it is drained, not kept.
constexpr size_t kMaxZenityOutput = 16u << 20;

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string currentWorkingDirectory() {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE || path.size() > (1u << 20)) return "";
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The absolute path of `program` in the directories of PATH, as execvp would
// search them (an empty element is the current directory); "" when absent.
// Made absolute because the mode changes the current directory later.
std::string findOnPath(const std::string& program) {
  const char* pathVariable = std::getenv("PATH");
  std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) {
      if (candidate[0] != '/') candidate = currentWorkingDirectory() + "/" + candidate;
      return candidate;
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// Owns the file actions of one posix_spawn call.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// What one zenity call answered.
struct ZenityResult {
  /// The exit status, or -1 when zenity could not be started or did not
  /// exit normally.
  int status = -1;
  /// Standard output and standard error, when asked for; each kept up to
  /// kMaxZenityOutput bytes, the rest read and dropped.
  std::string output;
  std::string errors;
  /// Standard output went beyond kMaxZenityOutput.
  bool overflow = false;
};

// Reads `fd` into `*text` until it would block or ends; false at its end.
bool drain(int fd, std::string* text, bool* overflow) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    if (text->size() + static_cast<size_t>(n) > kMaxZenityOutput) {
      *overflow = true;
    } else {
      text->append(chunk, static_cast<size_t>(n));
    }
  }
}

// Runs zenity with `args` (after the program name), its stdin on /dev/null.
// With `capture`, its stdout and stderr come back through pipes; without,
// both go to /dev/null. Its stderr is never passed on: GTK and dconf
// warnings are no messages of ours.
ZenityResult runZenity(const std::string& program, const std::vector<std::string>& args,
                       bool capture) {
  ZenityResult result;
  // Messages printed so far belong on the console before the dialog opens.
  flushConsole();
  // A parent that started us with SIGCHLD ignored would make waitpid lose
  // zenity's exit status (ECHILD).
  ::signal(SIGCHLD, SIG_DFL);
  std::vector<char*> argv;
  std::string name = "zenity";
  argv.push_back(name.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  if (!actions.ok()) return result;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (capture) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      ::close(outPipe[0]);
      ::close(outPipe[1]);
      return result;
    }
    // Only our read ends: zenity must not meet EAGAIN when it writes a long
    // selection into a full pipe.
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_adddup2(actions.get(), outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), errPipe[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (capture) {
    ::close(outPipe[1]);
    ::close(errPipe[1]);
  }
  if (rc != 0) {
    if (capture) {
      ::close(outPipe[0]);
      ::close(errPipe[0]);
    }
    return result;
  }
  if (capture) {
    // Both pipes at once: a child blocked on a full stderr pipe would
    // otherwise never close its stdout.
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.output, &result.errors};
    bool errorsOverflow = false;  // a flood of warnings is no long selection
    bool* overflows[2] = {&result.overflow, &errorsOverflow};
    int open = 2;
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        if (!drain(fds[i].fd, texts[i], overflows[i])) {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A Windows pattern list ("*.BIN;*.RVMAT") as zenity's space-separated GTK
// patterns. Windows matches case-insensitively and GTK 3 does not, so every
// letter becomes a bracket of both cases; "*.*", which on Windows matches
// every file, names without "." included, becomes "*".
std::string gtkPatterns(std::string_view windowsPatterns) {
  std::string result;
  size_t start = 0;
  while (start <= windowsPatterns.size()) {
    size_t end = windowsPatterns.find(';', start);
    if (end == std::string_view::npos) end = windowsPatterns.size();
    std::string_view pattern = windowsPatterns.substr(start, end - start);
    start = end + 1;
    if (pattern.empty()) continue;
    if (!result.empty()) result += ' ';
    if (pattern == "*.*") {
      result += '*';
      continue;
    }
    for (char c : pattern) {
      char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (lower != upper) {
        result += '[';
        result += upper;
        result += lower;
        result += ']';
      } else {
        result += c;
      }
    }
  }
  return result;
}

// The zenity --file-filter arguments for a Windows filter text.
std::vector<std::string> filterArgs(std::string_view filter) {
  std::vector<std::string> args;
  size_t offset = 0;
  while (offset < filter.size()) {
    size_t nameEnd = filter.find('\0', offset);
    if (nameEnd == std::string_view::npos || nameEnd == offset) break;
    size_t patternsEnd = filter.find('\0', nameEnd + 1);
    if (patternsEnd == std::string_view::npos) break;
    std::string_view shown = filter.substr(offset, nameEnd - offset);
    std::string_view patterns = filter.substr(nameEnd + 1, patternsEnd - nameEnd - 1);
    // zenity takes the shown name up to the first "|"; a "|" inside it would
    // cut it short.
    std::string name(shown);
    for (char& c : name) {
      if (c == '|') c = '/';
    }
    args.push_back("--file-filter=" + name + " | " + gtkPatterns(patterns));
    offset = patternsEnd + 1;
  }
  return args;
}

// The chosen files of one directory.
struct DirectoryGroup {
  std::string directory;
  std::vector<std::string> names;
};

class ZenityDialogs : public Dialogs {
 public:
  bool available(std::string* reason) override {
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
      *reason = "no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    zenity_ = findOnPath("zenity");
    if (zenity_.empty()) {
      *reason = "zenity was not found on PATH";
      return false;
    }
    return true;
  }

  bool openFiles(const OpenDialogSettings& settings) override {
    groups_.clear();
    nextGroup_ = 0;
    std::vector<std::string> args = {"--file-selection", kTitleArg};
    if (settings.flags & kOfnAllowMultiSelect) args.push_back("--multiple");
    // "|" and blanks are legal in file names; a newline almost never is.
    args.push_back("--separator=\n");
    for (std::string& arg : filterArgs(settings.filter)) args.push_back(std::move(arg));

    ZenityResult answer = runZenity(zenityPath(), args, true);
    if (answer.status == 1) {
      // Cancel, or a display named by DISPLAY that cannot be reached
      // (a stale forwarding, say), which GTK reports on stderr only.
      if (answer.errors.find("cannot open display") != std::string::npos) {
        writeConsole("The Open dialog failed: zenity cannot open the display\n");
      }
      return false;
    }
    if (answer.status != 0) {
      writeConsole(answer.status < 0 ? "The Open dialog failed: zenity could not be run\n"
                                     : "The Open dialog failed: zenity ended with status " +
                                           std::to_string(answer.status) + "\n");
      return false;
    }
    if (answer.overflow) return tooLong(settings);

    std::vector<std::string> paths = splitPaths(answer.output);
    if (paths.empty()) return false;
    if (paths.size() == 1) {
      // The single choice: the full path, the current directory its own.
      const std::string& path = paths[0];
      if (path.size() + 1 > settings.maxFile) return tooLong(settings);
      if (!enter(directoryOf(path))) return false;
      std::memcpy(settings.file, path.c_str(), path.size() + 1);
      return true;
    }
    groupByDirectory(paths);
    for (const DirectoryGroup& group : groups_) {
      if (groupSize(group) > settings.maxFile) return tooLong(settings);
    }
    return nextDirectory(settings);
  }

  bool nextDirectory(const OpenDialogSettings& settings) override {
    while (nextGroup_ < groups_.size()) {
      const DirectoryGroup& group = groups_[nextGroup_++];
      if (!enter(group.directory)) continue;
      char* out = settings.file;
      std::memcpy(out, group.directory.c_str(), group.directory.size() + 1);
      out += group.directory.size() + 1;
      for (const std::string& name : group.names) {
        std::memcpy(out, name.c_str(), name.size() + 1);
        out += name.size() + 1;
      }
      *out = '\0';
      return true;
    }
    return false;
  }

  int messageBox(const std::string& text, const std::string& caption, unsigned type) override {
    (void)caption;  // always "Kolvex", which kTitleArg carries
    bool question = (type & 0xF) == kMbYesNo;
    std::vector<std::string> args;
    if (question) {
      args.push_back("--question");
      if ((type & 0xF00) == kMbDefButton2) args.push_back("--default-cancel");
    } else if ((type & 0xF0) == kMbIconError) {
      args.push_back("--error");
    } else {
      args.push_back("--info");
    }
    args.push_back(kTitleArg);
    // Plain text: a file name may hold "<" or "&", which markup would eat.
    args.push_back("--no-markup");
    args.push_back("--text=" + text);
    int status = runZenity(zenityPath(), args, false).status;
    if (status != 0 && status != 1) {
      // Keep the box's text on the console rather than losing it.
      writeConsole("Message box could not be shown: " + text + "\n");
      return 0;
    }
    if (question) return status == 0 ? kIdYes : kIdNo;
    return 1;  // IDOK
  }

  std::string currentDirectory() override {
    // The directory the selection was handed over with, as text: getcwd
    // would resolve symbolic links and change its length.
    if (!current_.empty()) return current_;
    return currentWorkingDirectory();
  }

 private:
  const std::string& zenityPath() {
    if (zenity_.empty()) zenity_ = findOnPath("zenity");
    return zenity_;
  }

  static bool tooLong(const OpenDialogSettings& settings) {
    writeConsole("The selection does not fit into the " + std::to_string(settings.maxFile) +
                 "-byte selection buffer\n");
    return false;
  }

  // The lines of zenity's answer, each made absolute. A file name holding a
  // newline cannot be told from two names; it then fails to open.
  static std::vector<std::string> splitPaths(const std::string& output) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      std::string line = output.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      if (line[0] != '/') line = currentWorkingDirectory() + "/" + line;
      if (line.back() == '/') {
        writeConsole("Skipped " + line + ": not a file\n");
        continue;
      }
      paths.push_back(std::move(line));
    }
    return paths;
  }

  static std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  // The Windows dialog hands over one directory; a zenity selection may span
  // several (recent files, search results). Each directory keeps the order
  // of its first chosen file, and its names keep zenity's order.
  void groupByDirectory(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      std::string directory = directoryOf(path);
      std::string name = path.substr(path.rfind('/') + 1);
      DirectoryGroup* group = nullptr;
      for (DirectoryGroup& g : groups_) {
        if (g.directory == directory) group = &g;
      }
      if (group == nullptr) {
        groups_.push_back({directory, {}});
        group = &groups_.back();
      }
      group->names.push_back(std::move(name));
    }
  }

  // Bytes of a group in the multiple form: every text with its zero byte,
  // plus the empty text that ends the list.
  static size_t groupSize(const DirectoryGroup& group) {
    size_t size = group.directory.size() + 1 + 1;
    for (const std::string& name : group.names) size += name.size() + 1;
    return size;
  }

  // Makes `directory` current, as the Windows dialog does with the
  // selection's directory, so that outputs land beside the chosen files.
  bool enter(const std::string& directory) {
    if (::chdir(directory.c_str()) != 0) {
      writeConsole("Cannot enter directory " + directory + "\n");
      return false;
    }
    current_ = directory;
    return true;
  }

  std::string zenity_;
  std::string current_;
  std::vector<DirectoryGroup> groups_;
  size_t nextGroup_ = 0;
};

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() { return std::make_unique<ZenityDialogs>(); }

}  // namespace kolvex::platform
