// The bundled example, examples/vehicle.bin: a small but realistic vehicle
// config, written here as the readable source from which the Rap file is
// encoded. The example test checks that the checked-in file equals a fresh
// encode (KOLVEX_UPDATE_GOLDEN=1 rewrites it).
#ifndef KOLVEX_TESTS_GOLDEN_VEHICLE_EXAMPLE_H_
#define KOLVEX_TESTS_GOLDEN_VEHICLE_EXAMPLE_H_

#include "tools/rap_encoder.h"

namespace kolvex::golden {

/// The example config: CfgPatches, a vehicle class tree with inheritance
/// and a turret, values of every kind, nested arrays, sound arrays, quoted
/// strings and an enum table.
test::RapFile vehicleExample();

}  // namespace kolvex::golden

#endif  // KOLVEX_TESTS_GOLDEN_VEHICLE_EXAMPLE_H_
