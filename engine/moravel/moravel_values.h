// Speaking about Moravel parameters by name: reading a value from a text (on/off words, choice names
// with their aliases, numbers with a unit), applying a map of values with clamping and the sentences
// that name what comes closest, and the map of all defaults.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

// Any thread; allocates. Lower-cased, keeping only ASCII letters, digits, "-" and "/".
std::string moravel_norm_text(std::string_view text);

// Any thread; allocates. The label index of a choice row for a loosely written text, or a sentence.
Result<size_t> moravel_choice_index(size_t row, std::string_view text);

// Any thread; allocates. None when the name is not a row; otherwise the value (not clamped) or a
// sentence.
std::optional<Result<double>> moravel_param_from_text(std::string_view name, std::string_view text);

// Any thread; allocates. Stores each change (in byte order of the names) clamped, whole for discrete
// rows; stops at the first unknown name or non-finite value with its sentence, keeping what it stored.
Result<bool> moravel_apply_params(ParamMap& target, const ParamMap& changes);

// Any thread; allocates. "Moravel has no parameter '{}'. Close: ..." or the sentence listing the
// sections.
std::string moravel_no_such_param(std::string_view name);

// Any thread; no allocation. A decimal number: optional sign, digits, optional fraction and exponent,
// nothing else (no "inf", no unit).
std::optional<double> moravel_parse_number(std::string_view text);

// Any thread; allocates. All 195 names with their defaults.
ParamMap moravel_default_params();

}  // namespace vq
