// The kit-bus mappings over the catalog rows of kind "kottel".
#include "engine/kottel/kottel_bus.h"

#include <algorithm>
#include <cmath>

#include "engine/catalog.h"
#include "engine/kottel/kit_build.h"

namespace vq {

namespace {

const ParamSpec& bus_row(size_t row) { return builtin_spec("kottel")->params[row]; }

// Clamping that keeps a NaN a NaN.
double limit(double v, const ParamSpec& spec) {
  return std::isnan(v) ? v : std::clamp(v, spec.min, spec.max);
}

}  // namespace

double kit_bus_value(const ResolvedKit& kit, const ParamMap& stored, size_t row) {
  const ParamSpec& spec = bus_row(row);
  const auto it = stored.find(spec.name);
  const double v = it != stored.end() ? it->second : spec.def;
  if (!kit.raw) {
    if (const auto m = kit.bus.find(spec.name); m != kit.bus.end())
      return limit(v + m->second - spec.def, spec);
  }
  return v;
}

double kit_bus_stored_value(const ResolvedKit& kit, size_t row, double wanted) {
  const ParamSpec& spec = bus_row(row);
  double x = wanted;
  if (!kit.raw) {
    if (const auto m = kit.bus.find(spec.name); m != kit.bus.end()) x = wanted - (m->second - spec.def);
  }
  return limit(x, spec);
}

}  // namespace vq
