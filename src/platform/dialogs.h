// The desktop dialogs of the dialog-driven mode: the Open dialog, message
// boxes and the current directory it leaves behind. Windows uses the common
// dialogs (dialogs-win32.cc); Linux runs zenity (dialogs-posix.cc). The mode
// itself (frontend/dialog_mode) reaches them only through Dialogs, so that
// tests can script a user.
#ifndef KOLVEX_PLATFORM_DIALOGS_H_
#define KOLVEX_PLATFORM_DIALOGS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kolvex::platform {

/// The settings of the Open dialog, in the terms of the Windows
/// OPENFILENAMEA record; fields the record has beyond these are zero.
struct OpenDialogSettings {
  /// The file-type list: pairs of zero-ended texts (shown name, patterns
  /// separated by ";"), the list ended by one more zero byte.
  std::string_view filter;
  /// 0 with no custom filter: the dialog starts on the first pair.
  uint32_t filterIndex = 0;
  /// The selection buffer and its size in bytes. Requires: filled with zero
  /// bytes by the caller.
  char* file = nullptr;
  uint32_t maxFile = 0;
  /// OFN_* flags.
  uint32_t flags = 0;
};

/// OFN_* flags the mode uses, and the message box types and results, with
/// their Windows values.
inline constexpr uint32_t kOfnAllowMultiSelect = 0x200;
inline constexpr uint32_t kOfnFileMustExist = 0x1000;
inline constexpr uint32_t kOfnExplorer = 0x80000;
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbDefButton2 = 0x100;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

/// The dialogs of one run of the dialog-driven mode.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  /// True when dialogs can be shown. When not, `*reason` says why in a few
  /// words (e.g. "no graphical session"). Windows: always true.
  virtual bool available(std::string* reason) = 0;

  /// Shows the Open dialog. Returns true when the user confirmed a selection
  /// that fits into the buffer; then the buffer holds either the full path of
  /// the one chosen file, or the directory followed by the bare names, each
  /// text ended by a zero byte and the list by an empty text, and the current
  /// directory is the directory of the selection. False on cancel and on any
  /// failure, a selection too long for the buffer included.
  virtual bool openFiles(const OpenDialogSettings& settings) = 0;

  /// For a selection that spanned several directories (possible with zenity,
  /// never with the Windows dialog): refills the buffer of the last openFiles
  /// call with the chosen files of the next directory, always in the form of
  /// a multiple choice, and makes that directory current. False when there
  /// is no further directory.
  virtual bool nextDirectory(const OpenDialogSettings& settings) = 0;

  /// Shows a modal message box with `text`, `caption` and the MB_* `type`;
  /// returns the button pressed (kIdYes, kIdNo, ...), or 0 when the box
  /// could not be shown.
  virtual int messageBox(const std::string& text, const std::string& caption, unsigned type) = 0;

  /// The current directory as the Open dialog left it (Windows: read into an
  /// area of 512 bytes; "" when it does not fit).
  virtual std::string currentDirectory() = 0;
};

/// The dialogs of this OS.
std::unique_ptr<Dialogs> makeSystemDialogs();

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_DIALOGS_H_
