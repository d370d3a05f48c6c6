// The dialog-driven mode: started without a file argument outside a command
// shell, the tool asks for its input with dialogs.
#ifndef KOLVEX_FRONTEND_DIALOG_MODE_H_
#define KOLVEX_FRONTEND_DIALOG_MODE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "decoder/decode_options.h"
#include "platform/dialogs.h"

namespace kolvex {

/// Size of the buffer the Open dialog writes the selection into.
inline constexpr size_t kSelectionBufferSize = 102400;

/// The file-type list of the Open dialog: two pairs of zero-ended texts
/// (shown name, patterns), ended by one more zero byte.
extern const std::string_view kOpenDialogFilter;

/// OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT. OFN_NOCHANGEDIR
/// is left out on purpose: the mode relies on the dialog making the
/// selection's directory current.
inline constexpr uint32_t kOpenDialogFlags =
    platform::kOfnExplorer | platform::kOfnFileMustExist | platform::kOfnAllowMultiSelect;

/// The caption of every box, the texts of the boxes and their MB_* types.
inline constexpr std::string_view kBoxCaption = "Kolvex";
inline constexpr std::string_view kQuestionText = "Generate separate files for root classes?";
inline constexpr std::string_view kFailedText = "Decode failed";
inline constexpr std::string_view kFailedForText = "Decode failed for ";
inline constexpr std::string_view kDoneText = "Decode done";
inline constexpr unsigned kQuestionBoxType =
    platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2;             // 0x124
inline constexpr unsigned kFailureBoxType = platform::kMbOk | platform::kMbIconError;     // 0x10
inline constexpr unsigned kDoneBoxType = platform::kMbOk | platform::kMbIconInformation;  // 0x40

/// The world the mode runs in: the dialogs, the decoder and the console.
struct DialogModeEnv {
  platform::Dialogs* dialogs = nullptr;
  /// Decodes one file (decodeInput with the tool's world); true on success.
  std::function<bool(const std::string& path, DecodeOptions options)> decode;
  /// Writes console text.
  std::function<void(std::string_view text)> console;
};

/// Runs the dialog-driven mode in `env`: the Open dialog, the question, one
/// decode per chosen file and the result boxes. Without dialogs it prints
/// the usage text and a line saying why none could be shown. Returns the
/// exit code, 0 on every path.
int runDialogMode(const DialogModeEnv& env);

/// Runs the dialog-driven mode with the system's dialogs, decodeInput and
/// the console; returns the exit code (0).
int runDialogMode();

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_DIALOG_MODE_H_
