#include "frontend/dialog_mode.h"

#include <cstring>
#include <memory>

#include "frontend/input_kind.h"
#include "frontend/system_world.h"
#include "frontend/usage_text.h"
#include "platform/platform.h"

namespace kolvex {

using namespace std::string_view_literals;

// Built as the format "...%c*.BIN;*.RVMAT;*.BISURF%cAll Files (*.*)%c*.*%c%c"
// with every %c a zero byte.
const std::string_view kOpenDialogFilter =
    "bin/rvmat/bisurf Files (*.bin, *.rvmat, *.bisurf)\0"
    "*.BIN;*.RVMAT;*.BISURF\0"
    "All Files (*.*)\0"
    "*.*\0"
    "\0"sv;

namespace {

// The zero-ended text at `offset` of the selection buffer. A text that runs
// to the end of the buffer without its zero byte ends there.
std::string_view textAt(const char* buffer, size_t size, size_t offset) {
  if (offset >= size) return {};
  const char* start = buffer + offset;
  const void* zero = std::memchr(start, '\0', size - offset);
  size_t length =
      zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : size - offset;
  return std::string_view(start, length);
}

class DialogRun {
 public:
  DialogRun(const DialogModeEnv& env, platform::OpenDialogSettings settings)
      : env_(env), settings_(settings) {}

  void box(std::string text, unsigned type) {
    env_.dialogs->messageBox(text, std::string(kBoxCaption), type);
  }

  // Decodes every name that follows the directory in the buffer, until the
  // empty text that ends the list.
  void decodeNames(DecodeOptions options) {
    const size_t size = settings_.maxFile;
    size_t offset = textAt(settings_.file, size, 0).size() + 1;
    for (;;) {
      std::string_view name = textAt(settings_.file, size, offset);
      if (name.empty()) break;
      offset += name.size() + 1;
      std::string path(name);
      bool decoded = env_.decode(path, options);
      env_.console("\n");
      if (!decoded) box(std::string(kFailedForText) + path, kFailureBoxType);
    }
  }

  void run() {
    if (!env_.dialogs->openFiles(settings_)) return;

    // One answer for every chosen file; No, the default button, keeps the
    // root classes in the main output.
    int answer = env_.dialogs->messageBox(std::string(kQuestionText), std::string(kBoxCaption),
                                          kQuestionBoxType);
    DecodeOptions options = answer == platform::kIdYes ? kSeparateRootClasses : 0;

    // The dialog made the selection's directory current. A multiple choice
    // starts with that directory, a single one with a full path, which is
    // always longer than its directory: the lengths alone tell them apart,
    // also in a drive's root, where both read "C:\".
    std::string directory = env_.dialogs->currentDirectory();
    std::string_view first = textAt(settings_.file, settings_.maxFile, 0);
    if (first.size() != directory.size()) {
      bool decoded = env_.decode(std::string(first), options);
      box(std::string(decoded ? kDoneText : kFailedText), decoded ? kDoneBoxType : kFailureBoxType);
      return;
    }
    decodeNames(options);
    // A zenity selection from several directories comes one directory at a
    // time, each in the form of a multiple choice.
    while (true) {
      std::memset(settings_.file, 0, settings_.maxFile);
      if (!env_.dialogs->nextDirectory(settings_)) break;
      decodeNames(options);
    }
    box(std::string(kDoneText), kDoneBoxType);
  }

 private:
  const DialogModeEnv& env_;
  platform::OpenDialogSettings settings_;
};

}  // namespace

int runDialogMode(const DialogModeEnv& env) {
  std::string reason;
  if (!env.dialogs->available(&reason)) {
    env.console(kUsageText);
    env.console("No dialog could be shown: " + reason + "\n");
    return 0;
  }
  // Zero-filled, and released on every path when it goes out of scope.
  auto buffer = std::make_unique<char[]>(kSelectionBufferSize);
  platform::OpenDialogSettings settings;
  settings.filter = kOpenDialogFilter;
  settings.filterIndex = 0;
  settings.file = buffer.get();
  settings.maxFile = static_cast<uint32_t>(kSelectionBufferSize);
  settings.flags = kOpenDialogFlags;
  DialogRun(env, settings).run();
  return 0;
}

int runDialogMode() {
  std::unique_ptr<platform::Dialogs> dialogs = platform::makeSystemDialogs();
  SystemWorld system;
  DialogModeEnv env;
  env.dialogs = dialogs.get();
  env.decode = [&system](const std::string& path, DecodeOptions options) {
    // A PBO chosen in the dialog is unpacked as on the command line.
    return decodeInput(path, options, system.world()) == 0;
  };
  env.console = [](std::string_view text) { platform::writeConsole(text); };
  return runDialogMode(env);
}

}  // namespace kolvex
