// The metronome: grid search per block, two alternating voices, four synthesised sounds.
#include "engine/dsp/utility/click.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/catalog.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/dsp/dynamics/classic_common.h"
#include "engine/param_binding.h"
#include "engine/tempo.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// One row per sound. accent_hz is used only for a bar start with the accent on, and length_s is
// where a voice is cut off, whatever its envelope has reached by then.
struct SoundSpec {
  float beat_hz, sub_hz, accent_hz;
  double length_s;
};

constexpr SoundSpec kSounds[4] = {
    {1000.0f, 1250.0f, 1600.0f, 0.03},  // Beep
    {1800.0f, 1500.0f, 2350.0f, 0.06},  // Wood
    {3200.0f, 2600.0f, 4200.0f, 0.02},  // Tick
    {560.0f, 480.0f, 760.0f, 0.25},     // Bell
};

// Every voice starts from this same seed, so the noise burst of the Tick sound is identical on
// each click.
constexpr uint32_t kTickSeed = 625341585u;
constexpr float kSubdivisionGain = 0.39810717f;  // -8 dB

constexpr std::array<std::string_view, 5> kRows = {
    "sound", "accent", "accent_db", "subdivision", "level_db",
};  // the catalog row, in order
// Names are turned into indices at compile time, from the same list the binding is built with, so
// reordering kRows keeps both in step.
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

uint64_t sample_ceil(double x) { return saturate_cast<uint64_t>(std::max(0.0, std::ceil(x))); }

// The phase is wrapped to 0..1 in double before the cast to float, so the sine does not lose
// precision as the time grows.
inline float osc(double f, double t) {
  const double ph = f * t;
  return std::sin(static_cast<float>(2.0 * std::numbers::pi * (ph - std::floor(ph))));
}

}  // namespace

std::optional<ClickPoint> click_next(const ProcessContext& ctx, double rate, uint32_t subdivision,
                                     uint64_t p) {
  const uint32_t s = std::max<uint32_t>(subdivision, 1);
  const double pd = static_cast<double>(p);
  if (ctx.tempo_map != nullptr) {
    double from = pd / rate;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const GridPoint g = tempo_map_next_grid(*ctx.tempo_map, from, s);
      // The slack of a millionth of a sample stops rounding noise from delaying a click:
      // 24000.0000001 becomes 24000, not 24001.
      const uint64_t pos = sample_ceil(g.time * rate - 1e-6);
      if (pos >= p) return ClickPoint{pos, g.kind};
      // The point fell before p once converted to samples, so the search resumes just after it.
      // Four tries bound the work on the audio thread.
      from = g.time + 1e-6;
    }
    return std::nullopt;
  }
  const double tempo = ctx.tempo > 1.0 ? ctx.tempo : 1.0;  // NaN counts as the floor too
  // A zero numerator or denominator counts as 1, which keeps the division below and the modulo by
  // per_bar defined.
  const double num = ctx.numerator == 0 ? 1.0 : ctx.numerator;
  const double den = ctx.denominator == 0 ? 1.0 : ctx.denominator;
  // Seconds between grid points: 120 BPM in 4/4 with two subdivisions gives 0.25 s.
  const double step = (60.0 / tempo) * 4.0 / den / s;
  if (!(step > 0.0) || !std::isfinite(step)) return std::nullopt;  // an infinite tempo has no grid
  const uint64_t per_bar = saturate_cast<uint64_t>(num) * s;
  // The slack lets a p that lies on a grid point find that point itself. At 48000 Hz with a 0.25 s
  // step, p = 12001 gives k = 2 and position 24000; with s = 2 in 4/4 that is a beat, kind 1, as 2
  // is a multiple of s but not of the 8 steps in a bar.
  double k = std::max(0.0, std::ceil((pd / rate) / step - 1e-7));
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint64_t pos = sample_ceil(k * step * rate - 1e-6);
    if (pos >= p) {
      const uint64_t ki = saturate_cast<uint64_t>(k);
      const uint8_t kind = ki % per_bar == 0 ? 0 : (ki % s == 0 ? 1 : 2);
      return ClickPoint{pos, kind};
    }
    k = std::ceil((k * step + 1e-6) / step - 1e-7);
  }
  return std::nullopt;
}

Click::Click() : BoundDevice(Tap::make(0, 2)) { bound = ParamBinding("click", kRows); }

void Click::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  // The comparison is false for NaN too, so later divisions by the rate always have at least 1
  // below them.
  sample_rate = rate > 1.0f ? rate : 1.0f;
}

