/*
 * Builds one vehicle config in memory as a tree of class bodies under a RapFile's root and returns
 * it by value. Enum constants go in first, then CfgPatches, then CfgVehicles; addClass hands back
 * a reference to the new body, which the following lines fill. A body is finished before its next
 * sibling is opened, so no reference is used after a later class joins the same parent. The choice
 * between int, float and string arguments is part of the config, not a matter of style.
 */
#include "golden/vehicle_example.h"

#include <cstdint>
#include <cstring>

namespace kolvex::golden {

using test::Array;
using test::ClassBody;
using test::RapFile;

namespace {

// The float nearest 10^(-10/20): a sound level of -10 dB as the game's
// converter stores it (bits 3EA1E89B).
float minusTenDecibels() {
  // Exponent field 125 and mantissa field 0x21E89B make 1.264911 * 2^-2, about 0.316228, which is
  // 10^(-0.5).
  uint32_t bits = 0x3EA1E89B;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// The config this file encodes, as a modder would write it:
//
//   enum { destructengine = 2, destructdefault = 6, destructwreck = 7,
//          destructtree = 3, stabilizedinaxesboth = 3 };
//   class CfgPatches {
//     class Kolvex_Runner {
//       units[] = {"Kolvex_Runner_F", "Kolvex_Runner_HMG_F"};
//       weapons[] = {};
//       requiredVersion = 1.62;
//       requiredAddons[] = {"A3_Soft_F"};
//       author = "Kolvex team";
//     };
//   };
//   class CfgVehicles {
//     class Car;
//     class Car_F : Car { class Turrets; class HitPoints; };
//     class Kolvex_Runner_F : Car_F { ...values, sounds, turret... };
//     class Kolvex_Runner_HMG_F : Kolvex_Runner_F { ... };
//   };
RapFile vehicleExample() {
  RapFile file;
  // The names here are all lowercase, while the strings further down spell DestructWreck and
  // StabilizedInAxesBoth in mixed case.
  file.addEnum("destructengine", 2);
  file.addEnum("destructdefault", 6);
  file.addEnum("destructwreck", 7);
  file.addEnum("destructtree", 3);
  // Shares the value 3 with destructtree, so a value alone does not identify a constant.
  file.addEnum("stabilizedinaxesboth", 3);

  ClassBody& patches = file.root().addClass("CfgPatches");
  ClassBody& patch = patches.addClass("Kolvex_Runner");
  // These two names repeat the classes added to CfgVehicles below; a rename has to touch both
  // places.
  patch.array("units", Array{"Kolvex_Runner_F", "Kolvex_Runner_HMG_F"});
  patch.array("weapons", Array{});
  patch.value("requiredVersion", 1.62f);
  patch.array("requiredAddons", Array{"A3_Soft_F"});
  patch.value("author", "Kolvex team");

  ClassBody& vehicles = file.root().addClass("CfgVehicles");
  vehicles.external("Car");
  ClassBody& carF = vehicles.addClass("Car_F", "Car");
  // Declared without a body so that the Turrets class of Kolvex_Runner_F has an inherited class of
  // the same name to derive from.
  carF.external("Turrets");
  carF.external("HitPoints");

  ClassBody& runner = vehicles.addClass("Kolvex_Runner_F", "Car_F");
  runner.value("scope", 2);
  runner.value("side", 1);
  runner.value("displayName", "Runner \"Desert\" 4x4");
  runner.value("model", "\\kolvex\\runner\\runner.p3d");
  runner.value("picture", "\\kolvex\\runner\\data\\ui\\picture_ca.paa");
  runner.value("hasDriver", 1);
  runner.value("hasGunner", 0);
  runner.value("crew", "B_Soldier_F");
  runner.value("maxSpeed", 140);
  runner.value("fuelCapacity", 45.5f);
  runner.value("armor", 32);
  runner.value("brakeIdleSpeed", 1.78f);
  // By the rules of referenceFloatText this reads "2.5e-005" and the next value "1.8e+006.0":
  // exponents below -4 or from 6 up take the exponent form, and an integral value within int32
  // gains ".0".
  runner.value("turnCoef", 2.5e-05f);
  runner.value("mass", 1.8e+06f);
  runner.value("destrType", "DestructWreck");
  runner.value("accuracy", -1);
  runner.value("transportSoldier", 3);
  // A string, not the number 1.5: the expression is kept as text.
  runner.value("engineShiftY", "2*(0.5+0.25)");
  runner.array("soundEngine", Array{"kolvex\\runner\\sounds\\engine.wss", minusTenDecibels(), 1});
  // 1.0f and 1 are equal as numbers but differ in type, so neither may be rewritten as the other.
  runner.array("soundGetIn", Array{"kolvex\\runner\\sounds\\door_open.wss", 1.0f, 1, 40});
  runner.array("threat", Array{0.8f, 0.6f, 0.3f});
  runner.array("hiddenSelections", Array{"camo1", "camo2"});
  runner.array("hiddenSelectionsTextures", Array{"\\kolvex\\runner\\data\\body_co.paa",
                                                 "\\kolvex\\runner\\data\\interior_co.paa"});
  runner.array("wheelPositions", Array{Array{-0.8f, 0.0f, 1.4f}, Array{0.8f, 0.0f, 1.4f},
                                       Array{-0.8f, 0.0f, -1.3f}, Array{0.8f, 0.0f, -1.3f}});

  ClassBody& turrets = runner.addClass("Turrets", "Turrets");
  ClassBody& mainTurret = turrets.addClass("MainTurret", "NewTurret");
  mainTurret.value("gunnerName", "Gunner");
  mainTurret.value("minElev", -10);
  mainTurret.value("maxElev", 45.0f);
  mainTurret.value("initTurn", 0.0f);
  mainTurret.array("weapons", Array{});
  mainTurret.array("magazines", Array{});
  mainTurret.value("stabilizedInAxes", "StabilizedInAxesBoth");
  mainTurret.value("hasGunner", 1);

  ClassBody& damage = runner.addClass("Damage");
  damage.array("tex", Array{});
  damage.array("mat",
               Array{"kolvex\\runner\\data\\body.rvmat", "kolvex\\runner\\data\\body_damage.rvmat",
                     "kolvex\\runner\\data\\body_destruct.rvmat"});

  ClassBody& animations = runner.addClass("AnimationSources");
  ClassBody& door = animations.addClass("Door_L");
  door.value("source", "user");
  door.value("animPeriod", 0.8f);
  door.value("initPhase", 0);

  ClassBody& events = runner.addClass("EventHandlers");
  events.value("init", "(_this select 0) setVariable [\"kolvex_ready\", true];");

  ClassBody& armed = vehicles.addClass("Kolvex_Runner_HMG_F", "Kolvex_Runner_F");
  armed.value("scope", 2);
  armed.value("side", 0);
  armed.value("displayName", "Runner HMG");
  armed.value("hasGunner", 1);
  armed.value("maxSpeed", 125);
  ClassBody& armedTurrets = armed.addClass("Turrets", "Turrets");
  ClassBody& armedMain = armedTurrets.addClass("MainTurret", "MainTurret");
  // Adds to the weapons of the base MainTurret, an empty array in Kolvex_Runner_F, instead of
  // replacing them.
  armedMain.append("weapons", Array{"HMG_127"});
  armedMain.append("magazines", Array{"200Rnd_127x99_mag", "200Rnd_127x99_mag"});
  // Damage is defined by the base class Kolvex_Runner_F; the armed class adds none of its own.
  armed.remove("Damage");
  return file;
}

}  // namespace kolvex::golden
