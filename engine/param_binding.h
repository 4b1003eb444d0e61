// Parameters by catalog index: one reader with named policies for a missing or non-finite value, and the
// bound values a device keeps so one knob move is applied by index without reading the whole map again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"

namespace vq {

// What a read makes of a value. A name missing from the map always reads as the row's default.
enum class ParamPolicy : uint8_t {
  AsGiven,           // the map's value as it stands, NaN and infinities included
  FiniteOrDefault,   // a NaN or an infinity reads as the row's default
  ClampedOrDefault,  // a NaN reads as the row's default; anything else is clamped to the row's range
  ClampedOrMinimum,  // a NaN reads as the row's minimum; anything else is clamped to the row's range
  Clamped,           // clamped to the row's range; a NaN passes as it is
};

// The value of `row` after `policy`. Any thread; no allocation.
double param_apply_policy(const ParamSpec& row, double value, ParamPolicy policy);
// The map's value of `row` (its default when missing) after `policy`. Any thread; no allocation.
double param_read(const ParamMap& map, const ParamSpec& row, ParamPolicy policy);

// Position of `name` in a device's list of row names; evaluated at compile time, where a name missing
// from the list does not compile.
template <size_t N>
constexpr size_t param_row(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  throw "parameter name not in the device's row list";
}

// A device's parameter values by catalog index, as it last applied them. The device names its rows
// once (checked against the catalog), reads them from a map in set_params or by index in set_values, and
// stores single values in set_param; it recomputes what a value feeds from these bound values, so every
// path lands on the same state.
class ParamBinding {
 public:
  ParamBinding() = default;
  // Binds the catalog row of `kind`; `names` must be exactly the row's names in catalog order (anything
  // else is a broken built-in table and stops the process). Every row starts at its default.
  // Main thread; allocates.
  ParamBinding(std::string_view kind, std::span<const std::string_view> names,
               ParamPolicy policy = ParamPolicy::AsGiven);

  // Binds the whole catalog row of `kind`, for a device that takes its indices from the row itself.
  // Main thread; allocates.
  explicit ParamBinding(std::string_view kind, ParamPolicy policy = ParamPolicy::AsGiven);

  // Binds a family's own table, for a device whose catalog row is that table. Main thread; allocates.
  explicit ParamBinding(std::span<const ParamSpec> table, ParamPolicy policy = ParamPolicy::AsGiven);

  // Index of the row called `name`; a name the row lacks is a broken built-in table and stops the
  // process. Main thread; no allocation.
  size_t index_of(std::string_view name) const;
  // Gives one row its own policy. Main thread; no allocation.
  void set_policy(size_t index, ParamPolicy policy);
  // Gives one row a fallback other than its default, for a missing name and the policies that fall
  // back: maps written before a row's default changed keep their sound. Main thread; no allocation.
  void set_fallback(size_t index, double value);
  // Makes set() refuse one row, so its changes reach the device through set_params once per block: for
  // a row whose effect depends on the path between values rather than on the last one alone.
  // Main thread; no allocation.
  void decline(size_t index);
  // Reads every row from the map. Audio thread; no allocation.
  void read(const ParamMap& map);
  // The same, calling `moved(index, before)` after each row whose value the read changed.
  template <class Moved>
  void read(const ParamMap& map, Moved&& moved) {
    for (size_t i = 0; i < values_.size(); ++i) put(i, param_read(map, rows_[i], policies_[i]), moved);
  }
  // Reads the rows the map names; the others keep their values, for a device whose missing names mean
  // "unchanged". Audio thread; no allocation.
  void read_named(const ParamMap& map);
  // Reads every row by index from `values` (catalog order) through its policy; a row past the span reads
  // as a name missing from a map. Audio thread; no allocation, no lookup by name.
  void assign(std::span<const double> values);
  template <class Moved>
  void assign(std::span<const double> values, Moved&& moved) {
    for (size_t i = 0; i < values_.size(); ++i) put(i, from_index(values, i), moved);
  }
  // Reads the rows `given` names by index, through their policies, and every other row as its fallback:
  // what read() makes of a map holding exactly those rows, for a device that feeds another by index.
  // Audio thread; no allocation.
  void read_rows(std::span<const std::pair<size_t, double>> given);
  // Stores one row's value through its policy; false (and nothing stored) for an index past the row or
  // a declined row. Audio thread; no allocation.
  bool set(uint64_t index, double value);
  // What set() would store for one row, or none where it refuses: for a device with a rule of its own
  // on single values, which then stores the answer (for that index) with store(). Audio thread; no
  // allocation.
  std::optional<double> admit(uint64_t index, double value) const;
  void store(size_t index, double admitted);

  double operator[](size_t index) const { return values_[index]; }
  std::span<const double> values() const { return values_; }
  // The values in single precision, for audio code that reads its settings as floats.
  std::span<const float> floats() const { return floats_; }
  size_t size() const { return values_.size(); }
  const DeviceSpec* spec() const { return spec_; }

 private:
  const DeviceSpec* spec_ = nullptr;
  double from_index(std::span<const double> values, size_t i) const {
    return i < values.size() ? param_apply_policy(rows_[i], values[i], policies_[i]) : rows_[i].def;
  }
  template <class Moved>
  void put(size_t i, double value, Moved& moved) {
    const double before = values_[i];
    values_[i] = value;
    floats_[i] = static_cast<float>(value);
    if (!(before == value)) moved(i, before);
  }

  std::vector<ParamSpec> rows_;  // the catalog rows, their defaults replaced by the fallbacks
  std::vector<double> values_;
  std::vector<float> floats_;  // values_ in single precision
  std::vector<ParamPolicy> policies_;
  std::vector<uint8_t> declined_;  // 1 where set() refuses the row
};

}  // namespace vq
