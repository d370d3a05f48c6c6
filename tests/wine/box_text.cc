// Prints the text of a message box another process shows, so that the
// dialog test can check what a box says (xdotool sees only captions):
//
//   kolvex_box_text.exe CAPTION [SECONDS]
//
// Waits up to SECONDS (default 20) for a visible top-level window titled
// CAPTION and prints the texts of its static controls, one a line. Exits 1
// when no such window appears.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

BOOL CALLBACK printStatic(HWND child, LPARAM found) {
  char className[64] = {};
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") != 0) return TRUE;
  char text[1024] = {};
  if (GetWindowTextA(child, text, sizeof text) > 0) {
    std::printf("%s\n", text);
    *reinterpret_cast<bool*>(found) = true;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kolvex_box_text CAPTION [SECONDS]\n");
    return 2;
  }
  int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  for (int waited = 0; waited <= seconds * 10; ++waited) {
    HWND box = FindWindowA(nullptr, argv[1]);
    if (box != nullptr && IsWindowVisible(box)) {
      bool found = false;
      EnumChildWindows(box, printStatic, reinterpret_cast<LPARAM>(&found));
      if (found) return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "no window titled \"%s\"\n", argv[1]);
  return 1;
}
