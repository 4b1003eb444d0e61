// The Moravel synthesiser's 195 parameter rows, their kinds, choice labels and lookup by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"

namespace vq {

inline constexpr size_t kMoravelParamCount = 195;

enum class MoravelParamKind : uint8_t { Continuous = 0, Stepped = 1, Boolean = 2, Choice = 3 };

// The 195 rows in table order (the catalog row "moravel" holds the same span). Any thread; built once on
// first use into static storage, never allocates.
std::span<const ParamSpec> moravel_param_table();

// From the unit text: "st", "oct", "steps" stepped; "bool" boolean; "enum" choice; else continuous.
// A row above 194 stops the process. Any thread, audio thread included; never allocates.
MoravelParamKind moravel_param_kind(size_t row);

// Labels of a choice row in index order; none for any other row. A row above 194 stops the process.
// Allocates the returned list: not for the audio thread.
std::optional<std::vector<std::string>> moravel_param_choices(size_t row);

// The row whose name equals `name` exactly (case-sensitive), or none. Any thread; the name map is built
// once on first use.
std::optional<size_t> moravel_param_index(std::string_view name);

}  // namespace vq
