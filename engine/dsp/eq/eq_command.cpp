// eq_band_add: argument reading (names or numbers for type and placement), migration of old maps,
// the search for a free band and the reply built from what was stored.
#include "engine/dsp/eq/eq_command.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dsp/eq/eq_params.h"
#include "engine/util/saturate.h"
#include "engine/util/text.h"

namespace vq {
namespace {

// Turns a JSON request into one new EQ band in the device's parameter map. The type and placement
// go through read_choice, which matches names against the alias tables, and the plain numbers
// through number_arg. Once the arguments have passed, an old map is migrated, the first band that
// is off is filled in, and the reply is read back from the map. Errors travel as ready sentences,
// and the first one found ends the call.
struct Alias {
  std::string_view name;
  uint8_t value;
};

constexpr Alias kTypeAliases[] = {
    {"bell", kEqBell},         {"peak", kEqBell},         {"peaking", kEqBell},        {"ls", kEqLowShelf},
    {"lowshelf", kEqLowShelf}, {"hs", kEqHighShelf},      {"highshelf", kEqHighShelf}, {"hp", kEqLowCut},
    {"hpf", kEqLowCut},        {"lowcut", kEqLowCut},     {"highpass", kEqLowCut},     {"lp", kEqHighCut},
    {"lpf", kEqHighCut},       {"highcut", kEqHighCut},   {"lowpass", kEqHighCut},     {"notch", kEqNotch},
    {"bp", kEqBandPass},       {"bandpass", kEqBandPass}, {"tilt", kEqTilt},           {"tiltshelf", kEqTilt},
};

constexpr Alias kPlaceAliases[] = {
    {"st", kEqStereo},  {"both", kEqStereo}, {"stereo", kEqStereo}, {"l", kEqLeft},     {"left", kEqLeft},
    {"r", kEqRight},    {"right", kEqRight}, {"m", kEqMid},         {"mid", kEqMid},    {"center", kEqMid},
    {"centre", kEqMid}, {"s", kEqSide},      {"side", kEqSide},     {"sides", kEqSide},
};

// Knows lower-case letters and digits only, so the caller lowers a character first; 'A' as it
// stands would be dropped.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::optional<uint8_t> lookup(const Alias* begin, const Alias* end, std::string_view key) {
  for (const Alias* a = begin; a != end; ++a) {
    if (a->name == key) return a->value;
  }
  return std::nullopt;
}

std::string joined_names(std::string_view (*name_of)(uint8_t), uint8_t count) {
  std::string out;
  for (uint8_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += name_of(i);
  }
  return out;
}

// A choice given as a name or a number; the error sentence when it is neither or an unknown name.
struct Choice {
  uint8_t value = 0;
  std::optional<std::string> error;
};

// An absent or null key gives the fallback. A number is taken as the enum value itself, and a
// string must equal an alias exactly once lowered. The caller has to test `error` first: on
// failure `value` still holds the fallback.
Choice read_choice(const Json& args, const char* key, uint8_t fallback, uint8_t max, bool strip,
                   const Alias* begin, const Alias* end, const char* what,
                   std::string_view (*name_of)(uint8_t)) {
  Choice c{fallback, std::nullopt};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return c;
  if (it->is_number()) {
    // Rounded and clamped while still 64 bits wide, then narrowed: with max 7, a sent 300 becomes
    // 7, where a bare cast to uint8_t would wrap.
    c.value = static_cast<uint8_t>(
        std::clamp(round_saturate<int64_t>(it->get<double>()), int64_t{0}, static_cast<int64_t>(max)));
    return c;
  }
  if (!it->is_string()) {
    c.error = std::string("'") + key + "' must be a name";
    return c;
  }
  const std::string& sent = it->get_ref<const std::string&>();
  std::string key_text;
  for (char ch : sent) {
    const char lower = ascii_lower(ch);
    // With strip on, "Low-Shelf" and "low shelf" both become "lowshelf". Placements are read with
    // strip off, so "mid " with its space is unknown.
    if (!strip || ascii_alnum(lower)) key_text += lower;
  }
  if (auto v = lookup(begin, end, key_text)) {
    c.value = *v;
  } else {
    // The values run 0..max, hence max + 1 names; the text is quoted as sent, not as lowered.
    c.error =
        std::string("unknown ") + what + " '" + sent + "'. Use one of: " + joined_names(name_of, max + 1);
  }
  return c;
}

// A value of another kind counts as absent: "1000" in quotes is no number, so as 'freq' it ends in
// the missing-number error and as 'gain' it gives 0.
std::optional<double> number_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// JSON has no NaN or infinity, so such a value is answered as null.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// A map may lack a row; the spec's default then stands in, so a band with no rows is judged on or
// off by that default.
double stored(const ParamMap& params, size_t band, size_t field) {
  const ParamSpec& spec = eq_band_spec(band, field);
  auto it = params.find(spec.name);
  return it == params.end() ? spec.def : it->second;
}

}  // namespace

