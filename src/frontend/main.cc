// Kolvex: turns binarized game configuration files (Rap files) back into
// config text.
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kolvex::platform::initStdio();
  std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
  return kolvex::runEntry(args);
}
