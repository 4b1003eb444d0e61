// The parameter reader's policies and a device's bound values.
#include "engine/param_binding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vq {

// Filters raw parameter values through a row's policy and keeps the results in parallel arrays,
// one entry per row. The constructors start every row at its default; later reads from a map, by
// index or one at a time replace the values in both double and single precision. Fallbacks,
// policies and declined flags are consulted at the moment of a read or set, so they must be in
// place before the one they should affect. A name or table that does not match the built-in
// catalog prints to stderr and aborts.
double param_apply_policy(const ParamSpec& row, double value, ParamPolicy policy) {
  switch (policy) {
    case ParamPolicy::AsGiven:
      return value;
    case ParamPolicy::FiniteOrDefault:
      return std::isfinite(value) ? value : row.def;
    case ParamPolicy::ClampedOrDefault:
      // The NaN test comes first because std::clamp would hand a NaN back unchanged; infinities
      // need no test, as they clamp to an end of the range.
      return std::isnan(value) ? row.def : std::clamp(value, row.min, row.max);
    case ParamPolicy::ClampedOrMinimum:
      return std::isnan(value) ? row.min : std::clamp(value, row.min, row.max);
    case ParamPolicy::Clamped:
      return std::clamp(value, row.min, row.max);
  }
  return value;
}

double param_read(const ParamMap& map, const ParamSpec& row, ParamPolicy policy) {
  const auto it = map.find(row.name);
  // A missing name returns the default without the policy, so a default is not clamped here.
  return it == map.end() ? row.def : param_apply_policy(row, it->second, policy);
}

namespace {

const DeviceSpec& spec_or_stop(std::string_view kind) {
  const DeviceSpec* spec = builtin_spec(kind);
  if (spec == nullptr) {
    std::fprintf(stderr, "velquor: built-in table broken: no catalog row for '%.*s'\n",
                 static_cast<int>(kind.size()), kind.data());
    std::abort();
  }
  return *spec;
}

}  // namespace

ParamBinding::ParamBinding(std::string_view kind, ParamPolicy policy)
    : ParamBinding(spec_or_stop(kind).params, policy) {
  // The delegated constructor sees only the rows and leaves spec_ null. An unknown kind has
  // already aborted in spec_or_stop.
  spec_ = builtin_spec(kind);
}

// The rows are copied so that set_fallback can change a default without touching the catalog.
ParamBinding::ParamBinding(std::span<const ParamSpec> table, ParamPolicy policy)
    : rows_(table.begin(), table.end()),
      values_(table.size()),
      floats_(table.size()),
      policies_(table.size(), policy),
      declined_(table.size(), 0) {
  for (size_t i = 0; i < values_.size(); ++i) {
    values_[i] = rows_[i].def;
    floats_[i] = static_cast<float>(values_[i]);
  }
}

ParamBinding::ParamBinding(std::string_view kind, std::span<const std::string_view> names, ParamPolicy policy)
    : ParamBinding(kind, policy) {
  bool same = spec_->params.size() == names.size();
  // Stops at the first difference; starting from the size comparison also keeps i inside both
  // lists.
  for (size_t i = 0; same && i < names.size(); ++i) same = spec_->params[i].name == names[i];
  if (!same) {
    std::fprintf(
        stderr, "velquor: built-in table broken: the device's %zu names differ from the %zu rows of '%.*s'\n",
        names.size(), spec_->params.size(), static_cast<int>(kind.size()), kind.data());
    std::abort();
  }
}

size_t ParamBinding::index_of(std::string_view name) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].name == name) return i;
  }
  const std::string_view id = spec_ != nullptr ? spec_->id : std::string_view("unbound");
  std::fprintf(stderr, "velquor: built-in table broken: the '%.*s' row has no parameter '%.*s'\n",
               static_cast<int>(id.size()), id.data(), static_cast<int>(name.size()), name.data());
  std::abort();
}

void ParamBinding::set_policy(size_t index, ParamPolicy policy) {
  if (index < policies_.size()) policies_[index] = policy;
}

// Also overwrites the current value, bypassing the policy, so calling this after a read discards
// what that row had read.
void ParamBinding::set_fallback(size_t index, double value) {
  if (index >= rows_.size()) return;
  rows_[index].def = value;
  values_[index] = value;
  floats_[index] = static_cast<float>(value);
}

void ParamBinding::decline(size_t index) {
  if (index < declined_.size()) declined_[index] = 1;
}

void ParamBinding::read(const ParamMap& map) {
  read(map, [](size_t, double) {});
}

void ParamBinding::read_named(const ParamMap& map) {
  for (size_t i = 0; i < values_.size(); ++i) {
    const auto it = map.find(rows_[i].name);
    if (it != map.end()) store(i, param_apply_policy(rows_[i], it->second, policies_[i]));
  }
}

void ParamBinding::assign(std::span<const double> values) {
  assign(values, [](size_t, double) {});
}

void ParamBinding::read_rows(std::span<const std::pair<size_t, double>> given) {
  // Fallbacks go in first, so unnamed rows end on them, and a row named twice keeps its last
  // value.
  for (size_t i = 0; i < values_.size(); ++i) store(i, rows_[i].def);
  for (const auto& [i, value] : given) {
    if (i < values_.size()) store(i, param_apply_policy(rows_[i], value, policies_[i]));
  }
}

bool ParamBinding::set(uint64_t index, double value) {
  const std::optional<double> admitted = admit(index, value);
  if (!admitted) return false;
  store(static_cast<size_t>(index), *admitted);
  return true;
}

// The index is compared at its full 64 bits, before set() narrows it to size_t.
std::optional<double> ParamBinding::admit(uint64_t index, double value) const {
  if (index >= values_.size() || declined_[index] != 0) return std::nullopt;
  return param_apply_policy(rows_[index], value, policies_[index]);
}

// Checks neither index nor policy: the caller passes an index below size() and a value already
// admitted.
void ParamBinding::store(size_t index, double admitted) {
  values_[index] = admitted;
  floats_[index] = static_cast<float>(admitted);
}

}  // namespace vq
