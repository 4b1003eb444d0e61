// The slicer's hooks record.
#include "engine/wexl/wexl_hooks.h"

#include "engine/wexl/slice_list.h"

namespace vq {

namespace {

std::optional<std::string> slice_list_fault(std::string_view text) {
  Result<SliceList> list = slice_list_parse(text);
  if (!list) return list.error();
  return std::nullopt;
}

}  // namespace

const KindHooks kWexlHooks = {
    // A recording's path and at most 128 slices of a few numbers each.
    .max_state_bytes = 1u << 20,
    .state_fault = slice_list_fault,
};

}  // namespace vq
