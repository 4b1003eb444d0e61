// The JSON document type every layer reads and writes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace vq {

// Objects keep their keys in byte order, so every reply and file lists its entries in that order.
using Json = nlohmann::json;

// Parses one JSON value followed by nothing but white space, refusing a key given twice in any object
// (a plain parse keeps the last copy silently). Any thread; allocates.
std::optional<Json> json_parse_strict(std::string_view text);

}  // namespace vq
