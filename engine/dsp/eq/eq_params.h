// The 24-band EQ's parameter surface: one band's settings as read from a parameter map, the helpers that
// write band parameters, and the rewriting of maps that still use the old three-band names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/param_binding.h"

namespace vq {

constexpr size_t kEqBands = 24;
constexpr size_t kEqBandFields = 10;
constexpr size_t kEqGlobalRows = 4;

// Field indices of one band's ten rows, in table order.
enum EqField : size_t {
  kEqOn = 0,
  kEqType = 1,
  kEqFreq = 2,
  kEqGain = 3,
  kEqQ = 4,
  kEqSlope = 5,
  kEqPlace = 6,
  kEqDynThresh = 7,
  kEqDynRange = 8,
  kEqBypass = 9,
};

enum EqType : uint8_t {
  kEqBell = 0,
  kEqLowShelf = 1,
  kEqHighShelf = 2,
  kEqLowCut = 3,
  kEqHighCut = 4,
  kEqNotch = 5,
  kEqBandPass = 6,
  kEqTilt = 7,
};

enum EqPlace : uint8_t {
  kEqStereo = 0,
  kEqLeft = 1,
  kEqRight = 2,
  kEqMid = 3,
  kEqSide = 4,
};

// One band's settings as the device and the panel use them.
struct EqBand {
  double freq = 1000.0;  // Hz, as stored
  double gain = 0.0;     // dB, as stored
  double q = 1.0;
  double slope = 12.0;        // dB/oct, snapped
  double dyn_thresh = -30.0;  // dB
  double dyn_range = 0.0;     // dB; |range| <= 0.05 is a static band
  uint8_t type = kEqBell;     // EqType
  uint8_t place = kEqStereo;  // EqPlace
  bool on = false;
  bool bypass = false;
};

// The four global rows followed by the 240 band rows. Any thread; no allocation.
std::span<const ParamSpec> eq_param_table();
// Row [band 0..23][field 0..9] of the band table. Any thread; no allocation.
const ParamSpec& eq_band_spec(size_t band, size_t field);

// Canonical names ("bell" .. "tilt", "stereo" .. "side"); an out-of-range value reads as the last.
std::string_view eq_type_name(uint8_t type);
std::string_view eq_place_name(uint8_t place);
// The Q a band gets when it is set up by type.
double eq_type_default_q(uint8_t type);
// True for the types whose response ignores the gain: low cut, high cut, notch, band-pass.
bool eq_type_gainless(uint8_t type);

// Nearest of 6, 12, 18, 24, 36, 48, 72, 96; halfway goes to the lower one. Any thread.
double eq_snap_slope(double slope);

// Any thread; no allocation. Missing names read as their row default.
EqBand eq_band_from_params(const ParamMap& params, size_t band);
// The same band from a binding of the eq row. Any thread; no allocation.
EqBand eq_band_from_binding(const ParamBinding& values, size_t band);
// Puts row [band][field] into the JSON object: a number, or null when not finite. Any thread; allocates.
void eq_band_param_set(size_t band, nlohmann::json& object, size_t field, double value);
// Writes one band parameter normalised (switches, rounding, slope snap) and clamped to its row.
// Any thread; allocates when the name is new to the map.
void eq_band_param_put(ParamMap& params, size_t band, size_t field, double value);
// Type, freq and the type's neutral settings (gain 0, default Q, slope 12, stereo, threshold default,
// range 0, not bypassed); `on` is left as it is. Any thread; may allocate.
void eq_band_setup(ParamMap& params, size_t band, uint8_t type, double freq);

// True for an empty map, a map without b1_on, or one holding any of the old fixed-filter names.
bool eq_needs_migration(const ParamMap& params);
// Replaces the map by its 24-band form. Main or editor thread; allocates.
void eq_migrate_params(ParamMap& params);

}  // namespace vq
