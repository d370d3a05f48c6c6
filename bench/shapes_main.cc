// Writes Rap files of the shapes that are hard on the decode with worker
// threads, for timing the whole tool on one processor and on all:
//   kolvex_bench_shapes back COUNT PATH   COUNT classes below one root class,
//                                         each holding a class whose body is
//                                         that root class's body (a cycle)
//   kolvex_bench_shapes held COUNT PATH   COUNT classes each giving about
//                                         8 MB of text from a shared chain,
//                                         then 600 plain classes
//   kolvex_bench_shapes huge MB PATH      one class giving far more text than
//                                         a worker decodes for one body,
//                                         among MB megabytes of plain classes
//   kolvex_bench_shapes tiny COUNT PATH   two runs of COUNT tiny classes,
//                                         10,000 per root class
//   kolvex_bench_shapes mixed COUNT PATH  COUNT classes, every other one
//                                         giving some 40 KB of text and the
//                                         rest 1 KB
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rap_encoder.h"

namespace {

using kolvex::test::ClassBody;
using kolvex::test::RapFile;

bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A class of about 8 KB of input: string values of a hundred bytes.
void fill(ClassBody& body, int values) {
  for (int v = 0; v < values; ++v) {
    body.value("model" + std::to_string(v),
               "\\kolvex\\models\\" + std::string(80, static_cast<char>('a' + v % 26)) + ".p3d");
  }
}

// A class "start" below `parent` at the head of a doubling chain: 2^levels
// leaves of text from a few hundred bytes of input.
ClassBody& chain(ClassBody& parent, int levels) {
  ClassBody& start = parent.addClass("start");
  kolvex::test::addDoublingChain(start, levels).value("leaf", 1);
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s back|held|huge|tiny|mixed NUMBER PATH\n", argv[0]);
    return 2;
  }
  std::string_view kind = argv[1];
  int number = std::atoi(argv[2]);
  RapFile file;
  if (kind == "back") {
    ClassBody& root = file.root().addClass("CfgBack");
    for (int i = 0; i < number; ++i) {
      ClassBody& unit = root.addClass("Unit" + std::to_string(i));
      fill(unit, 80);
      unit.classEntry("Back", root);
    }
  } else if (kind == "held") {
    ClassBody& root = file.root().addClass("CfgHeld");
    ClassBody& first = root.addClass("Held0");
    ClassBody& start = chain(first, 18);
    fill(first, 40);
    for (int i = 1; i < number; ++i) {
      ClassBody& unit = root.addClass("Held" + std::to_string(i));
      unit.classEntry("start", start);
      fill(unit, 40);
    }
    // Plain classes after them: the input is large enough for workers.
    for (int i = 0; i < 600; ++i) fill(root.addClass("Unit" + std::to_string(i)), 80);
  } else if (kind == "huge") {
    ClassBody& root = file.root().addClass("CfgHuge");
    int units = number * 128;  // 8 KB each
    for (int i = 0; i < units; ++i) {
      ClassBody& unit = root.addClass("Unit" + std::to_string(i));
      fill(unit, 80);
      if (i == units / 4) chain(unit, 22);
    }
  } else if (kind == "tiny") {
    // Root classes of 10,000 classes each (a body's count stays short).
    for (int r = 0; r < 2; ++r) {
      for (int i = 0; i < number; ++i) {
        static ClassBody* root = nullptr;
        if (i % 10000 == 0) {
          root = &file.root().addClass("CfgTiny" + std::to_string(r) + "_" + std::to_string(i));
        }
        root->addClass("c" + std::to_string(i)).value("v", i);
      }
    }
  } else if (kind == "mixed") {
    // Long and short texts in turn: a worker's long ones go to buffers of
    // their own between the short ones it cuts from a shared buffer.
    ClassBody& root = file.root().addClass("CfgMixed");
    for (int i = 0; i < number; ++i) fill(root.addClass("Unit" + std::to_string(i)), i % 2 == 0 ? 400 : 10);
  } else {
    std::fprintf(stderr, "unknown kind %s\n", argv[1]);
    return 2;
  }
  if (!writeFile(argv[3], file.encode())) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
