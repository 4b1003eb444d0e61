// The amp: per-model filters and gain stages; the stage offsets cancel at zero so silence stays silent.
#include "engine/dsp/colour/amp.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 8> kRows = {
    "model", "gain_db", "bass", "mid", "treble", "presence", "cab", "level_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Cookbook sections with alpha = sin(w0) / divisor, i.e. Q = divisor / 2.
BiquadCoeffs design(BiquadShape shape, float rate, float f, float divisor, float gain_db = 0.0f) {
  return biquad_design(shape, rate, f, 0.5f * divisor, gain_db);
}

void set(Biquad& b, const BiquadCoeffs& c) { static_cast<BiquadCoeffs&>(b) = c; }

struct Models {
  float a_hz, b_db, d_hz, k2;  // filter A, bell B gain, filter D, second-stage gain
};
constexpr Models kModels[3] = {
    {90.0f, 2.0f, 9000.0f, 0.0f}, {90.0f, 6.0f, 7500.0f, 2.5f}, {140.0f, 9.0f, 6500.0f, 6.0f}};

using lanes::F2;  // left and right side by side

// One section for both channels at once; per channel the arithmetic is that of Biquad::process.
struct Section2 {
  F2 b0, b1, b2, a1, a2, s1, s2;
  Section2(const Biquad& l, const Biquad& r)
      : b0{l.b0, r.b0},
        b1{l.b1, r.b1},
        b2{l.b2, r.b2},
        a1{l.a1, r.a1},
        a2{l.a2, r.a2},
        s1{l.s1, r.s1},
        s2{l.s2, r.s2} {}
  F2 process(F2 x) {
    const F2 y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
  void store(Biquad& l, Biquad& r) const {
    l.s1 = s1[0];
    r.s1 = s1[1];
    l.s2 = s2[0];
    r.s2 = s2[1];
  }
};

inline F2 tanh2(F2 x) { return F2{tanh_series_exp(x[0]), tanh_series_exp(x[1])}; }

struct Chain2 {
  Section2 a, b, c, d, e, f, g, h, i;
  Section2 cab[6];
  Chain2(const AmpChannel& l, const AmpChannel& r)
      : a(l.a, r.a),
        b(l.b, r.b),
        c(l.c, r.c),
        d(l.d, r.d),
        e(l.e, r.e),
        f(l.f, r.f),
        g(l.g, r.g),
        h(l.h, r.h),
        i(l.i, r.i),
        cab{{l.cab[0], r.cab[0]}, {l.cab[1], r.cab[1]}, {l.cab[2], r.cab[2]},
            {l.cab[3], r.cab[3]}, {l.cab[4], r.cab[4]}, {l.cab[5], r.cab[5]}} {}
  void store(AmpChannel& l, AmpChannel& r) const {
    a.store(l.a, r.a);
    b.store(l.b, r.b);
    c.store(l.c, r.c);
    d.store(l.d, r.d);
    e.store(l.e, r.e);
    f.store(l.f, r.f);
    g.store(l.g, r.g);
    h.store(l.h, r.h);
    i.store(l.i, r.i);
    for (int k = 0; k < 6; ++k) cab[k].store(l.cab[k], r.cab[k]);
  }
};

// The tone stack, the cabinet and the level of one sample of both channels. Switched off, the cabinet
// still runs on what would reach it, unheard: it comes back holding the playing signal's state, where
// one that stood still rang out what played when it went off, and one cleared stepped under a tone.
template <bool Cab>
inline F2 amp_back(Chain2& s, F2 y, float level) {
  y = s.i.process(s.h.process(s.g.process(s.f.process(y))));
  F2 cabinet = y;
  for (Section2& b : s.cab) cabinet = b.process(cabinet);
  return (Cab ? cabinet : y) * level;
}

constexpr size_t kStretch = 128;  // frames between the gain stages and the tone stack

// The two channels side by side, so that their filters share each instruction. Each stretch goes stage
// by stage over all its frames, so the loops with the library exp calls in the gain stages hold no
// filter state across the calls; per sample the arithmetic and its order are unchanged.
template <int Model, bool Cab>
void run_pair(AmpChannel& cl, AmpChannel& cr, std::span<float> left, std::span<float> right, float drive,
              float level, float& in_peak, float& drive_peak, float& out_peak) {
  const float off1 = tanh_series_exp(0.15f);
  const float off2 = tanh_series_exp(0.1f);
  Chain2 s(cl, cr);
  float ip = in_peak, dp = drive_peak, op = out_peak;
  F2 mid[kStretch];
  for (size_t at = 0; at < left.size(); at += kStretch) {
    const size_t len = std::min(kStretch, left.size() - at);
    float* l = left.data() + at;
    float* r = right.data() + at;
    for (size_t k = 0; k < len; ++k) {
      const float xl = l[k], xr = r[k];
      const F2 pre = drive * s.b.process(s.a.process(F2{xl, xr}));
      mid[k] = pre;
      ip = std::max(ip, std::max(std::fabs(xl), std::fabs(xr)));
      dp = std::max(dp, std::max(std::fabs(pre[0]), std::fabs(pre[1])));
    }
    for (size_t k = 0; k < len; ++k) mid[k] = tanh2(mid[k] + 0.15f) - off1;
    for (size_t k = 0; k < len; ++k) mid[k] = s.d.process(s.c.process(mid[k]));
    if constexpr (Model >= 1) {
      for (size_t k = 0; k < len; ++k) mid[k] = tanh2(kModels[Model].k2 * mid[k] - 0.1f) + off2;
      for (size_t k = 0; k < len; ++k) mid[k] = s.e.process(mid[k]);
    }
    if constexpr (Model == 2) {
      for (size_t k = 0; k < len; ++k) mid[k] = tanh2(2.5f * mid[k]);
    }
    for (size_t k = 0; k < len; ++k) {
      const F2 y = amp_back<Cab>(s, mid[k], level);
      const float yl = y[0], yr = y[1];
      l[k] = yl;
      r[k] = yr;
      op = std::max(op, std::max(std::fabs(yl), std::fabs(yr)));
    }
  }
  s.store(cl, cr);
  in_peak = ip;
  drive_peak = dp;
  out_peak = op;
}

}  // namespace

