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
//   kolvex_bench_shapes groups MB PATH    about MB megabytes of units in
//                                         groups of 1,800 to 3,500 (1 to
//                                         2 MB each) below one root class
//   kolvex_bench_shapes mission MB PATH   an editor mission of about MB
//                                         megabytes: Mission > Entities
//                                         holding groups of eight units
//   kolvex_bench_shapes big MB PATH       about MB megabytes in classes of
//                                         8 MB below one root class
#include <cstdint>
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

// A unit of about 580 bytes of input: strings, numbers and arrays.
void unit(ClassBody& body, int i) {
  body.value("scope", 2);
  body.value("displayName", "Unit number " + std::to_string(i));
  body.value("model", "\\kolvex\\models\\units\\unit_" + std::to_string(i % 977) + ".p3d");
  body.value("armor", static_cast<float>(i % 300) + 0.25f);
  body.value("maxSpeed", static_cast<float>(i % 90) * 1.5f);
  body.array("hiddenSelections", {"camo", "camo1", "insignia"});
  body.array("hiddenSelectionsTextures",
             {"\\kolvex\\data\\camo_" + std::to_string(i % 31) + "_co.paa",
              "\\kolvex\\data\\camo1_" + std::to_string(i % 17) + "_co.paa", ""});
  body.array("weapons", {"Rifle_" + std::to_string(i % 13), "Pistol", "Throw", "Put"});
  body.array("magazines", {"Mag_30Rnd", "Mag_30Rnd", "Mag_30Rnd", "Grenade", "Grenade"});
  body.array("threat", {1.0f, 0.35f, 0.05f});
  body.value("cost", 100000 + i);
  body.value("icon", "iconMan");
  body.value("picture", "\\kolvex\\ui\\pictures\\unit_" + std::to_string(i % 53) + "_ca.paa");
  body.value("editorSubcategory", "EdSubcat_Personnel");
  body.value("author", "Kolvex bench");
  body.value("uniformClass", "Uniform_" + std::to_string(i % 41));
}

// Units below `root` in classes of `first` to `last` units each, until the
// file holds about `bytes` of them (a unit takes some 580 bytes).
void unitGroups(ClassBody& root, uint64_t bytes, int first, int last) {
  constexpr uint64_t kUnitBytes = 580;
  uint64_t units = bytes / kUnitBytes;
  int n = 0;
  for (int g = 0; static_cast<uint64_t>(n) < units; ++g) {
    ClassBody& group = root.addClass("Group" + std::to_string(g), g > 0 ? "Group0" : "");
    int size = first + (last > first ? g * 617 % (last - first + 1) : 0);
    for (int k = 0; k < size && static_cast<uint64_t>(n) < units; ++k, ++n) {
      unit(group.addClass("Unit" + std::to_string(n), k > 0 ? "Unit" + std::to_string(n - 1) : ""),
           n);
    }
  }
}

// One unit of an editor mission, as the editor saves it.
void missionUnit(ClassBody& item, int id) {
  item.value("dataType", "Object");
  ClassBody& position = item.addClass("PositionInfo");
  float x = 1000.0f + static_cast<float>(id % 7919) * 1.37f;
  float y = 2000.0f + static_cast<float>(id % 6007) * 2.11f;
  position.array("position", {x, 5.0013f + static_cast<float>(id % 11), y});
  position.array("angles", {0.0f, static_cast<float>(id % 628) / 100.0f, 0.0f});
  item.value("side", "West");
  item.value("flags", 7);
  ClassBody& attributes = item.addClass("Attributes");
  attributes.value("skill", 0.6f);
  attributes.value("name", "unit_" + std::to_string(id));
  attributes.value("init", "this setVariable [\"kolvex\", " + std::to_string(id) + "];");
  attributes.value("isPlayable", 1);
  attributes.value("description",
                   "Rifleman " + std::to_string(id % 8) + " of squad " + std::to_string(id / 9));
  attributes.value("health", 0.875f);
  attributes.value("rank", "SERGEANT");
  item.value("id", id);
  item.value("type", "B_Soldier_" + std::to_string(id % 9) + "_F");
  ClassBody& custom = item.addClass("CustomAttributes");
  static const char* const kProperties[3] = {"speaker", "pitch", "face"};
  for (int a = 0; a < 3; ++a) {
    ClassBody& attribute = custom.addClass("Attribute" + std::to_string(a));
    attribute.value("property", kProperties[a]);
    attribute.value("expression", std::string("_this set") + kProperties[a] + " _value;");
    ClassBody& data = attribute.addClass("Value").addClass("data");
    data.addClass("type").array("type", {a == 1 ? "SCALAR" : "STRING"});
    if (a == 1) {
      data.value("value", 0.95f + static_cast<float>(id % 10) / 100.0f);
    } else {
      data.value("value", (a == 0 ? "Male0" : "WhiteHead_") + std::to_string(id % 9) + "ENG");
    }
  }
  custom.value("nAttributes", 3);
}

