// Generators of large Rap files and dictionaries for the benchmarks.
//
// The files look like the configs of a large mod: a root body of Cfg
// classes, each holding thousands of units (vehicles, weapons, sound sets,
// materials) whose classes nest 3 to 6 deep below the root, inherit from
// their siblings, and hold values of every kind, arrays with nested arrays,
// sound arrays, strings with quotes and paths; and an enum table. The bytes
// are written straight into one buffer, so a 500 MB file costs 500 MB.
#ifndef KOLVEX_BENCH_RAP_GENERATOR_H_
#define KOLVEX_BENCH_RAP_GENERATOR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kolvex::bench {

/// A realistic Rap file of about `targetBytes` bytes (a few KB more), the
/// same bytes for the same arguments.
std::vector<uint8_t> generateConfig(uint64_t targetBytes, uint64_t seed = 1);

/// A Rap file of `valueCount` value entries in classes of 1,000 entries:
/// integers of the properties the dictionaries list (symbolic names and
/// booleans), other integers, floats and strings.
std::vector<uint8_t> generateValueEntries(int32_t valueCount, uint64_t seed = 2);

/// A type dictionary (rapTypes.txt) with `sections` sections: the ones
/// that the generated files use ("scope", "side", ..., "_BOOLEANS_",
/// "_SOUND_"), then filler sections up to the count. At least 10.
std::string typeDictionaryText(int sections);

/// A comment dictionary (rapComments.txt) with comments for properties,
/// classes and arrays of the generated files, plus `fillerKeys` keys per
/// section that they never ask for.
std::string commentDictionaryText(int fillerKeys);

}  // namespace kolvex::bench

#endif  // KOLVEX_BENCH_RAP_GENERATOR_H_
