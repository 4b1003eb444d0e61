// The modulation LFO clock.
#include "engine/dsp/modulation/lfo.h"

#include <algorithm>
#include <cmath>

namespace vq {

double mod_wrap(double x) {
  if (!std::isfinite(x)) return 0.0;
  double w = std::fmod(x, 1.0);
  if (w < 0.0) w += 1.0;
  // A tiny negative input rounds up to exactly 1 after the addition.
  return w >= 1.0 ? 0.0 : w;
}

LfoBlock mod_lfo_advance(ModLfo& lfo, const ProcessContext& ctx, float sample_rate, float rate_hz,
                         float sync_beats, uint64_t frames) {
  LfoBlock out;
  if (!(sample_rate > 0.0f)) {
    out.start = mod_wrap(lfo.phase);
    return out;
  }
  const double sr = sample_rate;
  const double n = static_cast<double>(frames);
  if (sync_beats > 0.0f) {
    const double tempo = std::isfinite(ctx.tempo) ? std::max(ctx.tempo, 20.0) : 120.0;
    const double b = tempo / 60.0 / sr;  // beats per sample
    const double start_beats = ctx.playing ? static_cast<double>(ctx.beat_position()) * b : lfo.beat_position;
    lfo.beat_position = start_beats + b * n;
    lfo.increment = 0.0;
    out.start = mod_wrap(start_beats / sync_beats);
    out.increment = b / sync_beats;
  } else {
    const double inc = static_cast<double>(rate_hz) / sr;
    if (inc != lfo.increment) {
      // A new stretch starts where the last block ended, so a rate change does not jump.
      lfo.anchor_phase = lfo.phase;
      lfo.sample_count = 0;
      lfo.increment = inc;
    }
    out.start = mod_wrap(static_cast<double>(lfo.sample_count) * inc + lfo.anchor_phase);
    out.increment = inc;
    lfo.sample_count += frames;
  }
  lfo.phase = mod_wrap(n * out.increment + out.start);
  out.rate = static_cast<float>(sr * out.increment);
  return out;
}

}  // namespace vq
