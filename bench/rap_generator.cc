/*
 * Builds Rap binaries and the two dictionary texts in memory, from fixed word tables and a seeded
 * random sequence. Generator draws the choices from Random and appends the bytes through
 * ByteWriter to one growing vector, whose size doubles as the file offset of the next byte. Class
 * entries refer to their bodies by absolute offset, so a body is either written first and its
 * offset remembered, or a field is reserved and patched once the body's place is known. Entry
 * counts precede the entries, so the numbers are drawn before anything is written. The property
 * tables feed both the binaries and the type dictionary, which keeps lookups matching.
 */
#include "rap_generator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace kolvex::bench {

namespace {

// splitmix64: fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state only steps by a constant and the mixing works on a copy, so a seed of 0 is as good
  // as another. Each call moves the sequence on: an added or dropped draw changes the output from
  // there on.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// 0 <= result < n.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  /// lo <= result <= hi.
  int32_t between(int32_t lo, int32_t hi) {
    // Both ends are included, hence the + 1: between(-40, 20) has 61 outcomes, and below(61) gives
    // 0 to 60, which lo shifts to -40 to 20. hi must not be less than lo, and hi - lo + 1 must fit
    // an int32_t.
    return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1)));
  }
  // percent(30) holds for the draws 0 to 29 of 0 to 99; 0 never holds and 100 always does.
  bool percent(uint32_t p) { return below(100) < p; }
  template <typename T>
  const T& pick(std::span<const T> items) {
    // The span must not be empty, since below() divides by its size. The result refers to the
    // table itself, not to a copy.
    return items[below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

// The property names a type dictionary knows, with their symbolic values.
struct TypeSection {
  const char* name;
  // A view of one of the tables below, which have static storage, so the view stays valid for the
  // whole run.
  std::span<const std::pair<int32_t, const char*>> values;
};

constexpr std::pair<int32_t, const char*> kScope[] = {
    {0, "private"}, {1, "protected"}, {2, "public"}};
// The values have gaps (5 and 6 are absent), so a listed value has to be picked from the table and
// cannot be drawn from a range.
constexpr std::pair<int32_t, const char*> kSide[] = {{0, "EAST"}, {1, "WEST"},    {2, "GUER"},
                                                     {3, "CIV"},  {4, "UNKNOWN"}, {7, "LOGIC"}};
constexpr std::pair<int32_t, const char*> kType[] = {
    {0, "TypeSoft"}, {1, "TypeArmored"}, {2, "TypeAir"}, {4, "TypeStatic"}};
constexpr std::pair<int32_t, const char*> kDestrType[] = {
    {0, "DestructNo"},   {1, "DestructBuilding"}, {2, "DestructEngine"}, {3, "DestructTree"},
    {4, "DestructTent"}, {5, "DestructMan"},      {6, "DestructDefault"}};
constexpr std::pair<int32_t, const char*> kAccess[] = {
    {0, "ReadAndWrite"}, {1, "ReadAndCreate"}, {2, "ReadOnly"}, {3, "ReadOnlyVerified"}};
constexpr std::pair<int32_t, const char*> kAirLock[] = {
    {0, "AirLockNo"}, {1, "AirLockYes"}, {2, "AirLockBoth"}};
constexpr std::pair<int32_t, const char*> kUvSource[] = {
    {0, "UvNone"}, {1, "UvTex"}, {2, "UvTex1"}, {3, "UvWorldPos"}};
constexpr std::pair<int32_t, const char*> kVehicleKind[] = {
    {1, "KindCar"}, {2, "KindTank"}, {3, "KindHelicopter"}, {4, "KindPlane"}, {5, "KindShip"}};

// Read by the generators for names and values and by typeDictionaryText for its sections, so a row
// added here reaches both. Values must stay below 8: the generators draw 8 to 99 for integers
// meant to have no symbol.
constexpr TypeSection kTypeSections[] = {
    {"scope", kScope},       {"side", kSide},
    {"type", kType},         {"destrType", kDestrType},
    {"access", kAccess},     {"airLock", kAirLock},
    {"uvSource", kUvSource}, {"vehicleKind", kVehicleKind},
};

// Written as integers 0 or 1 in the binaries and listed under [_BOOLEANS_] in the type dictionary.
constexpr const char* kBooleans[] = {
    "hasDriver", "hasGunner", "hasCommander", "enableGPS",       "canFloat",
    "irLock",    "laserLock", "autocenter",   "forceHideDriver", "castDriverShadow"};

// Arrays whose element 1 is a volume written in decibels.
constexpr const char* kSoundArrays[] = {
    "soundEngine", "soundEnviron", "soundCrash", "soundLandCrash", "soundGetIn",
    "soundGetOut", "soundServo",   "soundHit",   "drySound",       "reloadMagazineSound"};

// None of these names is in kTypeSections or kBooleans, so a type dictionary lookup for them finds
// nothing.
constexpr const char* kIntNames[] = {"armor",       "cost",         "transportSoldier",
                                     "maxSpeed",    "fuelCapacity", "crewVulnerable",
                                     "count",       "hit",          "indirectHit",
                                     "weaponSlots", "priority",     "picturePriority",
                                     "maxHeight",   "minFireTime",  "threatLevel"};

constexpr const char* kFloatNames[] = {"mass",
                                       "camouflage",
                                       "audible",
                                       "sensitivity",
                                       "maxRange",
                                       "minRange",
                                       "initSpeed",
                                       "brakeDistance",
                                       "terrainCoef",
                                       "turnCoef",
                                       "reloadTime",
                                       "dispersion",
                                       "airFriction",
                                       "armorStructural",
                                       "fuelConsumptionRate",
                                       "aiDispersionCoefX",
                                       "aiDispersionCoefY",
                                       "timeToLive",
                                       "explosionTime",
                                       "coefGravity"};

constexpr const char* kStringNames[] = {
    "displayName", "model",   "picture",   "icon",         "simulation", "vehicleClass",
    "crew",        "faction", "nameSound", "textSingular", "expression", "condition",
    "statement",   "texture", "material",  "selection",    "source",     "hitpoint"};

constexpr const char* kDisplayWords[] = {"M1A1",  "Abrams", "HMMWV", "Desert", "Woodland",
                                         "Mk 19", "M2",     "Ural",  "(CDF)",  "Heavy",
                                         "Light", "Scout",  "Medic", "Ammo",   "Repair"};

constexpr const char* kPathWords[] = {"ca",     "wheeled", "tracked",  "air",   "weapons",
                                      "data",   "sounds",  "textures", "hmmwv", "m1a1",
                                      "engine", "ui",      "effects",  "ural",  "ah64"};

constexpr const char* kConstantNames[] = {"CfgNone", "SOLDIER_1", "LAND_VEHICLE", "WEST_SIDE",
                                          "DEFAULT", "AMMO_BOX",  "GRENADE_40MM"};

// Stored as strings although several read as numbers or formulas.
constexpr const char* kExpressions[] = {"2*(3+4)", "sin(30)*2", "acos(0.5)", "random 10",
                                        "0.5",     "100",       "1 2 3",     "-50",
                                        "0x10",    ".50",       "(1+2)/3",   "this"};

constexpr const char* kStringArrays[] = {
    "weapons",      "magazines", "hiddenSelections", "hiddenSelectionsTextures", "modes", "muzzles",
    "typicalCargo", "lodNames",  "animationList"};

constexpr const char* kFloatArrays[] = {"color",    "ambient",  "diffuse",  "forcedDiffuse",
                                        "emmisive", "specular", "position", "dir",
                                        "aside",    "up",       "pos",      "weaponSize"};

constexpr const char* kNestedArrays[] = {"armorComponents", "lights", "ballisticsTable",
                                         "textureList",     "wounds", "stages"};

constexpr const char* kCfgNames[] = {"CfgVehicles",  "CfgWeapons",        "CfgAmmo",
                                     "CfgMagazines", "CfgSounds",         "CfgMaterials",
                                     "CfgMarkers",   "CfgFactionClasses", "CfgVehicleClasses",
                                     "CfgCloudlets", "CfgLights",         "CfgWorlds"};

constexpr const char* kUnitStems[] = {"Car",   "Tank",   "Heli", "Plane", "Rifle", "Launcher",
                                      "Shell", "Bullet", "Mag",  "Sound", "Mat",   "Light"};

constexpr const char* kChildNames[] = {
    "Turrets",          "MainTurret",  "CommanderOptics", "ViewOptics",
    "HitPoints",        "HitEngine",   "HitHull",         "HitFuel",
    "AnimationSources", "Damage",      "Sounds",          "Engine",
    "Reflectors",       "Left",        "Right",           "Stage1",
    "Stage2",           "uvTransform", "ViewPilot",       "Library",
    "Single",           "FullAuto",    "Exhaust",         "EventHandlers",
    "UserActions"};

constexpr const char* kExternalBases[] = {"Car",        "Tank",      "Helicopter",
                                          "Plane",      "RifleCore", "Default",
                                          "BulletBase", "ShellBase", "CA_Magazine"};

template <typename T, size_t N>
std::span<const T> all(const T (&items)[N]) {
  // pick() cannot deduce its element type from a plain array; this makes the span and takes the
  // length from the array's type, so a table can grow without a count to keep in step.
  return std::span<const T>(items, N);
}

// Appends the Rap encodings to one growing buffer.
class ByteWriter {
 public:
  // Keeps a reference, so the vector must outlive the writer. Others may read its size meanwhile,
  // as generateConfig does.
  explicit ByteWriter(std::vector<uint8_t>* out) : out_(*out) {}
  size_t size() const { return out_.size(); }
  void u8(uint8_t v) { out_.push_back(v); }
  void u32(uint32_t v) {
    // Lowest byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float v) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000 and is written
    // as 00 00 80 3F.
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
  }
  void patchU32(size_t at, uint32_t v) {
    // Overwrites four bytes that are already in the buffer and does not extend it, so the field
    // must have been reserved with u32() first. `at` is an index, which stays right when the
    // vector reallocates.
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void str(std::string_view text) {
    // The zero byte ends the string, so the text must not hold one itself. An empty text takes one
    // byte.
    out_.insert(out_.end(), text.begin(), text.end());
    out_.push_back(0);
  }
  // One or two bytes: plain base 128, which the format's rule agrees with
  // up to 16383.
  void count(uint32_t v) {
    // The low seven bits go first, with the top bit set to say that a byte follows: 300 (0x12C)
    // becomes AC 02, and 16383 becomes FF 7F. Callers must keep v within kMaxCount.
    if (v < 0x80) {
      u8(static_cast<uint8_t>(v));
    } else {
      u8(static_cast<uint8_t>(0x80 | (v & 0x7F)));
      u8(static_cast<uint8_t>(v >> 7));
    }
  }

 private:
  std::vector<uint8_t>& out_;
};

// 2^14 - 1, the most that the two groups of seven bits in ByteWriter::count can hold.
constexpr uint32_t kMaxCount = 16383;

// Writes values, arrays and class bodies at the end of the buffer. The members are public because
// the generate functions below write headers, counts and offsets through the same writer, between
// calls to the methods here.
class Generator {
 public:
  Generator(std::vector<uint8_t>* out, uint64_t seed) : w_(out), random_(seed) {}

  // ----- values -----

  float niceFloat() {
    // Eight equally likely kinds, chosen so that the formatter meets short, long and exponent
    // texts alike.
    switch (random_.below(8)) {
      case 0:
        return static_cast<float>(random_.between(0, 100));  // integral: "20.0"
      case 1:
        return static_cast<float>(random_.between(0, 100000)) / 100.0f;  // 123.45
      case 2:
        return static_cast<float>(random_.between(1, 1000)) / 1000.0f;  // 0.001..1
      case 3:
        return -static_cast<float>(random_.between(1, 5000)) / 10.0f;
      case 4:
        return static_cast<float>(random_.between(1, 99)) * 1e-5f;  // exponent form
      case 5:
        // Whole thousands from 1000 to 5000000; the exponent form starts at a draw of 1000.
        return static_cast<float>(random_.between(1, 5000)) * 1000.0f;  // 1e+006 and up
      case 6: {
        // Any finite float between 1e-6 and 1e9.
        float f;
        // Random bits without the sign, drawn again until they fall in the range. The test is
        // written as a negated "inside", so a NaN, which fails both comparisons, is also drawn
        // again.
        do {
          uint32_t bits = static_cast<uint32_t>(random_.next()) & 0x7FFFFFFFu;
          std::memcpy(&f, &bits, sizeof f);
        } while (!(f > 1e-6f && f < 1e9f));
        return f;
      }
      default:
        return 0.5f * static_cast<float>(random_.between(0, 8));
    }
  }

  // A volume whose level is (mostly) a whole number of decibels.
  float volume() {
    if (random_.percent(25)) return niceFloat();
    // The amplitude of a level in decibels is 10^(dB / 20): -40 gives 0.01, -20 gives 0.1 and 20
    // gives 10. The divisor is a double, so that -6 becomes -0.3 and is not cut to 0.
    return static_cast<float>(std::pow(10.0, random_.between(-40, 20) / 20.0));
  }

  void path(char* buffer, size_t size, const char* extension) {
    int n = std::snprintf(buffer, size, "\\%s\\%s\\%s\\%s_%u.%s", random_.pick(all(kPathWords)),
                          random_.pick(all(kPathWords)), random_.pick(all(kPathWords)),
                          random_.pick(all(kPathWords)), random_.below(1000), extension);
    (void)n;
  }

  void stringDatum() {
    char text[160];
    switch (random_.below(10)) {
      case 0:
      case 1:
        std::snprintf(text, sizeof text, "%s %s %s", random_.pick(all(kDisplayWords)),
                      random_.pick(all(kDisplayWords)), random_.pick(all(kDisplayWords)));
        break;
      case 2:
        // The quotes go into the data as they are: strings end at a zero byte, so nothing in the
        // binary needs escaping.
        std::snprintf(text, sizeof text, "Say \"%s\" to the %s", random_.pick(all(kDisplayWords)),
                      random_.pick(all(kDisplayWords)));
        break;
      case 3:
      case 4:
        path(text, sizeof text, random_.percent(50) ? "p3d" : "paa");
        break;
      case 5:
        std::snprintf(text, sizeof text, "%s", random_.pick(all(kConstantNames)));
        break;
      case 6:
        std::snprintf(text, sizeof text, "%s", random_.pick(all(kExpressions)));
        break;
      case 7:
        std::snprintf(text, sizeof text, "#(argb,8,8,3)color(%d,%d,%d,1,CO)", random_.between(0, 1),
                      random_.between(0, 1), random_.between(0, 1));
        break;
      case 8:
        // Half of these are empty strings, stored as the terminator alone.
        std::snprintf(text, sizeof text, "%s", random_.percent(50) ? "ok" : "");
        break;
      default:
        std::snprintf(text, sizeof text, "_this call fnc_%s_%u", random_.pick(all(kPathWords)),
                      random_.below(100));
        break;
    }
    w_.str(text);
  }

  void valueEntry() {
    // An entry is the byte 1, a type byte (0 string, 1 float, 2 integer), the name and then the
    // datum. Names are drawn independently, so one class may hold the same property twice.
    w_.u8(1);
    // Of 20 draws, 3 give a property with a section, 2 a boolean, 3 another integer, 5 a float and
    // 7 a string.
    uint32_t kind = random_.below(20);
    if (kind < 3) {
      const TypeSection& section = random_.pick(all(kTypeSections));
      w_.u8(2);
      w_.str(section.name);
      // Mostly a value with a symbolic name, now and then one without.
      int32_t v = random_.percent(90) ? random_.pick(section.values).first : random_.between(8, 99);
      w_.u32(static_cast<uint32_t>(v));
    } else if (kind < 5) {
      w_.u8(2);
      w_.str(random_.pick(all(kBooleans)));
      w_.u32(random_.below(2));
    } else if (kind < 8) {
      w_.u8(2);
      w_.str(random_.pick(all(kIntNames)));
      int32_t v =
          random_.percent(80) ? random_.between(0, 1000) : random_.between(-100000, 9999999);
      // The cast keeps the two's complement bits of a negative number: -1 is written as FF FF FF
      // FF.
      w_.u32(static_cast<uint32_t>(v));
    } else if (kind < 13) {
      w_.u8(1);
      w_.str(random_.pick(all(kFloatNames)));
      w_.f32(niceFloat());
    } else {
      w_.u8(0);
      w_.str(random_.pick(all(kStringNames)));
      stringDatum();
    }
  }

  void arrayBody(int kind, int depth) {
    // Writes the element count and the elements, each behind its own type byte: 0 and 4 are
    // followed by a string, 1 by a float, 2 by an integer and 3 by another array body. The caller
    // writes what comes before the count, a name or the byte 3.
    switch (kind) {
      case 0: {  // floats: a colour, a position
        uint32_t n = 3 + random_.below(2);
        w_.count(n);
        for (uint32_t i = 0; i < n; ++i) {
          w_.u8(1);
          w_.f32(niceFloat());
        }
        break;
      }
      case 1: {  // strings
        // 0 to 9 strings, so empty arrays, a lone count byte of 0, occur too.
        uint32_t n = random_.below(10);
        w_.count(n);
        for (uint32_t i = 0; i < n; ++i) {
          w_.u8(random_.percent(90) ? 0 : 4);
          stringDatum();
        }
        break;
      }
      case 2: {  // a sound: file, volume, pitch, distance
        w_.count(4);
        w_.u8(0);
        char text[160];
        path(text, sizeof text, "wss");
        w_.str(text);
        w_.u8(1);
        w_.f32(volume());
        if (random_.percent(50)) {  // the pitch, a float or an integer
          w_.u8(1);
          w_.f32(1.0f);
        } else {
          w_.u8(2);
          w_.u32(1);
        }
        w_.u8(2);
        w_.u32(static_cast<uint32_t>(random_.between(10, 2000)));
        break;
      }
      case 3: {  // nested: {{"name", float, int}, ...}, sometimes a level deeper
        uint32_t n = 1 + random_.below(5);
        w_.count(n);
        for (uint32_t i = 0; i < n; ++i) {
          w_.u8(3);
          // The depth test is what ends the recursion. Entries start at depth 1, so the wrapped
          // form can occur at depths 1 and 2, and at depth 3 only the plain three-element form is
          // left.
          if (depth < 3 && random_.percent(25)) {
            // Two elements: the nested array and a float after it. This count and the one of the
            // plain form must match the elements written below them, as a reader finds the next
            // element only by counting.
            w_.count(2);
            w_.u8(3);
            arrayBody(3, depth + 1);
            w_.u8(1);
            w_.f32(niceFloat());
          } else {
            w_.count(3);
            w_.u8(0);
            stringDatum();
            w_.u8(1);
            w_.f32(volume());
            w_.u8(2);
            w_.u32(static_cast<uint32_t>(random_.between(-5, 500)));
          }
        }
        break;
      }
      default: {  // mixed integers, floats and strings
        uint32_t n = random_.below(8);
        w_.count(n);
        for (uint32_t i = 0; i < n; ++i) {
          switch (random_.below(3)) {
            case 0:
              w_.u8(2);
              w_.u32(static_cast<uint32_t>(random_.between(-10, 100000)));
              break;
            case 1:
              w_.u8(1);
              w_.f32(niceFloat());
              break;
            default:
              w_.u8(0);
              stringDatum();
              break;
          }
        }
        break;
      }
    }
  }

  void arrayEntry() {
    // Unlike a value entry, an array entry has no type byte between the 2 and the name.
    w_.u8(2);
    uint32_t kind = random_.below(10);
    if (kind < 2) {
      w_.str(random_.pick(all(kFloatArrays)));
      arrayBody(0, 1);
    } else if (kind < 4) {
      w_.str(random_.pick(all(kStringArrays)));
      arrayBody(1, 1);
    } else if (kind < 6) {
      w_.str(random_.pick(all(kSoundArrays)));
      // A sound array, or a set of them.
      if (random_.percent(70)) {
        arrayBody(2, 1);
      } else {
        // 2 to 4 complete sounds, each an element of type 3, so the volume sits one level deeper
        // than in a plain sound array.
        uint32_t n = 2 + random_.below(3);
        w_.count(n);
        for (uint32_t i = 0; i < n; ++i) {
          w_.u8(3);
          arrayBody(2, 2);
        }
      }
    } else if (kind < 8) {
      w_.str(random_.pick(all(kNestedArrays)));
      arrayBody(3, 1);
    } else {
      char name[32];
      std::snprintf(name, sizeof name, "list%u", random_.below(40));
      w_.str(name);
      arrayBody(4, 1);
    }
  }

  // ----- bodies -----

  // Writes a class body at the end of the buffer, then the bodies of its
  // classes after it. `depth` counts from the root (0).
  void body(int depth, int maxDepth, std::string_view base) {
    w_.str(base);
    // Depth 2 is a unit directly below a Cfg class and gets 12 to 51 values and arrays; deeper
    // classes get 3 to 14.
    uint32_t leaves = depth == 2 ? 12 + random_.below(40) : 3 + random_.below(12);
    uint32_t classes =
        depth < maxDepth ? (depth == 2 ? 2 + random_.below(4) : random_.below(4)) : 0;
    uint32_t externals = random_.percent(10) ? 1 : 0;
    // Covers all three sorts of entry, so the loop below must write exactly that many. With at
    // most 51 + 5 + 1 entries the count takes one byte.
    w_.count(leaves + classes + externals);

    struct Child {
      // Where the entry's offset field lies, filled in when the child's body is reached.
      size_t patchAt;
      std::string base;
    };
    // Room for more than the five classes a body can draw; raising that draw above eight needs a
    // larger array.
    Child children[8];
    uint32_t childCount = 0;
    // Classes go among the values, as in hand-written configs.
    uint32_t classAt = classes > 0 ? random_.below(leaves + 1) : 0;
    // Children take consecutive names from a random start, wrapping at the end of the table, so
    // siblings differ as long as there are fewer of them than names. From index 23 of 25, four
    // children are EventHandlers, UserActions, Turrets and MainTurret.
    uint32_t firstChild = random_.below(static_cast<uint32_t>(std::size(kChildNames)));
    // Runs one step past the last leaf so that the classes can also stand at the very end; the
    // break below keeps that step from writing a leaf too many.
    for (uint32_t i = 0; i <= leaves; ++i) {
      if (i == classAt) {
        for (uint32_t c = 0; c < classes; ++c) {
          const char* name = kChildNames[(firstChild + c) % std::size(kChildNames)];
          w_.u8(0);
          w_.str(name);
          children[childCount].patchAt = w_.size();
          // A child may inherit from the sibling just before it, which is already declared at that
          // point. The first child has none before it and gets no base.
          children[childCount].base =
              c > 0 && random_.percent(30)
                  ? kChildNames[(firstChild + c - 1) % std::size(kChildNames)]
                  : "";
          ++childCount;
          w_.u32(0);
        }
        // Written in the step that places the classes. Without classes classAt is 0, so the
        // external class still gets its place and the count stays right.
        if (externals > 0) {
          w_.u8(3);
          w_.str(random_.pick(all(kExternalBases)));
        }
      }
      if (i == leaves) break;
      if (random_.percent(70)) {
        valueEntry();
      } else {
        arrayEntry();
      }
    }
    for (uint32_t c = 0; c < childCount; ++c) {
      // The patch comes before the call because the body starts at the present end of the buffer;
      // afterwards the end would lie behind the child and all its descendants.
      w_.patchU32(children[c].patchAt, static_cast<uint32_t>(w_.size()));
      body(depth + 1, maxDepth, children[c].base);
    }
  }

  // One Cfg class: its units first, each followed by its nested bodies,
  // then the Cfg body itself, which points back to them. Returns the Cfg
  // body's offset.
  uint32_t cfgClass(uint64_t end) {
    std::vector<std::pair<std::string, uint32_t>> units;
    uint32_t externals = 1 + random_.below(4);
    char name[64];
    // Units are added until the buffer reaches `end`, at least one in any case, so the last may
    // run past it. The second limit keeps units plus externals countable: with 4 externals it
    // stops at 16379 units, a count of 16383.
    while ((w_.size() < end || units.empty()) && units.size() + externals < kMaxCount) {
      uint32_t offset = static_cast<uint32_t>(w_.size());
      std::string base;
      // The first units inherit from the external classes, in the order in which those are
      // declared below, so a declared base gets a unit if enough units are made.
      if (units.size() < externals) {
        base = kExternalBases[units.size() % std::size(kExternalBases)];
      } else if (random_.percent(60)) {
        // Only units already made can be drawn, so a base exists and inheritance has no cycle. The
        // list is not empty here, as there is at least one external and so at least one earlier
        // unit.
        base = units[random_.below(static_cast<uint32_t>(units.size()))].first;
      }
      // The depth limit of 3 to 6 is above 2, so a unit has nested classes, from one to four
      // levels of them.
      body(2, random_.between(3, 6), base);
      // The running index keeps the names within one Cfg class apart, as in Tank_data12.
      std::snprintf(name, sizeof name, "%s_%s%zu", random_.pick(all(kUnitStems)),
                    random_.pick(all(kPathWords)), units.size());
      units.emplace_back(name, offset);
    }
    // The units' offsets are known by now, so the entries below are written complete and need no
    // patching.
    uint32_t at = static_cast<uint32_t>(w_.size());
    w_.str("");
    w_.count(static_cast<uint32_t>(units.size()) + externals);
    for (uint32_t e = 0; e < externals; ++e) {
      w_.u8(3);
      w_.str(kExternalBases[e % std::size(kExternalBases)]);
    }
    for (const auto& [unitName, offset] : units) {
      w_.u8(0);
      w_.str(unitName);
      w_.u32(offset);
    }
    return at;
  }

  void enumTable() {
    static constexpr const char* kEnums[] = {
        "destructno",        "destructbuilding",  "destructengine",       "destructtree",
        "destructtent",      "destructman",       "destructdefault",      "stabilizedInAxesNone",
        "stabilizedInAxisX", "stabilizedInAxisY", "stabilizedInAxesBoth", "stabilizedInAxesXYZ"};
    // The number of entries, then name and value pairs numbered from 0 in table order.
    w_.u32(static_cast<uint32_t>(std::size(kEnums)));
    for (size_t i = 0; i < std::size(kEnums); ++i) {
      w_.str(kEnums[i]);
      w_.u32(static_cast<uint32_t>(i));
    }
  }

  ByteWriter w_;
  Random random_;
};

void header(ByteWriter& w) {
  const uint8_t kHeader[12] = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0};
  for (uint8_t b : kHeader) w.u8(b);
  // The field lies at offset 12 and the root body starts at 16. generateConfig patches it;
  // generateValueEntries writes no enum table and leaves it 0.
  w.u32(0);  // enumOffset, patched at the end
}

}  // namespace

std::vector<uint8_t> generateConfig(uint64_t targetBytes, uint64_t seed) {
  std::vector<uint8_t> out;
  // The extra megabyte leaves room for running past the target and for the enum table, so that a
  // large buffer is rarely copied; the output does not depend on it.
  out.reserve(targetBytes + (1 << 20));
  Generator g(&out, seed);
  header(g.w_);
  // About 4 MB per Cfg class keeps every entry count within two bytes.
  uint64_t cfgCount = targetBytes / (4u << 20) + 1;
  // 100 MB gives 25 + 1 = 26 Cfg classes; a target of 16 KB would give 1 and is raised to 8.
  if (cfgCount < 8) cfgCount = 8;
  g.w_.str("");
  // The two more entries are version and requiredAddons, written next.
  g.w_.count(static_cast<uint32_t>(cfgCount) + 2);
  g.w_.u8(1);
  g.w_.u8(2);
  g.w_.str("version");
  g.w_.u32(12);
  g.w_.u8(2);
  g.w_.str("requiredAddons");
  g.arrayBody(1, 1);
  std::vector<size_t> patches;
  char name[64];
  for (uint64_t c = 0; c < cfgCount; ++c) {
    g.w_.u8(0);
    if (c < std::size(kCfgNames)) {
      g.w_.str(kCfgNames[c]);
    } else {
      // Past the twelve known names the index is added to keep names unique: class 12 is
      // CfgVehicles_12.
      std::snprintf(name, sizeof name, "%s_%llu", kCfgNames[c % std::size(kCfgNames)],
                    static_cast<unsigned long long>(c));
      g.w_.str(name);
    }
    patches.push_back(g.w_.size());
    g.w_.u32(0);
  }
  uint64_t start = out.size();
  for (uint64_t c = 0; c < cfgCount; ++c) {
    // Ends are absolute positions on an even division, not sizes, so a class that runs over
    // shortens the next one instead of adding up. With a start of 1,000, a target of 81,000 and 8
    // classes they are 11,000, 21,000 and so on to 81,000.
    uint64_t end = start + (targetBytes - start) * (c + 1) / cfgCount;
    // cfgClass writes the units before its own body, so the offset is known only from its result
    // and not from the buffer's size before the call.
    g.w_.patchU32(patches[c], g.cfgClass(end));
  }
  // Offsets have 32 bits, so the whole output must stay below 4 GiB.
  g.w_.patchU32(12, static_cast<uint32_t>(out.size()));
  g.enumTable();
  return out;
}

std::vector<uint8_t> generateValueEntries(int32_t valueCount, uint64_t seed) {
  constexpr int32_t kPerClass = 1000;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(valueCount) * 24 + 4096);
  Generator g(&out, seed);
  // References to the generator's own members: niceFloat and stringDatum below then continue the
  // same random sequence and the same buffer.
  Random& random = g.random_;
  ByteWriter& w = g.w_;
  header(w);
  // Rounded up: 2,500 values need (2500 + 999) / 1000 = 3 classes. The count must stay within
  // kMaxCount.
  int32_t classCount = (valueCount + kPerClass - 1) / kPerClass;
  w.str("");
  w.count(static_cast<uint32_t>(classCount));
  std::vector<size_t> patches;
  char name[32];
  for (int32_t c = 0; c < classCount; ++c) {
    w.u8(0);
    std::snprintf(name, sizeof name, "Unit%d", c);
    w.str(name);
    patches.push_back(w.size());
    w.u32(0);
  }
  for (int32_t c = 0; c < classCount; ++c) {
    w.patchU32(patches[c], static_cast<uint32_t>(w.size()));
    // The last class takes what is left: of 2,500 values, classes 0 and 1 hold 1,000 each and
    // class 2 holds 500.
    int32_t n = std::min(kPerClass, valueCount - c * kPerClass);
    w.str("");
    w.count(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      w.u8(1);
      // Weighted towards lookups: 8 of 20 entries are integers with a section, against 3 of 20 in
      // valueEntry, and the other four kinds get 3 each.
      uint32_t kind = random.below(20);
      if (kind < 8) {  // an integer of a property with a section
        const TypeSection& section = random.pick(all(kTypeSections));
        w.u8(2);
        w.str(section.name);
        int32_t v = random.percent(90) ? random.pick(section.values).first : random.between(8, 99);
        w.u32(static_cast<uint32_t>(v));
      } else if (kind < 11) {  // a boolean
        w.u8(2);
        w.str(random.pick(all(kBooleans)));
        w.u32(random.below(2));
      } else if (kind < 14) {  // an integer no section knows
        w.u8(2);
        w.str(random.pick(all(kIntNames)));
        w.u32(static_cast<uint32_t>(random.between(-1000, 100000)));
      } else if (kind < 17) {
        w.u8(1);
        w.str(random.pick(all(kFloatNames)));
        w.f32(g.niceFloat());
      } else {
        w.u8(0);
        w.str(random.pick(all(kStringNames)));
        g.stringDatum();
      }
    }
  }
  return out;
}

