// The kit-bus mappings over the catalog rows of kind "kottel".
#include "engine/kottel/kottel_bus.h"

#include <algorithm>
#include <cmath>

#include "engine/catalog.h"
#include "engine/kottel/kit_build.h"

namespace vq {

namespace {

// `row` indexes the catalog's parameter list directly and is not checked, so the catalog order has
// to match KitBusRow.
const ParamSpec& bus_row(size_t row) { return builtin_spec("kottel")->params[row]; }

// Clamping that keeps a NaN a NaN.
double limit(double v, const ParamSpec& spec) {
  return std::isnan(v) ? v : std::clamp(v, spec.min, spec.max);
}

// The stored value moved by the mix's value of the row.
double heard(double v, double mix, const ParamSpec& spec) { return limit(v + mix - spec.def, spec); }

}  // namespace

double kit_bus_value(const ResolvedKit& kit, const ParamMap& stored, size_t row) {
  const ParamSpec& spec = bus_row(row);
  const auto it = stored.find(spec.name);
  const double v = it != stored.end() ? it->second : spec.def;
  if (!kit.raw) {
    if (const auto m = kit.bus.find(spec.name); m != kit.bus.end()) return heard(v, m->second, spec);
  }
  return v;
}

KitBusMix kit_bus_mix(const ResolvedKit& kit) {
  KitBusMix mix;
  // A raw kit returns with every `set` flag false, so kit_bus_heard hands its stored values back
  // untouched.
  if (kit.raw) return mix;
  for (size_t row = 0; row < kKitBusRows; ++row) {
    if (const auto m = kit.bus.find(bus_row(row).name); m != kit.bus.end()) {
      mix.value[row] = m->second;
      mix.set[row] = true;
    }
  }
  return mix;
}

double kit_bus_heard(const KitBusMix& mix, size_t row, double stored) {
  return mix.set[row] ? heard(stored, mix.value[row], bus_row(row)) : stored;
}

// The inverse of kit_bus_value. With a row default of 0 and a mix value of 3, a wanted 5 is stored
// as 2, and 2 + 3 - 0 is heard as 5 again. Where the limit cuts the stored value, the value heard
// differs from the one wanted.
double kit_bus_stored_value(const ResolvedKit& kit, size_t row, double wanted) {
  const ParamSpec& spec = bus_row(row);
  double x = wanted;
  if (!kit.raw) {
    if (const auto m = kit.bus.find(spec.name); m != kit.bus.end()) x = wanted - (m->second - spec.def);
  }
  return limit(x, spec);
}

}  // namespace vq
