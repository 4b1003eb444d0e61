// The Wexl output chain and the engine's parameter positions; private to the engine's sources.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/device.h"
#include "engine/dsp/common/smoother.h"
#include "engine/param_binding.h"
#include "engine/wexl/wexl_engine.h"

namespace vq {

// A stepped value as the slicer uses it: the nearest integer, .5 away from zero, negatives as 0.
inline uint64_t wexl_stepped(double v) {
  const double r = std::round(v);
  return r > 0.0 ? static_cast<uint64_t>(r) : 0;
}

// Catalog positions of the slicer rows.
enum WexlParam : size_t {
  kLevel,
  kKeymap,
  kSplit,
  kSlice,
  kPitchLock,
  kRoot,
  kTranspose,
  kPlay,
  kAttack,
  kRelease,
  kGlide,
  kMono,
  kStutter,
  kReverse,
  kVelocity,
  kFilter,
  kCutoff,
  kResonance,
  kWobble,
  kWobbleRate,
  kDrive,
  kCrush,
  kSquash,
  kComp,
  kDelay,
  kDelaySync,
  kDelayFeedback,
  kReverb,
  kReverbSize,
  kWidth,
};

// The row's names in catalog order; the engine's binding checks them against the catalog.
inline constexpr std::array<std::string_view, kWexlParams> kWexlRows = {
    "level_db",  "keymap",      "split",          "slice",      "pitch_lock",  "root",
    "transpose", "play",        "attack_ms",      "release_ms", "glide_ms",    "mono",
    "stutter",   "reverse",     "velocity",       "filter",     "cutoff",      "resonance",
    "wobble",    "wobble_rate", "drive",          "crush",      "squash",      "comp",
    "delay",     "delay_sync",  "delay_feedback", "reverb",     "reverb_size", "width",
};

consteval bool wexl_positions_match_the_rows() {
  const std::pair<WexlParam, std::string_view> named[] = {
      {kLevel, "level_db"},
      {kKeymap, "keymap"},
      {kSplit, "split"},
      {kSlice, "slice"},
      {kPitchLock, "pitch_lock"},
      {kRoot, "root"},
      {kTranspose, "transpose"},
      {kPlay, "play"},
      {kAttack, "attack_ms"},
      {kRelease, "release_ms"},
      {kGlide, "glide_ms"},
      {kMono, "mono"},
      {kStutter, "stutter"},
      {kReverse, "reverse"},
      {kVelocity, "velocity"},
      {kFilter, "filter"},
      {kCutoff, "cutoff"},
      {kResonance, "resonance"},
      {kWobble, "wobble"},
      {kWobbleRate, "wobble_rate"},
      {kDrive, "drive"},
      {kCrush, "crush"},
      {kSquash, "squash"},
      {kComp, "comp"},
      {kDelay, "delay"},
      {kDelaySync, "delay_sync"},
      {kDelayFeedback, "delay_feedback"},
      {kReverb, "reverb"},
      {kReverbSize, "reverb_size"},
      {kWidth, "width"},
  };
  for (const auto& [position, name] : named) {
    if (param_row(kWexlRows, name) != position) return false;
  }
  return std::size(named) == kWexlParams;
}
static_assert(wexl_positions_match_the_rows(), "a slicer position names another row");

// The built-in effects, in chain order.
enum WexlEffect : size_t { kEffectOtt, kEffectComp, kEffectDelay, kEffectReverb, kEffectCount };
// The most rows the chain sets on one effect.
inline constexpr size_t kEffectMaxSet = 8;

struct WexlEngine::Chain {
  std::array<std::unique_ptr<Device>, kEffectCount> effects;
  // Each effect's whole row by catalog index: its defaults, with the rows the chain sets overwritten at
  // each push; and where in the row each value the chain sets goes.
  std::array<std::vector<double>, kEffectCount> values;
  std::array<std::array<size_t, kEffectMaxSet>, kEffectCount> set_rows{};
  std::array<float, 4> ic{};  // filter integrators: ic1 left, ic2 left, ic1 right, ic2 right
  double wobble_phase = 0.0;  // 0..1
  float crush_l = 0.0f, crush_r = 0.0f, crush_count = 0.0f;
  OnePoleSmoother gain{.value = 0.7079458f, .target = 0.7079458f};  // the output gain, from the level
  float drive_comp = 1.0f;
  float sample_rate = 48000.0f;
  bool push_all = true;
};

// The row's values by catalog index.
using WexlValues = std::span<const double, kWexlParams>;

// Builds the four effects; stops the process when the factory has none. Main thread; allocates.
void chain_build_effects(WexlEngine::Chain& c);
// Main thread; the effects may allocate.
void chain_set_sample_rate(WexlEngine::Chain& c, float rate, uint32_t max_block);
// Output gain, drive compensation and the effect values whose inputs changed (all after a rate change).
// Audio thread; no allocation.
void chain_apply(WexlEngine::Chain& c, const WexlValues& before, const WexlValues& now);
// Filter state and the effects; the wobble, crush and gain stay. Audio thread.
void chain_reset(WexlEngine::Chain& c);
// The output gain and every effect's glides at their targets; nothing cleared. Audio thread.
void chain_settle(WexlEngine::Chain& c);
// Runs the chain over n scratch frames and writes them to out_l/out_r; raises `peak`. Audio thread.
void chain_process(WexlEngine::Chain& c, const WexlValues& v, float* l, float* r, uint32_t n, float* out_l,
                   float* out_r, const ProcessContext& host, uint32_t piece_offset, float& peak);

}  // namespace vq