// The real sections, [_BOOLEANS_] and [_SOUND_] are written whatever `sections` says; the argument
// only decides how much filler follows.
std::string typeDictionaryText(int sections) {
  std::string text;
  char line[128];
  for (const TypeSection& section : kTypeSections) {
    text.append("[").append(section.name).append("]\r\n");
    for (const auto& [value, symbol] : section.values) {
      std::snprintf(line, sizeof line, "%d=%s\r\n", value, symbol);
      text.append(line);
    }
    text.append("\r\n");
  }
  text.append("[_BOOLEANS_]\r\n");
  for (const char* name : kBooleans) text.append(name).append("=1\r\n");
  text.append("\r\n[_SOUND_]\r\n");
  for (const char* name : kSoundArrays) text.append(name).append("=1\r\n");
  text.append("\r\n");
  // The 2 stands for [_BOOLEANS_] and [_SOUND_]: 5,000 sections leave 5000 - 8 - 2 = 4,990 to
  // fill. With 10 or fewer the result is 0 or negative and the loop does not run.
  int filler = sections - static_cast<int>(std::size(kTypeSections)) - 2;
  for (int s = 0; s < filler; ++s) {
    // No generated property has such a name, so these sections only make the dictionary larger.
    std::snprintf(line, sizeof line, "[fillerProperty%04d]\r\n", s);
    text.append(line);
    for (int v = 0; v < 8; ++v) {
      std::snprintf(line, sizeof line, "%d=FILLER_%04d_%d\r\n", v, s, v);
      text.append(line);
    }
    text.append("\r\n");
  }
  return text;
}

