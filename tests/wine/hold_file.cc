// Holds a file open as another program would, for the replacement checks of
// tests/wine/run-wine-tests:
//
//   kolvex_hold_file.exe PATH none|readwrite
//
// opens PATH for reading, sharing nothing ("none") or reading and writing
// but not deletion ("readwrite"), creates PATH.held, and keeps the file open
// until PATH.release exists (at most a minute).
#include <windows.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  DWORD share = std::strcmp(argv[2], "none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::string held = std::string(argv[1]) + ".held";
  std::string release = std::string(argv[1]) + ".release";
  HANDLE mark = CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  for (int i = 0; i < 1200 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  CloseHandle(file);
  return 0;
}
