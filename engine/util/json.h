// The JSON document type every layer reads and writes.
#pragma once

#include <nlohmann/json.hpp>

namespace vq {

// Objects keep their keys in byte order, so every reply and file lists its entries in that order.
using Json = nlohmann::json;

}  // namespace vq
