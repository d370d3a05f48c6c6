// Writes the PBO fuzzer's seed corpus: small PBOs built with the test
// writer, each behind the fuzzer's option byte: stored entries with Rap
// files among them, the header extension, packed entries, hostile names,
// lying sizes and cut files.
//
//   kolvex_pbo_corpus_generator tests/fuzz/pbo-corpus
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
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
  // The number is the option byte: 1 sets separate root classes, 2 no automatic comments.
  s.push_back({"addon", 1, addon.encode()});

  PboFile mission;
  mission.add("mission.sqm", config());
  mission.add("description.ext", "class Header {};");
  s.push_back({"mission-no-extension", 2, mission.encode()});

  PboFile empty;
  // Present but without properties, unlike an extension left unset.
  empty.extension.emplace();
  s.push_back({"empty-extension", 0, empty.encode()});

  PboFile packed;
  packed.add("packed.sqf", "abc");
  // Set after add, on the entry just appended; a method other than stored keeps the fuzzer from
  // decoding it.
  packed.entries.back().packingMethod = 0x43707273;
  packed.add("secret.sqf", "abc");
  packed.entries.back().packingMethod = 0x456e6372;
  s.push_back({"packed", 0, packed.encode()});

  PboFile hostile;
  // Parent folder, drive, leading separator, empty and dot components, a Windows device name, and
  // a colon.
  for (const char* name : {"..\\evil", "C:\\x", "\\abs", "a\\\\b", "a\\.\\b", "CON", "x:y"}) {
    hostile.add(name, "x");
  }
  s.push_back({"hostile-names", 0, hostile.encode()});

  PboFile lying;
  lying.add("huge", "1");
  // Claims 4294967295 bytes for one, so the offset of the next entry lies past the end and adding
  // its size exceeds 32 bits.
  lying.entries.back().dataSize = 0xFFFFFFFF;
  lying.add("after", config());
  s.push_back({"lying-size", 0, lying.encode()});

  s.push_back({"cut-data", 0, kolvex::test::cutEnd(addon.encode(), 40)});
  PboFile unended = mission;
  // Without the marker, entry data directly follow the last header.
  unended.endMarker = false;
  unended.trailer = false;
  s.push_back({"no-end-marker", 0, unended.encode()});
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  return kolvex::test::writeSeedFiles(argc, argv, seeds(), ".pbo");
}