// fillerKeys counts the extra keys of each of the three sections; 0 leaves just the real ones.
std::string commentDictionaryText(int fillerKeys) {
  std::string text;
  char line[160];
  // Appends to the section whose heading was written last, so it has to be called before the next
  // heading. `kind` keeps the keys of the sections apart, as in fillerclass0007.
  auto filler = [&](const char* kind) {
    for (int k = 0; k < fillerKeys; ++k) {
      std::snprintf(line, sizeof line, "filler%s%04d=A %s nobody asks about\r\n", kind, k, kind);
      text.append(line);
    }
  };
  text.append("[properties]\r\n");
  text.append("scope=Who may use the class: private, protected or public\r\n");
  text.append("side=The side the unit fights for\r\n");
  text.append("displayName=The name shown in the editor\r\n");
  text.append("model=Path of the 3D model\r\n");
  text.append("armor=Hit points of the whole vehicle\r\n");
  text.append("mass=Mass in kilograms\r\n");
  text.append("hasDriver=Whether the vehicle has a driver seat\r\n");
  text.append("maxSpeed=Top speed in km/h\r\n");
  filler("property");
  text.append("\r\n[classes]\r\n");
  text.append("CfgVehicles=Every vehicle, soldier and object\r\n");
  text.append("CfgWeapons=Weapons and items\r\n");
  text.append("Turrets=The vehicle's turrets\r\n");
  text.append("HitPoints=Parts that take damage separately\r\n");
  filler("class");
  text.append("\r\n[arrays]\r\n");
  text.append("soundEngine=Engine sound: file, volume, pitch, distance\r\n");
  text.append("weapons=Weapons the unit carries\r\n");
  text.append("magazines=Magazines the unit carries\r\n");
  text.append("hiddenSelections=Selections whose textures scripts may change\r\n");
  filler("array");
  return text;
}

}  // namespace kolvex::bench