CommandReply eq_band_add(DeviceSnapshot& snapshot, const Json& args) {
  const std::string missing_freq = "missing number 'freq'";
  if (!args.is_object()) return CommandReply::error(missing_freq);

  const Choice type = read_choice(args, "type", kEqBell, 7, true, std::begin(kTypeAliases),
                                  std::end(kTypeAliases), "band type", eq_type_name);
  if (type.error) return CommandReply::error(*type.error);
  const Choice place = read_choice(args, "place", kEqStereo, 4, false, std::begin(kPlaceAliases),
                                   std::end(kPlaceAliases), "placement", eq_place_name);
  if (place.error) return CommandReply::error(*place.error);
  const std::optional<double> freq = number_arg(args, "freq");
  if (!freq) return CommandReply::error(missing_freq);
  const double gain = number_arg(args, "gain").value_or(0.0);
  // Needs the type already resolved, as the default Q depends on it.
  const double q = number_arg(args, "q").value_or(eq_type_default_q(type.value));
  const double slope = number_arg(args, "slope").value_or(12.0);
  const double dyn_thresh = number_arg(args, "dyn_thresh").value_or(-30.0);
  const double dyn_range = number_arg(args, "dyn_range").value_or(0.0);

  ParamMap& params = snapshot.params;
  // Argument errors have returned by now, so they leave the map untouched. Migration must precede
  // the search, which reads the band rows; the full-bank error below can therefore leave a
  // migrated map behind.
  if (eq_needs_migration(params)) eq_migrate_params(params);

  size_t band = kEqBands;
  for (size_t i = 0; i < kEqBands; ++i) {
    // Only the on switch counts: a band that is on but bypassed is still in use and is not taken
    // over.
    if (stored(params, i, kEqOn) < 0.5) {
      band = i;
      break;
    }
  }
  if (band == kEqBands) {
    return CommandReply::error("all 24 EQ bands are in use \xE2\x80\x94 turn one off first (bN_on = 0)");
  }

  eq_band_param_put(params, band, kEqType, type.value);
  eq_band_param_put(params, band, kEqFreq, *freq);
  eq_band_param_put(params, band, kEqGain, gain);
  eq_band_param_put(params, band, kEqQ, q);
  eq_band_param_put(params, band, kEqSlope, slope);
  eq_band_param_put(params, band, kEqPlace, place.value);
  eq_band_param_put(params, band, kEqDynThresh, dyn_thresh);
  eq_band_param_put(params, band, kEqDynRange, dyn_range);
  // Cleared in case an earlier use left it set: the device treats a bypassed band as off, whatever
  // its on switch says.
  eq_band_param_put(params, band, kEqBypass, 0.0);
  eq_band_param_put(params, band, kEqOn, 1.0);

  // Read back from the map, so the reply shows what eq_band_param_put left there rather than the
  // arguments.
  const EqBand b = eq_band_from_params(params, band);
  Json reply = Json::object();
  // Bands count from 1 outside: index 0 answers band 1 with prefix "b1".
  reply["band"] = band + 1;
  reply["prefix"] = "b" + std::to_string(band + 1);
  reply["plugin"] = snapshot.track;
  reply["type"] = std::string(eq_type_name(b.type));
  reply["place"] = std::string(eq_place_name(b.place));
  reply["freq"] = number_or_null(stored(params, band, kEqFreq));
  reply["gain"] = number_or_null(stored(params, band, kEqGain));
  reply["q"] = number_or_null(stored(params, band, kEqQ));
  reply["slope"] = number_or_null(stored(params, band, kEqSlope));
  reply["dyn_thresh"] = number_or_null(stored(params, band, kEqDynThresh));
  reply["dyn_range"] = number_or_null(stored(params, band, kEqDynRange));
  return CommandReply::value(std::move(reply));
}

}  // namespace vq
