// The catalog of built-in devices: the 52 rows in catalog order, lookup by id and the default map.
#include "engine/catalog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/catalog_rows.h"
#include "engine/moravel/moravel_params.h"
#include "engine/util/text.h"
#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

using namespace catalog_detail;

constexpr size_t kCatalogSize = 52;

// Built on first use: the EQ, Yorl and Moravel rows are expanded into static storage then. Copies only
// views and spans; nothing is allocated.
std::array<DeviceSpec, kCatalogSize> build_catalog() {
  return {{
      {"eq", "EQ", kEqAbout, eq_rows(), false},
      kCompressor,
      kGate,
      kDeesser,
      kSaturator,
      kLimiter,
      kDelay,
      kReverb,
      kAmp,
      kGravik,
      kMultiband,
      kImager,
      kTransient,
      kChorus,
      kTune,
      kSynth,
      {"yorl", "Yorl", kYorlAbout, yorl_param_table(), true},
      kDrums,
      kKottel,
      kThessel,
      kWexl,
      kOrvane,
      kNolla,
      kSampled,
      {"moravel", "Moravel", kMoravelAbout, moravel_param_table(), true},
      kClick,
      kFet,
      kOpto,
      kBuscomp,
      kClipper,
      kUtility,
      kPellam,
      kTubeEq,
      kRetro,
      kBassEnh,
      kVoice,
      kResonance,
      kRider,
      kHalftime,
      kPeregal,
      kVocoder,
      kPhaser,
      kFlanger,
      kTremolo,
      kShimmer,
      kOtt,
      kDistortion,
      kShifter,
      kGater,
      kAutowah,
      kPump,
      kFenwyr,
  }};
}

const std::array<DeviceSpec, kCatalogSize>& catalog() {
  static const std::array<DeviceSpec, kCatalogSize>& table =
      *new std::array<DeviceSpec, kCatalogSize>(build_catalog());
  return table;
}

bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The row's id before Moravel was named, in any case.
bool is_old_moravel_id(std::string_view id) { return equals_ignoring_ascii_case(id, "tessiv"); }

}  // namespace

std::span<const DeviceSpec> builtin_specs() { return catalog(); }

const DeviceSpec* builtin_spec(std::string_view id) {
  if (is_old_moravel_id(id)) id = "moravel";
  for (const DeviceSpec& spec : catalog()) {
    if (same_bytes(spec.id, id)) return &spec;
  }
  return nullptr;
}

ParamMap builtin_default_params(std::string_view id) {
  const DeviceSpec* spec = builtin_spec(id);
  if (spec == nullptr) return {};
  std::vector<std::pair<std::string_view, double>> pairs;
  pairs.reserve(spec->params.size());
  for (const ParamSpec& p : spec->params) pairs.emplace_back(p.name, p.def);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ParamMap map;
  for (const auto& [name, value] : pairs) map.emplace_hint(map.end(), std::string(name), value);
  return map;
}

}  // namespace vq
