// Reading and writing EQ band parameters, and the migration of maps from the older fixed-band layouts.
#include "engine/dsp/eq/eq_params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/util/saturate.h"

namespace vq {
namespace {

// Carries band settings between flat named parameters and EqBand values. Reads go through band_of,
// which takes a field reader, so a named map and an indexed binding get the same rounding and
// slope snap; writes go through eq_band_param_put, which also clamps to the row. Both find their
// rows in one table that is loaded at first use and holds the global rows before the bands.
// Migration fills a fresh map from that table, lays the old settings over it with the same write
// helpers, and replaces the caller's map last.
constexpr std::array<double, 8> kSlopes = {6, 12, 18, 24, 36, 48, 72, 96};
// Indexed by EqType, so the order must follow the enum; kPlaceNames does the same for EqPlace and
// kTypeQ for the default Q.
constexpr std::array<std::string_view, 8> kTypeNames = {"bell",     "low_shelf", "high_shelf", "low_cut",
                                                        "high_cut", "notch",     "band_pass",  "tilt"};
constexpr std::array<std::string_view, 5> kPlaceNames = {"stereo", "left", "right", "mid", "side"};
constexpr double kButterworthQ = 0.7071067811865476;
constexpr std::array<double, 8> kTypeQ = {1.0,           kButterworthQ, kButterworthQ, kButterworthQ,
                                          kButterworthQ, 4.0,           1.0,           0.5};

std::span<const ParamSpec> load_table() {
  const DeviceSpec* spec = builtin_spec("eq");
  // Later lookups index the table without a bounds check, so the size is proved here once: 4 + 24
  // * 10 = 244.
  if (spec == nullptr || spec->params.size() != kEqGlobalRows + kEqBands * kEqBandFields) {
    std::fprintf(stderr, "velquor: built-in table broken: the eq row must hold 244 parameters\n");
    std::abort();
  }
  return spec->params;
}

double read(const ParamMap& params, const ParamSpec& spec) {
  auto it = params.find(spec.name);
  return it == params.end() ? spec.def : it->second;
}

// The clamp keeps the result a valid enum value, so the casts to uint8_t in band_of cannot wrap:
// with hi = 7, a rounded 9 becomes 7 and a rounded -2 becomes 0.
int round_clamped(double v, int hi) { return std::clamp(round_saturate<int>(v), 0, hi); }

}  // namespace

std::span<const ParamSpec> eq_param_table() {
  // The static is initialised by the first caller, under the language's own lock; later calls just
  // return the span.
  static const std::span<const ParamSpec> table = load_table();
  return table;
}

const ParamSpec& eq_band_spec(size_t band, size_t field) {
  // Band 2, field kEqQ is row 4 + 2 * 10 + 4 = 28. The caller must keep both indices in range.
  return eq_param_table()[kEqGlobalRows + band * kEqBandFields + field];
}

std::string_view eq_type_name(uint8_t type) { return kTypeNames[std::min<size_t>(type, 7)]; }
std::string_view eq_place_name(uint8_t place) { return kPlaceNames[std::min<size_t>(place, 4)]; }
double eq_type_default_q(uint8_t type) { return kTypeQ[std::min<size_t>(type, 7)]; }

bool eq_type_gainless(uint8_t type) {
  return type == kEqLowCut || type == kEqHighCut || type == kEqNotch || type == kEqBandPass;
}

double eq_snap_slope(double slope) {
  size_t best = 0;
  double best_distance = std::fabs(slope - kSlopes[0]);
  for (size_t i = 1; i < kSlopes.size(); ++i) {
    const double d = std::fabs(slope - kSlopes[i]);
    // The strict comparison keeps the earlier, lower slope on a tie: 15 is 3 away from both 12 and
    // 18 and stays 12.
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return kSlopes[best];
}

namespace {

template <class Value>
EqBand band_of(Value value) {
  EqBand b;
  b.on = value(kEqOn) > 0.5;
  b.type = static_cast<uint8_t>(round_clamped(value(kEqType), 7));
  // Frequency, gain, Q and the dynamic values pass through as stored; the row's range is applied
  // when writing, not here.
  b.freq = value(kEqFreq);
  b.gain = value(kEqGain);
  b.q = value(kEqQ);
  b.slope = eq_snap_slope(value(kEqSlope));
  b.place = static_cast<uint8_t>(round_clamped(value(kEqPlace), 4));
  b.dyn_thresh = value(kEqDynThresh);
  b.dyn_range = value(kEqDynRange);
  b.bypass = value(kEqBypass) > 0.5;
  return b;
}

}  // namespace

EqBand eq_band_from_params(const ParamMap& params, size_t band) {
  return band_of([&](size_t field) { return read(params, eq_band_spec(band, field)); });
}

EqBand eq_band_from_binding(const ParamBinding& values, size_t band) {
  // Reads by position instead of name, so the binding must hold its values in table order.
  return band_of([&](size_t field) { return values[kEqGlobalRows + band * kEqBandFields + field]; });
}

void eq_band_param_set(size_t band, nlohmann::json& object, size_t field, double value) {
  const std::string name(eq_band_spec(band, field).name);
  // JSON has no form for NaN or infinity.
  if (std::isfinite(value)) {
    object[name] = value;
  } else {
    object[name] = nullptr;
  }
}

void eq_band_param_put(ParamMap& params, size_t band, size_t field, double value) {
  const ParamSpec& spec = eq_band_spec(band, field);
  double v = value;
  switch (field) {
    case kEqOn:
    case kEqBypass:
      v = v > 0.5 ? 1.0 : 0.0;
      break;
    case kEqType:
    case kEqPlace:
      v = std::round(v);
      break;
    case kEqSlope:
      v = eq_snap_slope(v);
      break;
    default:
      break;
  }
  // A NaN has no place in a range; it falls back to the row default rather than reaching a filter.
  v = std::isnan(v) ? spec.def : std::clamp(v, spec.min, spec.max);
  // Looking first means a key string is built only for a name new to the map.
  auto it = params.find(spec.name);
  if (it != params.end()) {
    it->second = v;
  } else {
    params.emplace(std::string(spec.name), v);
  }
}

void eq_band_setup(ParamMap& params, size_t band, uint8_t type, double freq) {
  eq_band_param_put(params, band, kEqType, type);
  eq_band_param_put(params, band, kEqFreq, freq);
  eq_band_param_put(params, band, kEqGain, 0.0);
  eq_band_param_put(params, band, kEqQ, eq_type_default_q(type));
  eq_band_param_put(params, band, kEqSlope, 12.0);
  eq_band_param_put(params, band, kEqPlace, kEqStereo);
  eq_band_param_put(params, band, kEqDynThresh, eq_band_spec(band, kEqDynThresh).def);
  eq_band_param_put(params, band, kEqDynRange, 0.0);
  eq_band_param_put(params, band, kEqBypass, 0.0);
}

namespace {

constexpr std::array<std::string_view, 8> kOldNames = {"hp_on",   "hp_freq", "ls_gain", "ls_freq",
                                                       "hs_gain", "hs_freq", "lp_on",   "lp_freq"};

// The old fixed filters; each takes its own band. Its two names are the switch (or gain) and the frequency.
struct OldFilter {
  std::string_view on_or_gain;
  std::string_view freq_name;
  size_t band;
  uint8_t type;
  double freq;
  bool switched;  // on comes from {prefix}_on, else from |gain| > 0.01
};

// Bands 3 to 6 follow the three old bells in bands 0 to 2, so the two parts of the migration never
// write the same band.
constexpr std::array<OldFilter, 4> kOldFilters = {{
    {"hp_on", "hp_freq", 3, kEqLowCut, 80.0, true},
    {"ls_gain", "ls_freq", 4, kEqLowShelf, 120.0, false},
    {"hs_gain", "hs_freq", 5, kEqHighShelf, 8000.0, false},
    {"lp_on", "lp_freq", 6, kEqHighCut, 18000.0, true},
}};

double old_value(const ParamMap& old, std::string_view name, double fallback) {
  auto it = old.find(name);
  return it == old.end() ? fallback : it->second;
}

}  // namespace

bool eq_needs_migration(const ParamMap& params) {
  if (params.empty() || !params.contains(std::string_view("b1_on"))) return true;
  for (std::string_view n : kOldNames) {
    if (params.contains(n)) return true;
  }
  return false;
}

void eq_migrate_params(ParamMap& params) {
  ParamMap next;
  // Only names in the table are carried over, so leftover old names drop out of the result.
  for (const ParamSpec& spec : eq_param_table()) {
    auto it = params.find(spec.name);
    next.emplace(std::string(spec.name), it == params.end() ? spec.def : it->second);
  }

  if (!params.contains(std::string_view("b1_on"))) {
    // The older three-band layout: three bells whose gain decides whether they are on.
    constexpr double kOldFreq[3] = {300.0, 1000.0, 3500.0};
    char name[16];
    for (size_t i = 0; i < 3; ++i) {
      std::snprintf(name, sizeof name, "b%zu_gain", i + 1);
      const double gain = old_value(params, name, 0.0);
      std::snprintf(name, sizeof name, "b%zu_freq", i + 1);
      const double freq = old_value(params, name, kOldFreq[i]);
      std::snprintf(name, sizeof name, "b%zu_q", i + 1);
      const double q = old_value(params, name, 1.0);
      // Setup has to come first: it resets gain and Q, which the next lines then fill with the old
      // values.
      eq_band_setup(next, i, kEqBell, freq);
      eq_band_param_put(next, i, kEqGain, gain);
      eq_band_param_put(next, i, kEqQ, q);
      eq_band_param_put(next, i, kEqOn, std::fabs(gain) > 0.01 ? 1.0 : 0.0);
    }
  }

  for (const OldFilter& f : kOldFilters) {
    // Either name is enough. With only hp_freq = 100, band 3 becomes a low cut at 100 Hz that
    // stays off, because the missing switch reads as 0.
    if (!params.contains(f.on_or_gain) && !params.contains(f.freq_name)) continue;
    eq_band_setup(next, f.band, f.type, old_value(params, f.freq_name, f.freq));
    if (f.switched) {
      eq_band_param_put(next, f.band, kEqOn, old_value(params, f.on_or_gain, 0.0));
    } else {
      const double gain = old_value(params, f.on_or_gain, 0.0);
      eq_band_param_put(next, f.band, kEqGain, gain);
      eq_band_param_put(next, f.band, kEqOn, std::fabs(gain) > 0.01 ? 1.0 : 0.0);
    }
  }
  // The old map is read until the loop above ends, so it can be replaced only here.
  params = std::move(next);
}

}  // namespace vq