void Click::apply_params() {
  const ParamBinding& p = bound;
  // start() uses this as an index into kSounds, so it must stay within 0..3.
  sound = static_cast<uint8_t>(std::clamp(round_saturate<int>(p[row("sound")]), 0, 3));
  accent = p[row("accent")] >= 0.5;
  const double adb = p[row("accent_db")];
  // A NaN fails the comparison with itself and falls back to the initial 6 dB; the level below
  // does the same with -6 dB.
  accent_db = adb == adb ? static_cast<float>(std::clamp(adb, 0.0, 12.0)) : 6.0f;
  subdivision = static_cast<uint32_t>(std::clamp(round_saturate<int>(p[row("subdivision")]), 1, 4));
  const double ldb = p[row("level_db")];
  level = static_cast<float>(db_to_gain(ldb == ldb ? std::clamp(ldb, -36.0, 6.0) : -6.0));
}

void Click::reset() {
  for (Voice& v : voices) v = Voice{};
}

// Copies all a click needs into its voice, so later parameter changes leave a ringing click alone.
// A bar start with the accent off sounds like an ordinary beat.
void Click::start(uint8_t kind) {
  const SoundSpec& spec = kSounds[sound];
  const bool accented = kind == 0 && accent;
  const float frequency = accented ? spec.accent_hz : (kind == 2 ? spec.sub_hz : spec.beat_hz);
  // With the level at -6 dB, a 6 dB accent comes out at about 1.0 and a subdivision at about 0.2.
  const float factor = accented ? db_to_gain_pow(accent_db) : (kind == 2 ? kSubdivisionGain : 1.0f);
  const float amplitude = level * factor;
  tap_shared->set_slot(0, static_cast<float>(kind));
  tap_shared->set_slot(1, amplitude);
  Voice& v = voices[next_voice];
  const uint32_t length = saturate_cast<uint32_t>(spec.length_s * sample_rate);
  v = Voice{length, 0, length, amplitude, frequency, kTickSeed, sound};
  // Alternating voices lets the previous click ring out under the new one; a third click within
  // one sound's length cuts off the oldest.
  next_voice ^= 1u;
}

void Click::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const double rate = sample_rate;
  const uint64_t p0 = ctx.tempo_map != nullptr ? ctx.position : ctx.beat_position();
  std::optional<ClickPoint> next;
  // Stopping the transport only prevents new clicks; voices already sounding still play to their
  // end below.
  if (ctx.playing) next = click_next(ctx, rate, subdivision, p0);
  // Half a millisecond, 24 samples at 48000 Hz, over which each voice ramps down so that its
  // cut-off makes no step.
  const float fade_len = static_cast<float>(0.0005 * rate);

  for (size_t i = 0; i < n; ++i) {
    const uint64_t here = p0 + i;
    if (next && next->position == here) {
      start(next->kind);
      // Searching from the following sample keeps the same point from firing again; the test keeps
      // here + 1 from wrapping to 0.
      next = here == UINT64_MAX ? std::nullopt : click_next(ctx, rate, subdivision, here + 1);
    }
    float sum = 0.0f;
    for (Voice& v : voices) {
      if (v.remaining == 0) continue;
      const double t = v.elapsed / rate;
      const double f = v.frequency;
      float s;
      switch (v.sound) {
        case 0: {
          // Linear fall to zero, squared where it is applied: halfway through, the beep is at a
          // quarter of its amplitude.
          const float env = static_cast<float>(v.remaining) / static_cast<float>(v.length);
          s = osc(f, t) * env * env;
          break;
        }
        case 1:
          s = (osc(f, t) + 0.55f * osc(1.58 * f, t)) * std::exp(static_cast<float>(-t / 0.009)) * 0.8f;
          break;
        case 2: {
          // Unsigned wrap-around is part of the generator. The top 23 bits give a value in 0..1,
          // spread to -1..1 and faded out over the first 1.5 ms.
          v.seed = v.seed * 1664525u + 1013904223u;
          float noise = 0.0f;
          if (t < 0.0015) {
            const float u = static_cast<float>(v.seed >> 9) / 8388608.0f;
            noise = (2.0f * u - 1.0f) * static_cast<float>(1.0 - t / 0.0015) * 0.6f;
          }
          s = osc(f, t) * std::exp(static_cast<float>(-t / 0.0025)) + noise;
          break;
        }
        default:
          // The two partials are driven into the saturator before the envelope, so the bell's
          // colour stays the same as it decays.
          s = tanh_rational(1.6f * (osc(f, t) + 0.8f * osc(1.504 * f, t))) *
              std::exp(static_cast<float>(-t / 0.055)) * 0.75f;
          break;
      }
      sum += s * v.amplitude * std::min(static_cast<float>(v.remaining) / fade_len, 1.0f);
      ++v.elapsed;
      --v.remaining;
    }
    left[i] += sum;
    right[i] += sum;
  }
}

std::unique_ptr<Device> click_new() { return std::make_unique<Click>(); }
std::unique_ptr<Device> make_click_device() { return click_new(); }

}  // namespace vq
