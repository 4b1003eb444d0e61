// The amp: per-model filters and gain stages; the stage offsets cancel at zero so silence stays silent.
#include "engine/dsp/more/amp.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics_common.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Cookbook sections with alpha = sin(w0) / divisor, i.e. Q = divisor / 2.
BiquadCoeffs design(BiquadShape shape, float rate, float f, float divisor, float gain_db = 0.0f) {
  // A divisor of 1.414 gives Q 0.707, the maximally flat setting that most of the cuts and shelves
  // below use.
  return biquad_design(shape, rate, f, 0.5f * divisor, gain_db);
}

// Assigns only the coefficient part of the filter, so its running state survives and a parameter
// change does not restart the sound from silence.
void set(Biquad& b, const BiquadCoeffs& c) { static_cast<BiquadCoeffs&>(b) = c; }

struct Models {
  float a_hz, b_db, d_hz, k2;  // filter A, bell B gain, filter D, second-stage gain
};
// The row index is the model number. Row 0 has no second-stage gain because that stage is compiled
// out for model 0.
constexpr Models kModels[3] = {{90.0f, 2.0f, 9000.0f, 0.0f}, {90.0f, 6.0f, 7500.0f, 2.5f}, {140.0f, 9.0f, 6500.0f, 6.0f}};

// One sample through one channel's chain; `pre` receives the level entering the first stage.
template <int Model>
inline float amp_sample(AmpChannel& s, float x, float drive, float level, bool cab, float off1, float off2,
                        float& pre) {
  // Taken before the bias is added, so the drive meter shows the filtered, amplified signal and
  // reads 0 on silence.
  pre = drive * s.b.process(s.a.process(x));
  // The 0.15 bias makes the curve clip the two half-waves unequally. off1 is the same curve at
  // 0.15, so zero input gives exactly zero.
  float y = dyn::tanh_fast(pre + 0.15f) - off1;
  y = s.d.process(s.c.process(y));
  if constexpr (Model >= 1) {
    // Biased the other way: at y = 0 this is tanh_fast(-0.1) + tanh_fast(0.1), which cancels
    // because the curve is odd. Changing 0.1 here means changing off2 in run_pair too.
    y = dyn::tanh_fast(kModels[Model].k2 * y - 0.1f) + off2;
    y = s.e.process(y);
  }
  // No bias here, so no offset has to be removed.
  if constexpr (Model == 2) y = dyn::tanh_fast(2.5f * y);
  y = s.i.process(s.h.process(s.g.process(s.f.process(y))));
  if (cab) {
    for (Biquad& b : s.cab) y = b.process(y);
  }
  return y * level;
}

// The two channels are independent chains; running them in one loop lets their filters overlap.
template <int Model>
void run_pair(AmpChannel& cl, AmpChannel& cr, std::span<float> left, std::span<float> right, float drive,
              float level, bool cab, float& in_peak, float& drive_peak, float& out_peak) {
  const float off1 = dyn::tanh_fast(0.15f);
  const float off2 = dyn::tanh_fast(0.1f);
  // The loop works on local copies, which sample writes cannot alias; the state must be copied
  // back after it or the filters would lose their history between blocks.
  AmpChannel sl = cl, sr = cr;
  float ip = in_peak, dp = drive_peak, op = out_peak;
  // Only the left length is checked, so the caller must pass spans of equal length, as process
  // does by trimming both.
  for (size_t k = 0; k < left.size(); ++k) {
    const float xl = left[k], xr = right[k];
    float pl, pr;
    const float yl = amp_sample<Model>(sl, xl, drive, level, cab, off1, off2, pl);
    const float yr = amp_sample<Model>(sr, xr, drive, level, cab, off1, off2, pr);
    left[k] = yl;
    right[k] = yr;
    ip = std::max(ip, std::max(std::fabs(xl), std::fabs(xr)));
    dp = std::max(dp, std::max(std::fabs(pl), std::fabs(pr)));
    op = std::max(op, std::max(std::fabs(yl), std::fabs(yr)));
  }
  cl = sl;
  cr = sr;
  in_peak = ip;
  drive_peak = dp;
  out_peak = op;
}

}  // namespace

Amp::Amp() {
  auto [m, t] = Tap::with_meters(0, 1);
  meters = std::move(m);
  tap_shared = std::move(t);
}

