// The names -pack gives and passes over: the PBO's name from the folder's,
// and the temporaries of the tool's own outputs.
#include "frontend/pack_mode.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

TEST(PackMode, OutputNames) {
  struct Case {
    const char* folder;
    const char* output;
  };
  const Case cases[] = {
      {"mod", "mod.pbo"},       {"a/b/mod/", "mod.pbo"}, {"a\\mod\\\\", "mod.pbo"},
      {"my.addon", "my.addon.pbo"}, {".", ""},            {"a/..", ""},
      {"", ""},                 {"/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(packOutputName(c.folder), c.output) << c.folder;
}

TEST(PackMode, OwnTemporaries) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".config.cpp.kolvex-Ab12Cd", true}, {".x.pbo.kolvex-000000", true},
      {"config.cpp.kolvex-Ab12Cd", false}, {".config.cpp.kolvex-Ab12C", false},
      {".config.cpp.kolvex-Ab12C!", false}, {".kolvex-Ab12Cd", false},
      {".config.cpp.kolvex-Ab12Cd.bak", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOwnTemporary(c.name), c.temporary) << c.name;
}

}  // namespace
}  // namespace kolvex
