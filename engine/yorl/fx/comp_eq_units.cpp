// The compressor unit's two modes and the EQ unit's cached designs.
#include "engine/yorl/fx/comp_eq_units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/dsp/common/levels.h"

namespace vq::yfx {
namespace {

// Marks a cache as stale: NaN equals nothing, so the next comparison fails and the values are
// applied again.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Knee and mix are fixed. The compressor runs fully wet because CompUnit::process does the
// blending itself.
void assign(ParamMap& map, const std::array<float, 5>& v) {
  const std::pair<std::string_view, double> pairs[] = {
      {"threshold_db", v[0]}, {"ratio", v[1]},  {"attack_ms", v[2]}, {"release_ms", v[3]},
      {"makeup_db", v[4]},    {"knee_db", 6.0}, {"mix", 1.0}};
  param_map_assign(map, pairs);
}

}  // namespace

// Fills in every key up front, so set_params later assigns to entries that already exist.
CompUnit::CompUnit() {
  assign(settings_, {-18.0f, 3.0f, 10.0f, 120.0f, 0.0f});
  cached_.fill(kNaN);
}

// The stale cache makes the next set_params configure the compressor again after a rate change,
// even with unchanged values.
void CompUnit::prepare(float rate) {
  compressor_prepare(comp_, rate);
  squash_.squash_prepare(rate);
  cached_.fill(kNaN);
}

void CompUnit::reset() {
  compressor_reset(comp_);
  squash_.reset();
  last_mode_ = -1;
}

// Mode, v[1] and mix are left out of the comparison because process reads them afresh on each
// call.
void CompUnit::set_params(std::span<const float> v) {
  if (v.size() < 7) return;
  const std::array<float, 5> now = {v[2], v[3], v[4], v[5], v[6]};
  if (now == cached_) return;  // NaN never compares equal, so the first call applies
  cached_ = now;
  assign(settings_, now);
  comp_.set_params(settings_);
  ++reconfigured_;
}

// Chunks must stay within 64 frames in mode 0, the size of the scratch buffers.
void CompUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                       const UnitContext& ctx) {
  if (v.size() < kValues) return;
  const size_t n = std::min(left.size(), right.size());
  const float mix = v[7];
  const int mode = v[0] < 0.5f ? 0 : 1;
  // The mode coming back finds its own states as it left them seconds ago: they start afresh.
  if (last_mode_ >= 0 && mode != last_mode_) {
    if (mode == 0)
      compressor_reset(comp_);
    else
      squash_.reset();
  }
  last_mode_ = mode;
  if (mode == 0) {
    const size_t m = std::min(n, scratch_l_.size());
    // The compressor works in place, so it gets copies and the dry signal stays in left and right
    // for the blend.
    std::copy_n(left.begin(), m, scratch_l_.begin());
    std::copy_n(right.begin(), m, scratch_r_.begin());
    compressor_process(comp_, std::span<float>(scratch_l_.data(), m), std::span<float>(scratch_r_.data(), m),
                       ctx.transport);
    for (size_t i = 0; i < m; ++i) {
      // Dry 0.8, wet 0.4 and mix 0.25 give 0.7.
      left[i] = left[i] + (scratch_l_[i] - left[i]) * mix;
      right[i] = right[i] + (scratch_r_[i] - right[i]) * mix;
    }
  } else {
    // Threshold and ratio play no part in this mode, and the mix is handed over instead of being
    // applied here.
    squash_.squash_process(v[1], v[4], v[5], db_to_gain_pow(v[6]), mix, left.first(n), right.first(n));
  }
}

void EqUnit::prepare(float rate) {
  rate_ = rate;
  cached_.fill(kNaN);
}

// Clears the filters but keeps the cached values, so unchanged settings cause no new design.
void EqUnit::reset() {
  for (auto& c : sections_)
    for (Biquad& b : c) b.reset();
}

void EqUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                     const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  bool same = true;
  // One changed value redesigns all three bands on both channels.
  for (size_t i = 0; i < kValues; ++i) same = same && v[i] == cached_[i];
  if (!same) {
    std::copy_n(v.begin(), kValues, cached_.begin());
    for (auto& c : sections_) {
      biquad_design(c[0], BiquadShape::LowShelf, rate_, v[0], 0.707f, v[1]);
      // Q goes ahead of gain in the call, hence v[4] before v[3]; the shelves fix Q at 0.707.
      biquad_design(c[1], BiquadShape::Peak, rate_, v[2], v[4], v[3]);
      biquad_design(c[2], BiquadShape::HighShelf, rate_, v[5], 0.707f, v[6]);
    }
  }
  const size_t n = std::min(left.size(), right.size());
  auto& l = sections_[0];
  auto& r = sections_[1];
  for (size_t i = 0; i < n; ++i) {
    left[i] = l[2].process(l[1].process(l[0].process(left[i])));
    right[i] = r[2].process(r[1].process(r[0].process(right[i])));
  }
}

}  // namespace vq::yfx
