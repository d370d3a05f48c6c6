// Writes the PBO fuzzer's seed corpus: small PBOs built with the test
// writer, each behind the fuzzer's option byte: stored entries with Rap
// files among them, the header extension, packed entries, hostile names,
// lying sizes and cut files, LZSS-compressed entries sound and damaged.
//
//   kolvex_pbo_corpus_generator tests/fuzz/pbo-corpus
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "tools/lzss_compressor.h"
#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace {

using kolvex::test::Bytes;
using kolvex::test::PboFile;
using kolvex::test::PboProperties;
using kolvex::test::RapFile;

using kolvex::test::Seed;

// One Rap file shared by several seeds, mixing an integer, a class, a second class naming the
// first, and an array of integer, float and string.
Bytes config() {
  RapFile file;
  file.root().value("version", 2);
  file.root().addClass("A").value("x", 1);
  file.root().addClass("B", "A").array("hits", {1, 2.5f, "t"});
  return file.encode();
}

std::vector<Seed> seeds() {
  std::vector<Seed> s;
  PboFile addon;
  addon.extension = PboProperties{{"prefix", "x\\addon"}, {"version", "1"}};
  addon.add("config.bin", config());
  addon.add("data\\a.sqf", "hint 1;");
  addon.add("missions\\m\\mission.sqm", config());
  s.push_back({"addon", 1, addon.encode()});

  PboFile mission;
  mission.add("mission.sqm", config());
  mission.add("description.ext", "class Header {};");
  s.push_back({"mission-no-extension", 2, mission.encode()});

  PboFile empty;
  empty.extension.emplace();
  s.push_back({"empty-extension", 0, empty.encode()});

  PboFile packed;
  packed.add("packed.sqf", "abc");
  packed.entries.back().packingMethod = 0x43707273;
  packed.add("secret.sqf", "abc");
  packed.entries.back().packingMethod = 0x456e6372;
  s.push_back({"packed", 0, packed.encode()});

  // LZSS: a compressed config and text, a damaged sum, a cut stream and
  // an original size that lies.
  PboFile compressed;
  compressed.extension = PboProperties{{"prefix", "x\\packed"}};
  auto addCompressed = [&compressed](std::string name, const Bytes& data) {
    compressed.add(std::move(name), kolvex::test::compressLzss(data));
    compressed.entries.back().packingMethod = 0x43707273;
    compressed.entries.back().originalSize = static_cast<uint32_t>(data.size());
  };
  addCompressed("config.bin", config());
  std::string script;
  for (int i = 0; i < 40; ++i) script += "hint \"step " + std::to_string(i % 7) + "\";\n";
  addCompressed("scripts\\init.sqf", Bytes(script.begin(), script.end()));
  addCompressed("bad-sum.sqf", Bytes(script.begin(), script.end()));
  compressed.entries.back().data.back() ^= 0x55;
  addCompressed("cut.sqf", Bytes(script.begin(), script.end()));
  compressed.entries.back().data.resize(compressed.entries.back().data.size() / 2);
  addCompressed("lying.sqf", Bytes(script.begin(), script.end()));
  compressed.entries.back().originalSize = 0xFFFFFFF0;
  s.push_back({"compressed", 2, compressed.encode()});

  PboFile hostile;
  for (const char* name : {"..\\evil", "C:\\x", "\\abs", "a\\\\b", "a\\.\\b", "CON", "x:y"}) {
    hostile.add(name, "x");
  }
  s.push_back({"hostile-names", 0, hostile.encode()});

  PboFile lying;
  lying.add("huge", "1");
  lying.entries.back().dataSize = 0xFFFFFFFF;
  lying.add("after", config());
  s.push_back({"lying-size", 0, lying.encode()});

  s.push_back({"cut-data", 0, kolvex::test::cutEnd(addon.encode(), 40)});
  PboFile unended = mission;
  unended.endMarker = false;
  unended.trailer = false;
  s.push_back({"no-end-marker", 0, unended.encode()});
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  return kolvex::test::writeSeedFiles(argc, argv, seeds(), ".pbo");
}
