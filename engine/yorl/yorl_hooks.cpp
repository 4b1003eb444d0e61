// The wavetable synthesiser's shell hooks. The factory tables the three oscillators select are kept
// alive by the instance (twelve distinct ones, more while devices still play them), so that a rebuild
// or a table switch finds them rendered instead of rendering them again.
#include "engine/yorl/yorl_hooks.h"

#include <array>
#include <string>

#include "engine/util/saturate.h"
#include "engine/yorl/wavetable_cache.h"
#include "engine/yorl/yorl_params.h"
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

constexpr size_t kKeptTables = 12;

constexpr std::array<std::string_view, 4> kSteppedUnits = {"oct", "slot", "steps", "voices"};

void yorl_prepare() { (void)yorl_param_index("macro1"); }

void yorl_keep_tables(const ParamMap& params, std::vector<std::shared_ptr<const void>>& kept) {
  for (int n = 1; n <= 3; ++n) {
    const auto it = params.find("osc" + std::to_string(n) + "_table");
    if (it == params.end()) continue;
    int64_t t = round_saturate<int64_t>(it->second);
    if (t < 0) t = 0;
    // User tables (160 and up) belong to the state, not to the process-wide cache.
    if (t >= static_cast<int64_t>(kYorlFactoryTableCount)) continue;
    std::shared_ptr<const void> table = yorl_factory_table(static_cast<size_t>(t));
    bool held = false;
    for (const auto& k : kept) held = held || k == table;
    if (!held && table) kept.push_back(std::move(table));
  }
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Table choices, and the two rows of five that pick the rack's reverb and compressor types.
bool yorl_needs_main_thread(std::string_view name, size_t row) {
  if (ends_with(name, "_table")) return true;
  return (row >= 417 && row <= 421) || (row >= 436 && row <= 440);
}

// The host's list names value min + k by label k; Yorl's own lists name value i by label i, and the gate
// and pump rates start at value 1 past their "off".
std::optional<std::vector<std::string>> yorl_host_choices(size_t row) {
  std::optional<std::vector<std::string>> labels = yorl_param_choices(row);
  const double min = yorl_param_table()[row].min;
  if (labels && min > 0.0) {
    const size_t first = std::min(labels->size(), static_cast<size_t>(min));
    labels->erase(labels->begin(), labels->begin() + static_cast<std::ptrdiff_t>(first));
  }
  return labels;
}

}  // namespace

const KindHooks kYorlHooks = {
    .prepare = yorl_prepare,
    .keep_alive = yorl_keep_tables,
    .keep_limit = kKeptTables,
    .stepped_units = kSteppedUnits,
    .param_step = yorl_param_kind,
    .param_choices = yorl_host_choices,
    .choices_bound_max = true,
    .param_needs_main_thread = yorl_needs_main_thread,
    .max_state_bytes = 4u << 20,
    .state_fault = yorl_state_fault,
};

}  // namespace vq
