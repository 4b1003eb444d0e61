// The slicer's hooks record.
#include "engine/wexl/wexl_hooks.h"

#include "engine/wexl/slice_list.h"

namespace vq {

namespace {

std::optional<std::string> slice_list_fault(std::string_view text) {
  return error_of(slice_list_parse(text));
}

}  // namespace

const KindHooks kWexlHooks = {
    // A recording's path and at most 128 slices of a few numbers each.
    .max_state_bytes = 1u << 20,
    .state_fault = slice_list_fault,
};

}  // namespace vq
