// The Wexl output chain: state-variable filter with a tempo-synced wobble, drive, crush, the four
// built-in effects, the output level and a soft clip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/common/levels.h"
#include "engine/factory.h"
#include "engine/tempo.h"
#include "engine/wexl/wexl_chain.h"

namespace vq {

namespace {

// Runs each piece of mixed voices through the chain: filter, drive, crush and effects rewrite the
// input buffers in place, one after the other, and the last loop writes the levelled, clipped
// result to the outputs. Building comes first, as it turns row names into the indices later pushes
// write through. Parameter changes send an effect its values only when a row that feeds it moved,
// or once after a sample rate change. Filter memory, wobble phase, crush hold and level glide live
// in the chain, so a sound continues across piece borders.
constexpr std::string_view kEffectKinds[kEffectCount] = {"ott", "compressor", "delay", "reverb"};
// Beats per wobble cycle. At 120 BPM the 0.25 entry gives 8 cycles a second, the 2/3 entry 3.
constexpr double kWobbleBeats[] = {4.0, 2.0, 1.0, 0.5, 0.25, 2.0 / 3.0};

// The rows the chain sets on each effect, in the order chain_apply gives their values.
constexpr std::string_view kOttSet[] = {"amount", "attack_ms", "release_ms", "makeup_db", "mix"};
constexpr std::string_view kCompSet[] = {"threshold_db", "ratio",     "attack_ms", "release_ms",
                                         "knee_db",      "makeup_db", "mix"};
constexpr std::string_view kDelaySet[] = {"sync",      "feedback", "mix",      "style",
                                          "ping_pong", "low_cut",  "high_cut", "duck"};
constexpr std::string_view kReverbSet[] = {"algo",        "size",    "decay_s", "mix",
                                           "predelay_ms", "low_cut", "damping"};
constexpr std::span<const std::string_view> kEffectSets[kEffectCount] = {kOttSet, kCompSet, kDelaySet,
                                                                         kReverbSet};
// The delay's set of eight is the longest, so this one check covers the other three.
static_assert(std::size(kDelaySet) <= kEffectMaxSet);

// The effect's whole row by index with `given` (in its set's order) in place; the rows the chain leaves
// read as their defaults, as they did from a map that lacked them.
void push(WexlEngine::Chain& c, size_t k, std::span<const double> given) {
  std::vector<double>& row = c.values[k];
  for (size_t i = 0; i < given.size(); ++i) row[c.set_rows[k][i]] = given[i];
  c.effects[k]->set_values(row);
}

bool changed(const WexlValues& a, const WexlValues& b, std::initializer_list<size_t> rows) {
  for (size_t r : rows) {
    if (a[r] != b[r]) return true;
  }
  return false;
}

}  // namespace

// Resolves each name once, so that later pushes index straight into the row without comparing
// strings. Each row starts from the spec's defaults. A missing effect or row name stops the
// process here rather than at the first note.
void chain_build_effects(WexlEngine::Chain& c) {
  for (size_t k = 0; k < kEffectCount; ++k) {
    c.effects[k] = make_device(kEffectKinds[k]);
    if (!c.effects[k]) {
      std::fprintf(stderr, "wexl: built-in effect '%.*s' is missing\n",
                   static_cast<int>(kEffectKinds[k].size()), kEffectKinds[k].data());
      std::abort();
    }
    const DeviceSpec& spec = *builtin_spec(kEffectKinds[k]);
    c.values[k].clear();
    for (const ParamSpec& row : spec.params) c.values[k].push_back(row.def);
    for (size_t i = 0; i < kEffectSets[k].size(); ++i) {
      size_t at = 0;
      while (at < spec.params.size() && spec.params[at].name != kEffectSets[k][i]) ++at;
      if (at == spec.params.size()) {
        std::fprintf(stderr, "wexl: built-in effect '%.*s' has no row '%.*s'\n",
                     static_cast<int>(kEffectKinds[k].size()), kEffectKinds[k].data(),
                     static_cast<int>(kEffectSets[k][i].size()), kEffectSets[k][i].data());
        std::abort();
      }
      c.set_rows[k][i] = at;
    }
  }
}

void chain_set_sample_rate(WexlEngine::Chain& c, float rate, uint32_t max_block) {
  c.sample_rate = rate;
  for (auto& e : c.effects) e->set_sample_rate(rate, max_block);
  // Makes the next chain_apply send all four effects their values even where no row changed.
  c.push_all = true;
}

void chain_apply(WexlEngine::Chain& c, const WexlValues& before, const WexlValues& v) {
  c.gain.set(static_cast<float>(db_to_gain(v[kLevel])));
  // Offsets the pre-gain of the drive stage: at full drive the input is multiplied by 15 and the
  // tanh output by 1 / 3.2, about 0.31.
  c.drive_comp = static_cast<float>(1.0 / (1.0 + 2.2 * v[kDrive]));
  const bool all = c.push_all;
  if (all || changed(before, v, {kSquash})) {
    const double q = v[kSquash];
    const double m[] = {q, 6.0, 90.0, -2.0 * q, 1.0};
    push(c, kEffectOtt, m);
  }
  if (all || changed(before, v, {kComp})) {
    const double q = v[kComp];
    // Half way up this gives a threshold of -18 dB, a ratio of 5 and 3 dB of makeup.
    const double m[] = {-24.0 * q - 6.0, 2.0 + 6.0 * q, 3.0, 80.0, 6.0, 6.0 * q, 1.0};
    push(c, kEffectComp, m);
  }
  if (all || changed(before, v, {kDelay, kDelaySync, kDelayFeedback})) {
    // The values follow kDelaySet's order; swapping two would set the wrong rows without an error.
    // The mix tops out at 0.6.
    const double m[] = {v[kDelaySync], v[kDelayFeedback], 0.6 * v[kDelay], 4.0, 1.0, 250.0, 7000.0, 0.4};
    push(c, kEffectDelay, m);
  }
  if (all || changed(before, v, {kReverb, kReverbSize})) {
    // A size of 0.5 already picks algo 2, with a size of 0.6 and a decay of 2.8 s.
    const double size = v[kReverbSize];
    const double m[] = {
        size < 0.5 ? 1.0 : 2.0, 0.3 + 0.6 * size, 0.8 + 4.0 * size, 0.5 * v[kReverb], 20.0, 250.0, 0.5};
    push(c, kEffectReverb, m);
  }
  c.push_all = false;
}

// Clears the filter's memory and the effects; the wobble phase and the level glide carry on.
void chain_reset(WexlEngine::Chain& c) {
  c.ic = {};
  for (auto& e : c.effects) e->reset();
}

void chain_settle(WexlEngine::Chain& c) {
  for (auto& e : c.effects) e->settle();
  c.gain.snap();
}

void chain_process(WexlEngine::Chain& c, const WexlValues& v, float* l, float* r, uint32_t n, float* out_l,
                   float* out_r, const ProcessContext& host, uint32_t piece_offset, float& peak) {
  const double sr = c.sample_rate;
  const double tempo = host.tempo;

  const uint64_t filter = wexl_stepped(v[kFilter]);
  if (filter != 0) {
    // Damping falls from 2 to 0.1 as resonance goes from 0 to 1; staying above zero keeps the
    // filter from ringing for ever.
    const float k = static_cast<float>(2.0 - 1.9 * v[kResonance]);
    const double cycle = kWobbleBeats[std::min<uint64_t>(wexl_stepped(v[kWobbleRate]), 5)];
    // While the host plays, each piece takes its phase from the song position, so the wobble lands
    // the same on every pass. When stopped, it runs on from the last phase.
    if (host.playing) {
      const bool mapped = host.tempo_map != nullptr;
      const double t =
          static_cast<double>((mapped ? host.position : host.beat_position()) + piece_offset) / sr;
      const double beats = mapped ? tempo_map_beats_at(host.tempo_map->tempo, t) : t * tempo / 60.0;
      // With a cycle of 4, beat 10.5 gives 2.625 and so a phase of 0.625.
      const double ph = beats / cycle;
      c.wobble_phase = ph - std::floor(ph);
    }
    const double inc = (tempo / 60.0) / sr / cycle;
    const double wobble = v[kWobble];
    const double cutoff = v[kCutoff];
    // Keeps the tangent's argument below pi / 2, where it would blow up.
    const double top = 0.45 * sr;
    float ic1l = c.ic[0], ic2l = c.ic[1], ic1r = c.ic[2], ic2r = c.ic[3];
    double phase = c.wobble_phase;
    // The cutoff only moves with the wobble; without it one coefficient set serves the whole piece.
    double g_fixed = std::tan(std::numbers::pi * std::clamp(cutoff, 30.0, top) / sr);
    for (uint32_t i = 0; i < n; ++i) {
      double g = g_fixed;
      if (wobble > 0.0) {
        const double lfo = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase);
        // Swings evenly around the cutoff: at full wobble, 1000 Hz moves between about 177 and
        // 5657 Hz, lowest at phase 0.
        const double octaves = lfo * 5.0 * wobble - 2.5 * wobble;
        g = std::tan(std::numbers::pi * std::clamp(cutoff * std::exp2(octaves), 30.0, top) / sr);
      }
      // Advances even with no wobble, so turning it up mid-piece joins the cycle in time.
      phase += inc;
      phase -= std::floor(phase);
      const float gf = static_cast<float>(g);
      const float a1 = 1.0f / (1.0f + gf * (gf + k));
      const float a2 = gf * a1;
      const float a3 = gf * a2;
      auto tick = [&](float x, float& ic1, float& ic2) {
        const float d = x - ic2;
        const float band = a1 * ic1 + a2 * d;
        const float low = ic2 + a2 * ic1 + a3 * d;
        // Trapezoidal integrator update; it needs the old state, so it follows both outputs.
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        if (filter == 1) return low;
        if (filter == 2) return x - k * band - low;
        // Scaling by the damping holds the band's peak at unity whatever the resonance.
        return k * band;
      };
      l[i] = tick(l[i], ic1l, ic2l);
      r[i] = tick(r[i], ic1r, ic2r);
    }
    c.ic = {ic1l, ic2l, ic1r, ic2r};
    c.wobble_phase = phase;
  }

