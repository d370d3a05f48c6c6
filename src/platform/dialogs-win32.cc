// The dialogs on Windows: the common Open dialog, message boxes and the
// current directory the dialog leaves behind.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// After windows.h, whose types it needs.
#include <commdlg.h>

#include <cstddef>
#include <string>

#include "platform/dialogs.h"
#include "platform/platform.h"

namespace kolvex::platform {

namespace {

// The record without its three last members (pvReserved, dwReserved,
// FlagsEx), the record as it was before Windows 2000: 76 bytes in a 32-bit
// build. In a 64-bit build the same members take 136 bytes, and the system
// refuses any other size. This is OPENFILENAME_SIZE_VERSION_400A, spelled
// with offsetof because the macro's pointer cast is no constant expression.
constexpr DWORD kOpenFileNameSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
#if defined(_WIN64)
static_assert(kOpenFileNameSize == 136, "OPENFILENAME_SIZE_VERSION_400A is 136 bytes in Win64");
#else
static_assert(kOpenFileNameSize == 76, "OPENFILENAME_SIZE_VERSION_400A is 76 bytes in Win32");
#endif

static_assert(kOfnExplorer == OFN_EXPLORER && kOfnFileMustExist == OFN_FILEMUSTEXIST &&
                  kOfnAllowMultiSelect == OFN_ALLOWMULTISELECT,
              "OFN_* values");
static_assert(kMbOk == MB_OK && kMbYesNo == MB_YESNO && kMbIconError == MB_ICONERROR &&
                  kMbIconQuestion == MB_ICONQUESTION && kMbIconInformation == MB_ICONINFORMATION &&
                  kMbDefButton2 == MB_DEFBUTTON2,
              "MB_* values");
static_assert(kIdYes == IDYES && kIdNo == IDNO, "ID* values");

constexpr DWORD kCurrentDirectorySize = 512;

class Win32Dialogs : public Dialogs {
 public:
  bool available(std::string* /*reason*/) override { return true; }

  bool openFiles(const OpenDialogSettings& settings) override {
    // Messages printed so far belong on the console before the dialog opens.
    flushConsole();
    OPENFILENAMEA record;
    ZeroMemory(&record, sizeof record);
    record.lStructSize = kOpenFileNameSize;
    record.hwndOwner = nullptr;
    record.lpstrFilter = settings.filter.data();
    record.nFilterIndex = settings.filterIndex;
    record.lpstrFile = settings.file;
    record.nMaxFile = settings.maxFile;
    record.Flags = settings.flags;
    // Neither lpstrInitialDir nor lpstrTitle: the dialog's own defaults.
    return GetOpenFileNameA(&record) != 0;
  }

  bool nextDirectory(const OpenDialogSettings& /*settings*/) override {
    return false;  // the dialog's selection always lies in one directory
  }

  int messageBox(const std::string& text, const std::string& caption, unsigned type) override {
    flushConsole();
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
  }

  std::string currentDirectory() override {
    char area[kCurrentDirectorySize] = {};
    DWORD length = GetCurrentDirectoryA(kCurrentDirectorySize, area);
    // 0 is a failure; a result of the area's size or more is the size a
    // longer directory would need, and the area then holds nothing usable.
    if (length == 0 || length >= kCurrentDirectorySize) return "";
    return std::string(area, length);
  }
};

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() { return std::make_unique<Win32Dialogs>(); }

}  // namespace kolvex::platform
