/*
 * Turns the engine's preset library into plain strings and numbers, with any tables a preset names
 * packed into device state text.
 */
#include "tests/integration/rows/yorl_preset_list.h"

#include "engine/yorl/factory_presets.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/yorl_state.h"

namespace vq::rows_test {

std::vector<PresetToPlay> yorl_presets_to_play() {
  std::vector<PresetToPlay> out;
  for (const FactoryPreset& p : yorl_preset_library()) {
    PresetToPlay& one = out.emplace_back();
    one.name = p.name;
    one.category = p.category;
    one.settings.assign(p.settings.begin(), p.settings.end());
    if (p.tables.empty()) continue;
    YorlState state;
    for (std::string_view key : p.tables) {
      const Result<UserTable> t = yorl_preset_table(p.name, key);
      if (!t.ok()) {
        one.problem = t.error();
        // Leaves only the key loop: the tables gathered so far are still written below, so callers
        // must check problem before device_state.
        break;
      }
      // Position is the user slot, so the order of the preset's keys matters.
      state.user.emplace_back(*t);
    }
    one.device_state = yorl_state_write(state);
    if (!one.device_state) one.problem = "the state with its tables was not written";
  }
  return out;
}

}  // namespace vq::rows_test
