// Yorl parameters by name: sparse patch maps edited with numbers, on/off words and choice names, and
// the sentences that help a person who names a parameter or a choice that does not exist.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

// Any thread; allocates. Merges `values` (taken in name order) into the sparse map `target`: each value
// is clamped to its row, rounded on stepped, boolean and choice rows, kept below a choice row's label
// count, and removed from `target` when it equals the row's default. The first unknown name or value
// that is not finite ends the merge with its sentence; entries before it stay applied.
std::optional<std::string> yorl_apply_params(ParamMap& target, const ParamMap& values);

// Any thread; allocates. A value written as text: none when `name` is no parameter; otherwise the
// number (not clamped) or a sentence naming what the row accepts.
std::optional<Result<double>> yorl_param_from_text(std::string_view name, std::string_view text);

// Any thread; allocates. The index of the choice label of enum row `row` that `text` names (exactly
// after folding, through the row family's aliases, or as the one label that contains it), or a sentence.
Result<double> yorl_choice_from_text(size_t row, std::string_view text);

// Any thread; allocates only for out-of-range literals. A decimal number (optional sign, point and exponent;
// inf, infinity and nan in any case) filling the whole text after trimming white space; none otherwise.
std::optional<double> yorl_read_decimal(std::string_view text);

}  // namespace vq
