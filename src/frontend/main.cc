// Kolvex: turns binarized game configuration files (Rap files) back into
// config text.
#include <new>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kolvex::platform::initStdio();
  kolvex::platform::initMemory();
  try {
    std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
    return kolvex::runEntry(args);
  } catch (const std::bad_alloc&) {
    // A decode reports this itself; this is for what runs around it.
    kolvex::platform::writeConsole("Out of memory, decode stopped\n");
    kolvex::platform::flushConsole();
    return 1;
  }
}
