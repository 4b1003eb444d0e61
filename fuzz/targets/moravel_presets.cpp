// The Moravel presets text: headers, inheritance, step patterns, envelope and modulation tokens and
// parameter settings, then the description of every preset it yields.
#include "engine/moravel/moravel_presets.h"

#include <cmath>

#include "engine/moravel/moravel_describe.h"
#include "engine/moravel/moravel_params.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const vq::Result<std::vector<vq::MoravelPreset>> presets = vq::moravel_presets_parse(text);
  if (!presets) {
    FUZZ_CHECK(presets.error().starts_with("presets.txt line "));
    return 0;
  }
  const auto rows = vq::moravel_param_table();
  for (const vq::MoravelPreset& p : *presets) {
    FUZZ_CHECK(p.params.size() == rows.size());
    for (const vq::ParamSpec& r : rows) {
      const double v = p.params.at(std::string(r.name));
      // Only the header's level is stored as written; every other value is clamped into its row.
      if (r.name != "level_db") FUZZ_CHECK(std::isfinite(v) && v >= r.min && v <= r.max);
    }
    const vq::Json d = vq::moravel_describe_patch(p.params, p.name);
    FUZZ_CHECK(d.at("oscillators").size() == 3);
    (void)d.dump(-1, ' ', false, vq::Json::error_handler_t::replace);
  }
  return 0;
}