// Filter coefficients are not redesigned here. They depend on sample_rate and are computed in
// set_params, which must therefore run afterwards for the filters to fit the new rate.
void Amp::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  meters_set_rate(meters, *tap_shared, rate);
}

void Amp::set_params(const ParamMap& params) {
  const dyn::ParamReader p(params, "amp");
  // Rounds, then clamps, so that the value is a valid kModels index: 1.6 becomes 2, and 7 also
  // becomes 2.
  model = static_cast<uint8_t>(std::clamp(round_saturate<int>(p("model")), 0, 2));
  drive = dyn::db_to_gain(static_cast<float>(p("gain_db")));
  cab_on = p("cab") > 0.5;
  output_level = dyn::db_to_gain(static_cast<float>(p("level_db")));

  const float r = sample_rate;
  const Models& m = kModels[model];
  using S = BiquadShape;
  const BiquadCoeffs a = design(S::HighPass, r, m.a_hz, 1.414f);
  const BiquadCoeffs b = design(S::Peak, r, 750.0f, 1.2f, m.b_db);
  const BiquadCoeffs c = design(S::HighPass, r, 160.0f, 1.414f);
  const BiquadCoeffs d = design(S::LowPass, r, m.d_hz, 1.414f);
  const BiquadCoeffs e = design(S::HighPass, r, 60.0f, 1.414f);
  const BiquadCoeffs f = design(S::LowShelf, r, 130.0f, 1.414f, static_cast<float>(p("bass")));
  const BiquadCoeffs g = design(S::Peak, r, 650.0f, 1.4f, static_cast<float>(p("mid")));
  const BiquadCoeffs h = design(S::HighShelf, r, 3200.0f, 1.414f, static_cast<float>(p("treble")));
  const BiquadCoeffs i = design(S::Peak, r, 4200.0f, 1.8f, static_cast<float>(p("presence")));
  // Designed even when the cabinet is off, so cab_on alone decides whether amp_sample runs them.
  // The two low-passes in series give a steeper roll-off than one.
  const BiquadCoeffs cab[6] = {
      design(S::HighPass, r, 85.0f, 1.8f),        design(S::Peak, r, 115.0f, 2.4f, 3.0f),
      design(S::Peak, r, 420.0f, 2.0f, -3.5f),    design(S::Peak, r, 2700.0f, 2.6f, 4.0f),
      design(S::LowPass, r, 5200.0f, 1.6f),       design(S::LowPass, r, 6000.0f, 1.2f),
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

// Drive, model and the other settings stay as they are.
void Amp::reset() {
  for (AmpChannel* ch : {&left_ch, &right_ch}) {
    for (Biquad& b : ch->cab) b.reset();
    for (Biquad* b : {&ch->a, &ch->b, &ch->c, &ch->d, &ch->e, &ch->f, &ch->g, &ch->h, &ch->i}) b->reset();
  }
}

void Amp::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  // Frames beyond the shorter channel are left untouched.
  const size_t n = std::min(left.size(), right.size());
  left = left.first(n);
  right = right.first(n);
  float in_peak = 0.0f, drive_peak = 0.0f, out_peak = 0.0f;
  using Run = void (*)(AmpChannel&, AmpChannel&, std::span<float>, std::span<float>, float, float, bool, float&,
                       float&, float&);
  // One instance per model, so the model is chosen once per block and not for each sample.
  static constexpr Run kRun[3] = {run_pair<0>, run_pair<1>, run_pair<2>};
  kRun[std::min<uint8_t>(model, 2)](left_ch, right_ch, left, right, drive, output_level, cab_on, in_peak, drive_peak,
                                    out_peak);

  Tap& tap = *tap_shared;
  TapRing& ring = tap.ring(0);
  // The buffers already hold the output here, so the ring gets the mono mix after the amp.
  for (size_t k = 0; k < n; ++k) tap_ring_push(ring, (left[k] + right[k]) * 0.5f);
  // The peaks are linear and cover this block only; an empty block publishes zeros.
  tap.set_slot(0, in_peak);
  tap.set_slot(1, drive_peak);
  tap.set_slot(2, out_peak);
}

std::unique_ptr<Device> make_amp_device() { return std::make_unique<Amp>(); }

}  // namespace vq
