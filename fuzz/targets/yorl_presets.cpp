// The Yorl presets text: headers, base lines, setting sections, steps lists and modulation rows.
#include <algorithm>
#include <cmath>

#include "engine/yorl/factory_presets.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/patch_describe.h"
#include "engine/yorl/yorl_params.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  // The preset names point into the input's bytes, so those must outlive this list.
  const vq::Result<std::vector<vq::FactoryPreset>> presets = vq::yorl_presets_parse(text);
  if (!presets) {
    FUZZ_CHECK(presets.error().starts_with("presets.txt line "));
    return 0;
  }
  const auto cats = vq::yorl_preset_categories();
  for (const vq::FactoryPreset& p : *presets) {
    FUZZ_CHECK(std::find(cats.begin(), cats.end(), p.category) != cats.end());
    FUZZ_CHECK(p.tables.size() <= vq::kYorlMaxPresetTables);
    // The texts are slices of the input.
    FUZZ_CHECK(p.name.empty() ||
               (p.name.data() >= text.data() && p.name.data() + p.name.size() <= text.data() + size));
    // Settings are sparse: a value equal to its row's default must be left out, so an entry always
    // means a change. The name is looked up first, since the row it gives indexes the table.
    for (const auto& [name, v] : p.settings) {
      const std::optional<size_t> row = vq::yorl_param_index(name);
      FUZZ_CHECK(row.has_value());
      const vq::ParamSpec& spec = vq::yorl_param_table()[*row];
      FUZZ_CHECK(std::isfinite(v) && v >= spec.min && v <= spec.max && v != spec.def);
    }
    // The rows are derived from the settings alone, and however many the text lists, they must fit
    // the slots.
    FUZZ_CHECK(vq::yorl_mod_rows(p.settings).size() <= vq::kYorlModSlots);
    // The describer must cope with every preset that parses. A missing summary makes at() throw,
    // which ends the run just as a failed check does.
    const vq::Json d = vq::yorl_patch_describe(p.settings, p.name);
    FUZZ_CHECK(d.at("summary").is_string());
  }
  return 0;
}
