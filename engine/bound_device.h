// The parameter roads of a device whose whole state follows its bound values: a map, the whole set by
// index and a single value all land in the binding, and the device recomputes what they feed from all of
// them, so every road ends in the same state.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "engine/device.h"
#include "engine/param_binding.h"

namespace vq {

// `Base` is Device or one of its bases with a Tap of its own (MeteredDevice); its constructors are
// inherited. The device binds its row in its constructor and names what the values feed in
// apply_params.
template <class Base = Device>
struct BoundDevice : Base {
  ParamBinding bound;  // the row's values, as last applied

  // Reads every row (a missing name takes its fallback), then applies them. Audio thread; no
  // allocation.
  void set_params(const ParamMap& params) final {
    bound.read(params);
    apply_params();
  }
  // The same by catalog index, every row in catalog order. Audio thread; no allocation, no lookup by
  // name.
  bool set_values(std::span<const double> values) final {
    bound.assign(values);
    apply_params();
    return true;
  }
  // Applies one row exactly as set_params with that value would; false, and nothing changed, for an
  // index past the row, a declined row or while the device takes no single values. Audio thread; no
  // allocation.
  bool set_param(uint64_t index, double value) final {
    if (!takes_single_values() || !bound.set(index, value)) return false;
    apply_params();
    return true;
  }
  // Applies the rows `given` names by index, as set_params with a map holding exactly those rows would:
  // for a device that embeds this one and sets its values itself. Audio thread; no allocation.
  void set_rows(std::span<const std::pair<size_t, double>> given) {
    bound.read_rows(given);
    apply_params();
  }
  // Everything the bound values feed, recomputed from all of them. Audio thread; no allocation.
  virtual void apply_params() = 0;

 protected:
  using Base::Base;
  // False while single values must wait for a whole map (a device whose first map makes every smoother
  // jump to its target, which a single row must not be the one to trigger).
  virtual bool takes_single_values() const { return true; }
};

}  // namespace vq
