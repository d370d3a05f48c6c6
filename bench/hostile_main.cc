// Writes the hostile inputs of the memory figures, made with the test
// encoder:
//   kolvex_bench_hostile doubling SIZE_MB PATH
//   kolvex_bench_hostile wide SIZE_MB PATH
// one string of SIZE_MB megabytes in a body that a chain of classes reaches
// twice per level, 2^40 times if nothing stopped it: the text grows with
// the output budget (64 bytes per input byte), not with the input. "wide"
// starts 16 such chains below the root class, bodies of their own that
// share the string's body, so that workers decode them side by side.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/rap_encoder.h"

int main(int argc, char** argv) {
  std::string_view kind = argc == 4 ? argv[1] : "";
  if (kind != "doubling" && kind != "wide") {
    std::fprintf(stderr, "usage: %s doubling|wide SIZE_MB PATH\n", argv[0]);
    return 2;
  }
  long long megabytes = std::atoll(argv[2]);
  kolvex::test::RapFile file;
  kolvex::test::ClassBody& top = file.root().addClass("top");
  kolvex::test::ClassBody* leaf = nullptr;
  for (int chain = 0; chain < (kind == "wide" ? 16 : 1); ++chain) {
    kolvex::test::ClassBody* level = &top;
    for (int i = 0; i < 40; ++i) {
      kolvex::test::ClassBody& next = level->addClass("a" + std::to_string(chain));
      level->classEntry("b", next);
      level = &next;
    }
    if (leaf == nullptr) {
      leaf = level;
    } else {
      level->classEntry("c", *leaf);
    }
  }
  // A string of letters with a line end now and then, as text has.
  std::string text(static_cast<size_t>(megabytes) << 20, 'x');
  for (size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
  leaf->value("leaf", text);
  kolvex::test::Bytes bytes = file.encode();
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) return 1;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