  if (v[kDrive] > 0.001) {
    const float pre = static_cast<float>(1.0 + 14.0 * v[kDrive]);
    const float comp = c.drive_comp;
    for (uint32_t i = 0; i < n; ++i) {
      l[i] = std::tanh(pre * l[i]) * comp;
      r[i] = std::tanh(pre * r[i]) * comp;
    }
  }

  if (v[kCrush] > 0.001) {
    const double q = v[kCrush];
    // At 0.5 each value is held for 7 samples and rounded to steps of 1/512; at 1, for 25 samples
    // and 1/8.
    const float hold = static_cast<float>(1.0 + 24.0 * q * q);
    const float levels = static_cast<float>(std::exp2(15.0 - 12.0 * q));
    float count = c.crush_count, hl = c.crush_l, hr = c.crush_r;
    for (uint32_t i = 0; i < n; ++i) {
      count += 1.0f;
      if (count >= hold) {
        // Keeping the remainder lets fractional holds average out: 2.5 alternates between 3 and 2
        // samples.
        count -= hold;
        hl = std::round(l[i] * levels) / levels;
        hr = std::round(r[i] * levels) / levels;
      }
      l[i] = hl;
      r[i] = hr;
    }
    c.crush_count = count;
    c.crush_l = hl;
    c.crush_r = hr;
  }

