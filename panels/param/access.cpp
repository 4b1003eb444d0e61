// Parameter access for panels.
#include "panels/param/access.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/param_taper.h"

namespace vq {

std::atomic<uint64_t>& drag_counter() {
  static std::atomic<uint64_t> counter{1};
  return counter;
}

// fetch_add hands back the value before the add, so the first caller gets 1 and no two callers
// share a number; relaxed order is enough because only the number itself has to be distinct.
uint64_t next_drag_number() { return drag_counter().fetch_add(1, std::memory_order_relaxed); }

std::string drag_tag_text(uint64_t n) { return "ui-" + std::to_string(n); }

const ParamSpec* catalog_param(std::string_view device_kind, std::string_view name) {
  const DeviceSpec* spec = builtin_spec(device_kind);
  if (!spec) return nullptr;
  // The result points into the builtin spec's own list, so callers borrow it and must not free it.
  for (const auto& p : spec->params)
    if (p.name == name) return &p;
  return nullptr;
}

const ParamSpec* catalog_param(const ParamStore& store, std::string_view name) {
  return catalog_param(store.row_id(), name);
}

double param_value(const ParamStore& store, std::string_view name) {
  if (const auto i = store.param_index(name)) return store.live_value(*i);
  if (const ParamSpec* p = catalog_param(store, name)) return p->def;
  return 0.0;
}

void set_param_values(PanelContext& ctx, std::span<const ParamWrite> pairs, DragTag drag_tag) {
  const ParamStore& store = ctx.store;
  const bool any = std::any_of(pairs.begin(), pairs.end(),
                               [&](const ParamWrite& w) { return store.param_index(w.first).has_value(); });
  if (!any) return;  // nothing pushed, the changed mark stays as it was
  // Only the presence of the tag counts here, not its text.
  ctx.store.write_values(pairs, !drag_tag.has_value());
}

void set_param_value(PanelContext& ctx, std::string_view name, double value, DragTag drag_tag) {
  // The pair holds its own copy of the name and lives on this stack frame, so the one-element span
  // is good only until the call returns.
  const ParamWrite w{std::string(name), value};
  set_param_values(ctx, std::span<const ParamWrite>(&w, 1), std::move(drag_tag));
}

void begin_gesture(PanelContext& ctx, std::string_view name) { ctx.store.begin_gesture(name); }

void end_gesture(PanelContext& ctx, std::string_view name) { ctx.store.end_gesture(name); }

void apply_json_params(PanelContext& ctx, Json value, DragTag drag_tag) {
  if (!value.is_object()) return;
  std::vector<ParamWrite> pairs;
  pairs.reserve(4);
  for (auto it = value.begin(); it != value.end(); ++it) {  // Json keeps keys in byte order
    // Fields that are not numbers are passed over, so an object with a number and a string writes
    // the number alone.
    if (!it.value().is_number()) continue;
    pairs.emplace_back(it.key(), it.value().get<double>());
  }
  if (pairs.empty()) return;
  set_param_values(ctx, pairs, std::move(drag_tag));
}

double param_normalize(const ParamSpec& spec, double value) {
  // Written as a negation so that a NaN bound, for which the comparison is false, stops the
  // program here too instead of reaching the taper.
  if (!(spec.min <= spec.max)) {
    std::fprintf(stderr, "velquor: parameter %.*s has minimum %g above maximum %g\n",
                 static_cast<int>(spec.name.size()), spec.name.data(), spec.min, spec.max);
    std::abort();
  }
  return param_taper_position(spec, value);
}

double param_denormalize(const ParamSpec& spec, double position) { return param_taper_value(spec, position); }

}  // namespace vq
