// The Moravel value readers: parameter texts, choice names, step patterns, the state text and JSON value
// maps and modulation connections applied to the defaults.
#include "engine/moravel/moravel_values.h"

#include <cmath>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"
#include "engine/moravel/moravel_presets.h"
#include "engine/util/json.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two selector bytes come first, so a two-byte input is valid and tests the readers with empty
  // text.
  if (size < 2) return 0;
  const size_t row = data[1] % vq::kMoravelParamCount;
  const std::string_view text = vq::fuzz::as_text(data + 2, size - 2);
  const vq::ParamSpec& spec = vq::moravel_param_table()[row];
  // Remainders 3 and 4 share the default case: a first byte of 13 leaves 3 and applies parameters,
  // 14 leaves 4 and applies modulations.
  switch (data[0] % 5) {
    case 0: {
      const std::optional<vq::Result<double>> v = vq::moravel_param_from_text(spec.name, text);
      // The outer optional must be filled because the name comes from the table itself; the inner
      // result may still fail on the text.
      FUZZ_CHECK(v.has_value());
      if (*v && vq::moravel_param_kind(row) == vq::MoravelParamKind::Choice) {
        FUZZ_CHECK(**v >= spec.min && **v <= spec.max);
      }
      break;
    }
    case 1: {
      const vq::Result<std::vector<vq::SeqStep>> steps = vq::moravel_parse_pattern(text);
      if (!steps) break;
      FUZZ_CHECK(!steps->empty() && steps->size() <= 16);
      vq::ParamMap m;
      vq::moravel_write_steps(m, *steps);
      const std::vector<vq::SeqStep> back = vq::moravel_seq_steps(&m);
      FUZZ_CHECK(back == *steps);
      break;
    }
    case 2: {
      const std::optional<std::string> name = vq::moravel_state_preset(std::string(text));
      if (name) FUZZ_CHECK(vq::moravel_state_preset(vq::moravel_state_json(name)) == name);
      break;
    }
    default: {
      const vq::Json j = vq::Json::parse(text, nullptr, false);
      if (j.is_discarded()) break;
      vq::ParamMap target = vq::moravel_default_params();
      // Remainder 3 with JSON that is not an object also goes to the modulation branch, so that
      // reader meets arrays, strings and bare numbers from both.
      if (data[0] % 5 == 3 && j.is_object()) {
        vq::ParamMap changes;
        for (const auto& [k, v] : j.items()) {
          if (v.is_number()) changes.emplace(k, v.get<double>());
        }
        const vq::Result<bool> r = vq::moravel_apply_params(target, changes);
        // The ranges must hold whether or not the call succeeded, which is why r is ignored. The
        // index lookup is dereferenced unchecked, so an unknown name in changes must never become
        // a key of target.
        for (const auto& [k, v] : target) {
          const vq::ParamSpec& s = vq::moravel_param_table()[*vq::moravel_param_index(k)];
          FUZZ_CHECK(std::isfinite(v) && v >= s.min && v <= s.max);
        }
        (void)r;
      } else {
        // The copy lets the check below require all or nothing: a refused list must leave no
        // connection half applied.
        const vq::ParamMap before = target;
        const vq::Result<bool> r = vq::moravel_apply_mods(target, j);
        if (!r) FUZZ_CHECK(target == before);
      }
      break;
    }
  }
  return 0;
}