  ProcessContext fx;
  fx.tempo = host.tempo;
  fx.numerator = host.numerator;
  fx.denominator = host.denominator;
  // Moves the position to this piece's first frame, so tempo-synced effects do not restart from
  // the block's start.
  fx.position = host.position + piece_offset;
  fx.beat_shift = host.beat_shift;
  fx.tempo_map = host.tempo_map;
  fx.sample_rate = host.sample_rate;
  fx.playing = host.playing;
  const size_t amount_rows[kEffectCount] = {kSquash, kComp, kDelay, kReverb};
  for (size_t k = 0; k < kEffectCount; ++k) {
    // A skipped effect's state stands still until its amount rises again.
    if (v[amount_rows[k]] > 0.001) c.effects[k]->process({l, n}, {r, n}, fx);
  }

  OnePoleSmoother gain = c.gain;  // a copy the output writes cannot alias
  float p = peak;
  // Unchanged up to 0.8, then bends with a matching slope towards 1: an input of 1.0 leaves as
  // about 0.95.
  auto clip = [](float y) {
    const float a = std::fabs(y);
    if (!(a > 0.8f)) return y;
    return std::copysign(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), y);
  };
  for (uint32_t i = 0; i < n; ++i) {
    const float g = gain.step();
    const float yl = clip(l[i] * g);
    const float yr = clip(r[i] * g);
    out_l[i] = yl;
    out_r[i] = yr;
    p = std::max({p, std::fabs(yl), std::fabs(yr)});
  }
  c.gain = gain;
  // Only ever raised here, so the peak spans pieces until the caller lowers it.
  peak = p;
}

}  // namespace vq
