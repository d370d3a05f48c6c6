// Writes the Rap files that the Wine smoke test decodes with both builds:
//   kolvex_wine_fixtures DIR
// DIR/same/*.bin must decode to the same bytes with the Linux tool and
// Kolvex.exe (the time line of the preamble aside), large.bin on several
// threads. DIR/windows-names.bin
// holds root classes whose names Windows maps to devices or would change,
// which Kolvex.exe must refuse; its expected console is in
// DIR/windows-names.expected. DIR/self/Self.hpp and DIR/upper/Data.CPP are
// inputs whose outputs would, on Windows, be the input itself.
// DIR/archives/addon.pbo and DIR/archives/folder must give the same trees
// with both builds; DIR/archives/windows-names.pbo holds entry names that
// only Kolvex.exe refuses (expected console lines in
// DIR/archives/windows-names.expected).
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tools/pbo_writer.h"
#include "tools/rap_encoder.h"

namespace {

using kolvex::test::Array;
using kolvex::test::Bytes;
using kolvex::test::ClassBody;
using kolvex::test::RapFile;

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Every kind of entry, with the texts whose line ends and bytes the two
// builds could treat differently: newlines and CRs inside strings, quotes,
// high bytes, floats near the edges of the "%g" forms.
Bytes mixedConfig() {
  RapFile file;
  file.addEnum("destructNo", 0);
  file.addEnum("destructBuilding", 1);
  ClassBody& root = file.root();
  root.value("version", 12);
  root.value("name", "Line one\nline two\r\nend");
  root.value("quoted", "say \"hi\"");
  // A string field ends at a 0x00 or 0xFF byte, so 0xFE is the highest a
  // string can hold; with 0xFF the rest of the file would be read out of
  // step and the decode fail.
  root.value("high", "caf\xe9 \xfe\x01");
  root.value("minusZero", -0.0f);
  root.value("tiny", 1.0e-38f);
  root.value("huge", 3.4e38f);
  root.value("inf", std::numeric_limits<float>::infinity());
  root.value("nan", std::numeric_limits<float>::quiet_NaN());
  root.value("third", 1.0f / 3.0f);
  root.valueInt64("big", 1234567890123LL);
  root.array("mixed", Array{1, 2.5f, "text", Array{3, Array{}, -4}});
  root.append("more", Array{"a", "b"});
  ClassBody& cfg = root.addClass("CfgVehicles");
  cfg.external("All");
  cfg.remove("Gone");
  ClassBody& car = cfg.addClass("Car", "All");
  car.value("armor", 40);
  car.value("sound", "\\sound\\car.wss");
  car.array("soundEngine", Array{"\\x\\y.wss", 0.316228f, 1.0f});
  car.addClass("Turret").value("gun", "m2");
  ClassBody& second = root.addClass("CfgWeapons");
  second.value("count", 3);
  return file.encode();
}

// Root classes placed in reverse order, so that positions point backwards.
Bytes reversedBodies() {
  RapFile file;
  file.setReverseBodies(true);
  ClassBody& a = file.root().addClass("A");
  ClassBody& b = a.addClass("B", "A");
  b.addClass("C").value("deep", 1.5f);
  file.root().addClass("D").array("e", Array{});
  return file.encode();
}

// Large enough (about 5.5 MB) that both builds decode it on several threads:
// thousands of classes below the root classes, one of them nested 900
// levels deep (a worker's stack must hold the recursion), one leading back
// to its root class (which the walk refuses as a cycle), strings with line
// breaks.
Bytes largeConfig() {
  RapFile file;
  for (int r = 0; r < 4; ++r) {
    ClassBody& root = file.root().addClass("Cfg" + std::to_string(r));
    for (int u = 0; u < 9000; ++u) {
      ClassBody& unit = root.addClass("Unit" + std::to_string(u), u > 0 ? "Unit0" : "");
      unit.value("scope", u % 3);
      unit.value("speed", 0.37f * static_cast<float>(u));
      unit.value("model", "\\data\\unit" + std::to_string(u) + ".p3d");
      unit.value("text", std::string("line\nnext\r\nlast\r"));
      unit.array("hits", Array{1, 2.5f, "x", Array{3, 4.75f}});
      unit.addClass("Turret").value("gun", u);
    }
    if (r == 1) root.classEntry("BackToRoot", root);
    if (r == 2) {
      ClassBody* level = &root.addClass("Deep");
      for (int d = 0; d < 900; ++d) level = &level->addClass("L" + std::to_string(d));
      level->value("bottom", 1);
    }
  }
  return file.encode();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolvex_wine_fixtures DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = writeFile(dir + "/same/mixed.bin", mixedConfig()) &&
            writeFile(dir + "/same/reversed.bin", reversedBodies()) &&
            writeFile(dir + "/same/large.bin", largeConfig());

  // Names Windows would send to a device, a drive or an alternate stream,
  // or silently shorten; "Plain" is the control that must be created.
  const std::vector<std::string> refused = {"CON", "nul", "Aux.x", "com1", "LPT9", "prn .x",
                                            "a:b", "dot.", "blank "};
  RapFile names;
  std::string expected;
  for (const std::string& name : refused) {
    names.root().addClass(name).value("v", 1);
    expected += "Cannot create " + name + ".hpp\n";
  }
  names.root().addClass("Plain").value("v", 2);
  expected += "Plain.hpp\n";
  ok = ok && writeFile(dir + "/windows-names.bin", names.encode()) &&
       writeFile(dir + "/windows-names.expected", Bytes(expected.begin(), expected.end()));

  // Names that differ from the input's only in case are the input itself
  // on Windows: neither a root class file nor the main output may replace it.
  RapFile self;
  self.root().addClass("Self").value("v", 1);
  self.root().addClass("SELF").value("v", 2);
  self.root().addClass("Other").value("v", 3);
  std::string selfExpected = "Cannot create Self.hpp\nCannot create SELF.hpp\nOther.hpp\n";
  RapFile upper;
  upper.root().value("v", 1);
  ok = ok && writeFile(dir + "/self/Self.hpp", self.encode()) &&
       writeFile(dir + "/self/expected", Bytes(selfExpected.begin(), selfExpected.end())) &&
       writeFile(dir + "/upper/Data.CPP", upper.encode());

  // A PBO and a folder that both builds must unpack and decode into the
  // same trees; and a PBO of entry names only Windows refuses.
  kolvex::test::PboFile addon;
  addon.extension = kolvex::test::PboProperties{{"prefix", "x\\addon"}, {"product", "arma3"}};
  addon.add("config.bin", mixedConfig());
  addon.add("missions\\m1\\mission.sqm", reversedBodies());
  addon.add("data\\notes.txt", "line\r\nline\n");
  addon.add("packed.sqf", "xyz");
  addon.entries.back().packingMethod = 0x43707273;
  addon.add("..\\evil.txt", "x");
  kolvex::test::PboFile inner;
  inner.add("config.bin", reversedBodies());
  inner.add("readme.txt", "inner");
  kolvex::test::PboFile windowsOnly;
  std::string windowsExpected;
  for (const char* name : {"CON", "aux.txt", "sub\\nul", "dot.", "blank ", "a:b"}) {
    windowsOnly.add(name, "x");
    windowsExpected += std::string("Cannot create ") + name + "\n";
  }
  windowsOnly.add("ok.txt", "ok");
  std::error_code error;
  std::filesystem::create_directories(dir + "/archives/folder/a/b", error);
  std::filesystem::create_directories(dir + "/archives/folder/c", error);
  ok = ok && writeFile(dir + "/archives/addon.pbo", addon.encode()) &&
       writeFile(dir + "/archives/folder/a/b/config.bin", mixedConfig()) &&
       writeFile(dir + "/archives/folder/mission.sqm", reversedBodies()) &&
       writeFile(dir + "/archives/folder/c/inner.pbo", inner.encode()) &&
       writeFile(dir + "/archives/folder/c/notes.txt", Bytes{'n'}) &&
       writeFile(dir + "/archives/windows-names.pbo", windowsOnly.encode()) &&
       writeFile(dir + "/archives/windows-names.expected",
                 Bytes(windowsExpected.begin(), windowsExpected.end()));
  if (!ok) std::fprintf(stderr, "kolvex_wine_fixtures: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