Amp::Amp() : BoundDevice(0, 1) { bound = ParamBinding("amp", kRows); }

void Amp::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  prepare_meters(rate);
}

void Amp::apply_params() {
  const ParamBinding& p = bound;
  model = static_cast<uint8_t>(std::clamp(round_saturate<int>(p[row("model")]), 0, 2));
  drive = db_to_gain_exp(static_cast<float>(p[row("gain_db")]));
  cab_on = p[row("cab")] > 0.5;
  output_level = db_to_gain_exp(static_cast<float>(p[row("level_db")]));

  const float r = sample_rate;
  const Models& m = kModels[model];
  using S = BiquadShape;
  const BiquadCoeffs a = design(S::HighPass, r, m.a_hz, 1.414f);
  const BiquadCoeffs b = design(S::Peak, r, 750.0f, 1.2f, m.b_db);
  const BiquadCoeffs c = design(S::HighPass, r, 160.0f, 1.414f);
  const BiquadCoeffs d = design(S::LowPass, r, m.d_hz, 1.414f);
  const BiquadCoeffs e = design(S::HighPass, r, 60.0f, 1.414f);
  const BiquadCoeffs f = design(S::LowShelf, r, 130.0f, 1.414f, static_cast<float>(p[row("bass")]));
  const BiquadCoeffs g = design(S::Peak, r, 650.0f, 1.4f, static_cast<float>(p[row("mid")]));
  const BiquadCoeffs h = design(S::HighShelf, r, 3200.0f, 1.414f, static_cast<float>(p[row("treble")]));
  const BiquadCoeffs i = design(S::Peak, r, 4200.0f, 1.8f, static_cast<float>(p[row("presence")]));
  const BiquadCoeffs cab[6] = {
      design(S::HighPass, r, 85.0f, 1.8f),     design(S::Peak, r, 115.0f, 2.4f, 3.0f),
      design(S::Peak, r, 420.0f, 2.0f, -3.5f), design(S::Peak, r, 2700.0f, 2.6f, 4.0f),
      design(S::LowPass, r, 5200.0f, 1.6f),    design(S::LowPass, r, 6000.0f, 1.2f),
  };
  for (AmpChannel* ch : {&left_ch, &right_ch}) {
    for (int k = 0; k < 6; ++k) set(ch->cab[k], cab[k]);
    set(ch->a, a);
    set(ch->b, b);
    set(ch->c, c);
    set(ch->d, d);
    set(ch->e, e);
    set(ch->f, f);
    set(ch->g, g);
    set(ch->h, h);
    set(ch->i, i);
  }
}

void Amp::reset() {
  for (AmpChannel* ch : {&left_ch, &right_ch}) {
    for (Biquad& b : ch->cab) b.reset();
    for (Biquad* b : {&ch->a, &ch->b, &ch->c, &ch->d, &ch->e, &ch->f, &ch->g, &ch->h, &ch->i}) b->reset();
  }
  second_stage_ran = true;
}

void Amp::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  left = left.first(n);
  right = right.first(n);
  float in_peak = 0.0f, drive_peak = 0.0f, out_peak = 0.0f;
  using Run = void (*)(AmpChannel&, AmpChannel&, std::span<float>, std::span<float>, float, float, float&,
                       float&, float&);
  static constexpr Run kRun[2][3] = {{run_pair<0, false>, run_pair<1, false>, run_pair<2, false>},
                                     {run_pair<0, true>, run_pair<1, true>, run_pair<2, true>}};
  // Back after blocks it stood still in, the second stage's filter would ring out what played then.
  const bool second_stage = model >= 1;
  if (second_stage && !second_stage_ran) {
    left_ch.e.reset();
    right_ch.e.reset();
  }
  second_stage_ran = second_stage;
  kRun[cab_on ? 1 : 0][std::min<uint8_t>(model, 2)](left_ch, right_ch, left, right, drive, output_level,
                                                    in_peak, drive_peak, out_peak);

  Tap& tap = *tap_shared;
  TapRing& ring = tap.ring(0);
  for (size_t k = 0; k < n; ++k) tap_ring_push(ring, (left[k] + right[k]) * 0.5f);
  tap.set_slot(0, in_peak);
  tap.set_slot(1, drive_peak);
  tap.set_slot(2, out_peak);
}

std::unique_ptr<Device> make_amp_device() { return std::make_unique<Amp>(); }

}  // namespace vq
