// Yorl parameters by name: value texts, choice names and modulation rows as a person or a program types
// them. Input: a name, a value text, a source, a destination and a via, separated by newlines.
#include <cmath>
#include <string>
#include <vector>

#include "engine/yorl/mod_rows.h"
#include "engine/yorl/param_names.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "fuzz/fuzz_check.h"

namespace {

// Every stored value is in range, whole where the row is stepped, below the label count, not the default.
void check_sparse(const vq::ParamMap& map) {
  for (const auto& [name, v] : map) {
    const std::optional<size_t> row = vq::yorl_param_index(name);
    FUZZ_CHECK(row.has_value());
    const vq::ParamSpec& spec = vq::yorl_param_table()[*row];
    FUZZ_CHECK(std::isfinite(v) && v >= spec.min && v <= spec.max && v != spec.def);
    if (vq::yorl_param_kind(*row) != vq::kYorlContinuous) FUZZ_CHECK(v == std::round(v));
    if (const auto labels = vq::yorl_param_choices(*row)) FUZZ_CHECK(v < static_cast<double>(labels->size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (parts.size() < 5) {
    const size_t at = text.find('\n', start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  parts.resize(5);
  const std::string_view name = parts[0];
  const std::string_view value = parts[1];

  vq::ParamMap map;
  const std::optional<vq::Result<double>> read = vq::yorl_param_from_text(name, value);
  FUZZ_CHECK(read.has_value() == vq::yorl_param_index(name).has_value());
  const double number = read && read->ok() ? read->value() : vq::yorl_read_decimal(value).value_or(0.5);
  const std::optional<std::string> err =
      vq::yorl_apply_params(map, vq::ParamMap{{std::string(name), number}});
  FUZZ_CHECK(err.has_value() == (!read.has_value() || !std::isfinite(number)));
  FUZZ_CHECK(!err || !err->empty());
  check_sparse(map);
  if (const std::optional<size_t> row = vq::yorl_param_index(name)) {
    (void)vq::yorl_value_text(*row, number);
    (void)vq::yorl_mod_amount_text(*row, number);
  }

  // The named row when it is a choice row, and the two long label lists (tables and destinations).
  std::vector<size_t> choice_rows = {20, 235};
  if (const std::optional<size_t> row = vq::yorl_param_index(name);
      row && vq::yorl_param_kind(*row) == vq::kYorlEnum)
    choice_rows.push_back(*row);
  for (size_t row : choice_rows) {
    const vq::Result<double> c = vq::yorl_choice_from_text(row, value);
    if (c) {
      FUZZ_CHECK(c.value() >= 0 && c.value() < static_cast<double>(vq::yorl_param_choices(row)->size()));
    } else {
      FUZZ_CHECK(!c.error().empty());
    }
  }

  const std::optional<std::string_view> via = parts[4].empty() ? std::nullopt : std::optional(parts[4]);
  const vq::ParamMap before = map;
  const vq::Result<unsigned> slot = vq::yorl_mod_apply(map, parts[2], parts[3], number, via);
  if (slot) {
    FUZZ_CHECK(slot.value() <= vq::kYorlModSlots);
  } else {
    FUZZ_CHECK(map == before);
  }
  check_sparse(map);
  const std::vector<vq::ModRow> rows = vq::yorl_mod_rows(map);
  FUZZ_CHECK(rows.size() <= vq::kYorlModSlots);
  for (size_t m = 0; m < 4; ++m) (void)vq::yorl_macro_name(map, m);
  return 0;
}
