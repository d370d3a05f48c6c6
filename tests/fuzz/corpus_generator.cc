// Writes the decode fuzzer's seed corpus: small Rap files built with the
// test encoder, each behind the fuzzer's option byte, covering every entry,
// value and element code, the enum table, the dictionary names the fuzzer
// knows, and the broken forms the decoder must survive.
//
//   kolvex_fuzz_corpus_generator tests/fuzz/corpus
#include <limits>
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "tools/rap_encoder.h"

namespace {

using kolvex::test::Array;
using kolvex::test::Bytes;
using kolvex::test::ClassBody;
using kolvex::test::Int64;
using kolvex::test::RapFile;
using kolvex::test::RawElement;
using kolvex::test::Text;

using kolvex::test::Seed;

RapFile vehicle() {
  RapFile file;
  file.root().value("version", 2);
  ClassBody& vehicle = file.root().addClass("Vehicle");
  vehicle.value("speed", 10);
  vehicle.value("type", 1);
  vehicle.value("enabled", 1);
  vehicle.addClass("Turret", "Base");
  vehicle.external("Other");
  file.root().external("Base");
  return file;
}

Bytes raw(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

Bytes withHeader(const Bytes& body, uint32_t enumOffset = 0) {
  Bytes out = kolvex::test::armaHeader(enumOffset);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<Seed> seeds() {
  std::vector<Seed> s;
  s.push_back({"vehicle", 0, vehicle().encode()});
  s.push_back({"vehicle-separate", 1, vehicle().encode()});
  s.push_back({"vehicle-nocomments", 2, vehicle().encode()});
  {
    RapFile f;
    f.root().value("s", "plain text");
    f.root().value("q", "say \"hi\"");
    f.root().value("bare", "CONSTANT_NAME");
    f.root().value("expr", "1 + 2 * 3");
    f.root().valueText("text", "written as code 4");
    f.root().value("f", 0.5f);
    f.root().value("big", 1234567.0f);
    f.root().value("inf", std::numeric_limits<float>::infinity());
    f.root().value("nan", std::numeric_limits<float>::quiet_NaN());
    f.root().value("neg", -7);
    f.root().valueInt64("wide", -1234567890123LL);
    s.push_back({"values", 0, f.encode()});
  }
  {
    RapFile f;
    f.root().array("hits", {1, 2});
    f.root().array("sound", {"engine.wss", 10.0f, 1.0f});
    f.root().array("mixed", {1, 2.5f, "text", Text{"t4"}, Int64{1LL << 40}, Array{3, Array{4}}});
    f.root().array("empty", {});
    f.root().append("hits", {3});
    f.root().remove("Old");
    s.push_back({"arrays", 0, f.encode()});
  }
  {
    RapFile f;
    f.addEnum("first", 1);
    f.addEnum("second", -2);
    f.addEnum("", 3);
    f.root().value("type", 2);
    f.root().value("simulation", 3);
    f.root().value("hidden", 0);
    s.push_back({"enums-and-types", 0, f.encode()});
  }
  {
    RapFile f;
    ClassBody& base = f.root().addClass("Base");
    base.value("speed", 1);
    ClassBody& car = f.root().addClass("Car", "Base");
    car.classEntry("Shared", base);
    car.classEntry("Again", base);
    f.setReverseBodies(true);
    s.push_back({"shared-reversed", 1, f.encode()});
  }
  {
    RapFile f;
    ClassBody* level = &f.root();
    for (int i = 0; i < 12; ++i) level = &level->addClass("n" + std::to_string(i));
    level->value("deep", 1);
    s.push_back({"nested-classes", 0, f.encode()});
  }
  {
    // An array nested 30 levels deep.
    Bytes body{0x00, 0x01, 0x02, 'a', 0x00};
    for (int i = 0; i < 30; ++i) body.insert(body.end(), {0x01, 0x03});
    body.push_back(0x00);
    s.push_back({"nested-arrays", 0, withHeader(body)});
  }
  // Broken files.
  s.push_back({"empty", 0, {}});
  s.push_back({"three-bytes", 0, raw({0x00, 'r', 'a'})});
  s.push_back({"header-only", 0, kolvex::test::armaHeader()});
  s.push_back({"ofp", 0, raw({0x00, 'r', 'a', 'P', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
  s.push_back({"unknown-variant", 0, raw({0x00, 'r', 'a', 'P', 1, 0, 0, 0, 8, 0, 0, 0})});
  s.push_back({"not-rap", 0, raw({'c', 'l', 'a', 's', 's', ' ', 'A', ' ', '{', '}', ';'})});
  {
    // Unknown value, element and entry codes.
    Bytes body{0x00, 0x04, 0x01, 0x07, 'v', 0x00, 0x02, 'a', 0x00, 0x03, 0x02, 1,   0,
               0,    0,    0x09, 0x02, 2,   0,    0,    0,   0x09, 0x03, 'x',  0x00};
    s.push_back({"unknown-codes", 0, withHeader(body)});
  }
  {
    // A body that points to itself, and one outside the file.
    Bytes body{0x00, 0x02, 0x00, 'A', 0x00, 16, 0, 0, 0, 0x00, 'B', 0x00, 0xFF, 0xFF, 0, 0};
    s.push_back({"cycle-and-outside", 0, withHeader(body)});
  }
  {
    // Counts far beyond the data: entries, elements, constants.
    Bytes body{0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x03, 'E', 0x00};
    s.push_back({"entry-count-huge", 0, withHeader(body)});
    Bytes array{0x00, 0x01, 0x02, 'a', 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x05, 0, 0, 0};
    s.push_back({"element-count-huge", 0, withHeader(array)});
    Bytes enums{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'k', 0x00, 1, 0, 0, 0};
    s.push_back({"enum-count-huge", 0, withHeader(enums, 18)});
  }
  {
    // Strings cut by 0xFF and by the end of input; a 4-byte value cut short.
    Bytes body{0x00, 0x03, 0x03, 'a',  0xFF, 'b',  0x00, 0x01, 0x00, 'n',
               0x00, 'x',  'y',  0xFF, 0x01, 0x01, 'f',  0x00, 0x00, 0x00};
    s.push_back({"cut-fields", 0, withHeader(body)});
  }
  {
    // Root class names that must not leave the current directory.
    RapFile f;
    f.root().addClass("../up").value("x", 1);
    f.root().addClass("/abs").value("y", 2);
    f.root().addClass("..").value("z", 3);
    f.root().addClass("fuzz").value("w", 4);
    s.push_back({"hostile-names", 1, f.encode()});
  }
  {
    // Two shared levels: the text doubles at each.
    RapFile f;
    ClassBody* level = &kolvex::test::addDoublingChain(f.root().addClass("top"), 6);
    level->value("leaf", 1);
    s.push_back({"doubling", 0, f.encode()});
  }
  {
    // Groups of units laid out as binarizers write them, decoded with a
    // window of the input's size (flag 16): jobs wait for room in it.
    RapFile f;
    f.setDepthFirst(true);
    ClassBody& cfg = f.root().addClass("CfgVehicles");
    for (int g = 0; g < 4; ++g) {
      ClassBody& group = cfg.addClass("Group" + std::to_string(g));
      for (int u = 0; u < 6; ++u) {
        ClassBody& unit = group.addClass("Unit" + std::to_string(u), u > 0 ? "Unit0" : "");
        unit.value("speed", u);
        unit.value("type", "tank");
        unit.array("hits", {1.5f, 2, "x"});
      }
    }
    s.push_back({"groups-window", 16, f.encode()});
  }
  {
    // An editor mission: nearly all of it one body two levels down; the
    // walk waits for workers (flag 4) in a window of the input's size.
    RapFile f;
    f.setDepthFirst(true);
    f.root().addClass("EditorData").value("moveGridStep", 1.0f);
    ClassBody& entities = f.root().addClass("Mission").addClass("Entities");
    for (int g = 0; g < 3; ++g) {
      ClassBody& members = entities.addClass("Item" + std::to_string(g)).addClass("Entities");
      for (int u = 0; u < 8; ++u) {
        ClassBody& item = members.addClass("Item" + std::to_string(u));
        item.addClass("PositionInfo").array("position", {1.0f, 2.0f, static_cast<float>(u)});
        item.addClass("CustomAttributes").addClass("Attribute0").addClass("Value").value("v", u);
      }
      members.value("items", 8);
    }
    s.push_back({"mission-window", 16 | 4, f.encode()});
    // The same split into jobs at every depth (flag 32), and a cycle back
    // to a body open two levels up.
    entities.classEntry("Loop", entities);
    s.push_back({"mission-split", 32, f.encode()});
  }
  {
    // Units below groups below a root class, the groups split into jobs
    // (flag 64: bodies of more than 256 bytes), the walk waiting (flag 4).
    RapFile f;
    f.setDepthFirst(true);
    ClassBody& cfg = f.root().addClass("CfgGroups");
    for (int g = 0; g < 3; ++g) {
      ClassBody& group = cfg.addClass("Group" + std::to_string(g));
      for (int u = 0; u < 5; ++u) {
        ClassBody& unit = group.addClass("Unit" + std::to_string(u));
        unit.value("rank", "SERGEANT");
        unit.addClass("Turret").value("gunner", u);
      }
    }
    s.push_back({"groups-split", 64 | 4, f.encode()});
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  return kolvex::test::writeSeedFiles(argc, argv, seeds(), ".rap");
}
