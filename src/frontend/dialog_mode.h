// The dialog-driven mode: started without a file argument outside a command
// shell, the tool asks for its input with dialogs.
#ifndef KOLVEX_FRONTEND_DIALOG_MODE_H_
#define KOLVEX_FRONTEND_DIALOG_MODE_H_

namespace kolvex {

/// Runs the dialog-driven mode to its end; returns the exit code (0).
int runDialogMode();

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_DIALOG_MODE_H_