// An editor mission of about `bytes`: nearly all of it the one body
// Mission > Entities, groups of eight units with their waypoints (some 7,500 bytes a group).
void mission(RapFile& file, uint64_t bytes) {
  ClassBody& editor = file.root().addClass("EditorData");
  editor.value("moveGridStep", 1.0f);
  editor.array("toggles", {1});
  ClassBody& addons = file.root().addClass("AddonsMetaData");
  addons.addClass("List").value("items", 1);
  ClassBody& top = file.root().addClass("Mission");
  top.addClass("Intel").value("timeOfChanges", 1800.0002f);
  ClassBody& entities = top.addClass("Entities");
  constexpr uint64_t kGroupBytes = 7500;
  int groups = static_cast<int>(bytes / kGroupBytes);
  int id = 0;
  for (int g = 0; g < groups; ++g) {
    ClassBody& group = entities.addClass("Item" + std::to_string(g));
    group.value("dataType", "Group");
    group.value("side", "West");
    ClassBody& members = group.addClass("Entities");
    for (int u = 0; u < 8; ++u) missionUnit(members.addClass("Item" + std::to_string(u)), id++);
    members.value("items", 8);
    group.addClass("Attributes");
    ClassBody& waypoints = group.addClass("Waypoints");
    for (int w = 0; w < 3; ++w) {
      ClassBody& waypoint = waypoints.addClass("Item" + std::to_string(w));
      waypoint.value("dataType", "Waypoint");
      ClassBody& at = waypoint.addClass("PositionInfo");
      at.array("position",
               {3000.25f + static_cast<float>(g % 997), 12.5f, 4000.75f + static_cast<float>(w)});
      waypoint.value("type", w == 2 ? "CYCLE" : "MOVE");
      ClassBody& effects = waypoint.addClass("Effects");
      effects.value("sound", "");
      effects.value("title", "Waypoint " + std::to_string(w) + " of group " + std::to_string(g));
      waypoint.value("completionRadius", 25.0f);
      waypoint.value("expCond", "true");
      waypoint.value("expActiv", "hint \"group " + std::to_string(g) + " reached its point\";");
      waypoint.value("id", id++);
    }
    waypoints.value("items", 3);
    group.value("id", id++);
  }
  entities.value("items", groups);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s back|held|huge|tiny|mixed|groups|mission|big NUMBER PATH\n",
                 argv[0]);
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
    for (int i = 0; i < number; ++i)
      fill(root.addClass("Unit" + std::to_string(i)), i % 2 == 0 ? 400 : 10);
  } else if (kind == "groups") {
    // These three are laid out as binarizers write them: each body
    // followed by the bodies below it.
    file.setDepthFirst(true);
    unitGroups(file.root().addClass("CfgVehicles"), static_cast<uint64_t>(number) << 20, 1800,
               3500);
  } else if (kind == "mission") {
    file.setDepthFirst(true);
    mission(file, static_cast<uint64_t>(number) << 20);
  } else if (kind == "big") {
    file.setDepthFirst(true);
    unitGroups(file.root().addClass("CfgBig"), static_cast<uint64_t>(number) << 20, 14500, 14500);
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
