// The styled stereo echo: four fractional delay lines, loop filters and drive, swing, ducking and width.
// Index of sections:
// [SECTION] Helpers                    (parameter reads, choices, the delay held inside the line)
// [SECTION] Repeat listing             (the repeats the panel draws)
// [SECTION] Set-up                     (rate, parameters, reset)
// [SECTION] Line paths                 (loop state, reads, stereo, ping-pong and tape paths, steady taps)
// [SECTION] Glides, ducking and width  (settled glides, the ducker, the width)
// [SECTION] The block                  (delay plans, the style filter, the block)
#include "engine/dsp/space/echo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 14> kRows = {
    "time_ms", "sync", "feedback",   "ping_pong", "low_cut", "high_cut", "mix",
    "style",   "feel", "saturation", "wobble",    "duck",    "width",    "heads",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }
constexpr EchoHeadRow kHeads[7] = {
    {"1", 1, {1, 0, 0}, 1},   {"2", 1, {2, 0, 0}, 2},   {"3", 1, {3, 0, 0}, 3},     {"1+2", 2, {1, 2, 0}, 2},
    {"2+3", 2, {2, 3, 0}, 3}, {"1+3", 2, {1, 3, 0}, 3}, {"1+2+3", 3, {1, 2, 3}, 3},
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kTanh015 = 0.14888504f;
// Samples of each second line cleared per frame of a block while another path runs: a clear in step with
// the audio (about 35 ms of it for the 4.5 s lines at any rate), costing short blocks no more than long.
constexpr uint64_t kSecondsPerFrame = 128;

// [SECTION] Helpers

// The map's value, else the catalog default: the repeat listing reads whole maps away from the audio
// thread.
double param(const ParamMap& m, std::string_view name) {
  const DeviceSpec* spec = builtin_spec("delay");
  for (const ParamSpec& r : spec->params) {
    if (r.name == name) return param_read(m, r, ParamPolicy::AsGiven);
  }
  return 0.0;
}

// A choice read the way every stepped parameter is: narrowed to float, rounded, held in 0..hi.
uint32_t choice(double v, uint32_t hi) {
  const int64_t r = round_saturate<int64_t>(static_cast<float>(v));
  return static_cast<uint32_t>(std::clamp<int64_t>(r, 0, hi));
}

enum class Path { Stereo, PingPong, Space };

// Each line holds 4.5 s.
uint64_t line_length(double rate) {
  return std::max<uint64_t>(static_cast<uint64_t>(std::floor(4.5 * rate)), 4);
}

// A delay of `d` samples held inside a line of `lenf` samples, whose longest read is `m` times the delay.
double held_delay(double d, double lenf, double m) {
  d = d > 1.0 ? d : 1.0;  // NaN falls to 1 as well
  return std::min(d, (lenf - 2.0) / m);
}

// The longest read as a multiple of the delay: a space echo's largest head, else the swing's 1.5.
double longest_read(uint32_t style, const EchoHeadRow& row) {
  return style == 3 ? static_cast<double>(row.largest) : 1.5;
}

}  // namespace

std::span<const EchoHeadRow> echo_heads() { return kHeads; }

double echo_played_time(double t, uint32_t style, uint32_t heads, double sample_rate) {
  if (!(sample_rate > 0.0)) return t;
  const double lenf = static_cast<double>(line_length(sample_rate));
  return held_delay(t * sample_rate, lenf, longest_read(style, kHeads[std::min(heads, 6u)])) / sample_rate;
}

// [SECTION] Repeat listing

std::vector<EchoRepeat> echo_repeats(const ParamMap& params, double tempo, double sample_rate,
                                     double span_s) {
  std::vector<EchoRepeat> out;
  const double sync = param(params, "sync");
  const uint32_t style = choice(param(params, "style"), 4);
  const double set = sync > 0.0 ? sync * 60.0 / std::max(tempo, 1.0) : param(params, "time_ms") * 0.001;
  const double t = echo_played_time(set, style, choice(param(params, "heads"), 6), sample_rate);
  const double lp = gain_to_db_log10(param(params, "feedback"), 1e-6);
  const bool ping_pong = style == 4 || (param(params, "ping_pong") > 0.5 && style != 3);
  constexpr uint32_t kMaxPasses = 256;
  if (style == 3) {
    const EchoHeadRow& row = kHeads[choice(param(params, "heads"), 6)];
    const double g = gain_to_db_log10(1.0 / std::sqrt(static_cast<double>(row.count)));
    const double hmax = row.largest;
    for (uint32_t k = 0; k < kMaxPasses; ++k) {
      if (k * hmax * t > span_s) break;
      const double level = k * lp + g;
      if (level < -70.0) break;
      for (uint32_t h = 0; h < row.count; ++h) {
        const double time = row.multiples[h] * t + k * hmax * t;
        if (time <= span_s) out.push_back({time, static_cast<float>(level), k, true, true});
      }
    }
  } else {
    const double f = param(params, "feel") / 100.0;
    double time = 0.0;
    for (uint32_t k = 0; k < kMaxPasses; ++k) {
      const double level = k * lp;
      if (level < -70.0) break;
      time += t * ((k % 2 == 0) ? 1.0 + f : 1.0 - f);
      if (time > span_s) break;
      const bool even = k % 2 == 0;
      out.push_back({time, static_cast<float>(level), k, !ping_pong || even, !ping_pong || !even});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const EchoRepeat& a, const EchoRepeat& b) { return a.time < b.time; });
  return out;
}

Echo::Echo() : BoundDevice(2, 0) { bound = ParamBinding("delay", kRows, ParamPolicy::AsGiven); }

// [SECTION] Set-up

void Echo::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  if (!(rate > 0.0f)) return;  // no line can be sized; the device keeps passing audio through
  sample_rate_ = rate;
  const uint64_t len = line_length(rate);
  for (auto& line : lines_) line.assign(len, 0.0f);
  seconds_left_ = false;
  write_ = 0;
  cd_ = 1.0 - std::exp(-1.0 / (static_cast<double>(rate) / 24.0));
  xfade_step_ = static_cast<float>(1.0 / (0.05 * rate));
  xfade_ = 1.0f;
  const auto e = [rate](double t) { return static_cast<float>(std::exp(-1.0 / (t * rate))); };
  env_rise_ = e(0.0005);
  env_fall_ = e(0.040);
  red_rise_ = e(0.008);
  red_fall_ = e(0.250);
  style_cut_ = 0.0f;
  const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.03 * rate)));
  for (OnePoleSmoother* s :
       {&sm_.feedback, &sm_.mix, &sm_.feel, &sm_.saturation, &sm_.wobble, &sm_.duck, &sm_.width})
    s->coeff = c;
  prepare_meters(rate);
}

void Echo::apply_params() {
  const ParamBinding& p = bound;
  time_ms_ = p[row("time_ms")];
  sync_ = p[row("sync")];
  // Other devices build this one with their own values, so the loop gain is held in range here.
  const double fb = p[row("feedback")];
  sm_.feedback.set(static_cast<float>(fb >= 0.0 ? std::min(fb, 0.95) : 0.0));
  sm_.mix.set(static_cast<float>(p[row("mix")]));
  sm_.feel.set(static_cast<float>(p[row("feel")] / 100.0));
  sm_.saturation.set(static_cast<float>(p[row("saturation")]));
  sm_.wobble.set(static_cast<float>(p[row("wobble")]));
  sm_.duck.set(static_cast<float>(p[row("duck")]));
  sm_.width.set(static_cast<float>(p[row("width")]));
  ping_pong_ = static_cast<float>(p[row("ping_pong")]) > 0.5f;
  style_ = choice(p[row("style")], 4);
  heads_ = choice(p[row("heads")], 6);
  const float low_cut = static_cast<float>(p[row("low_cut")]);
  const float high_cut = static_cast<float>(p[row("high_cut")]);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, sample_rate_, low_cut, 0.707f, 0.0f);
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, sample_rate_, high_cut, 0.707f, 0.0f);
  for (Biquad& b : loop_hp_) static_cast<BiquadCoeffs&>(b) = hp;
  for (Biquad& b : loop_lp_) static_cast<BiquadCoeffs&>(b) = lp;
}

void Echo::reset() {
  for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
  seconds_left_ = false;
  for (auto* bank : {&loop_hp_, &loop_lp_, &style_lp_})
    for (Biquad& b : *bank) b.reset();
  duck_env_ = 0.0f;
  duck_db_ = 0.0f;
  ds_ = 0.0;
  xfade_ = 1.0f;
  write_ = 0;
  wow_phase_ = 0.0;
  flutter_phase_ = 0.0;
  for (OnePoleSmoother* s :
       {&sm_.feedback, &sm_.mix, &sm_.feel, &sm_.saturation, &sm_.wobble, &sm_.duck, &sm_.width})
    s->snap();
}

void Echo::settle() {
  for (OnePoleSmoother* s :
       {&sm_.feedback, &sm_.mix, &sm_.feel, &sm_.saturation, &sm_.wobble, &sm_.duck, &sm_.width})
    s->snap();
  ds_ = 0.0;  // plan_delay takes the target, as on the first block after a reset
  xfade_ = 1.0f;
}

// [SECTION] Line paths

namespace {

// Per-block working copy: the filters live here, not in the record, so that stores into the lines
// cannot alias their states and they stay in registers.
struct LoopState {
  float* line[4];
  std::array<Biquad, 4> hp;
  std::array<Biquad, 4> lp;
  std::array<Biquad, 4> st;
  int64_t len;
  double lenf;
  double hi;  // largest allowed delay, L - 2
  bool style_filter;
  bool analog;
};

inline double clamp_delay(double d, double hi) { return d > 1.0 ? (d < hi ? d : hi) : 1.0; }

// Linear interpolation behind the write position; d is already held in [1, L - 2].
inline float read_at(const float* line, const LoopState& s, double wp, double d) {
  double p = wp + s.lenf - d;
  if (p >= s.lenf) p -= s.lenf;
  int64_t i = static_cast<int64_t>(p);
  if (i >= s.len || i < 0) i = 0;
  const float t = static_cast<float>(p - static_cast<double>(i));
  int64_t j = i + 1;
  if (j == s.len) j = 0;
  return line[i] * (1.0f - t) + line[j] * t;
}

inline float echo_read(const float* line, const LoopState& s, float g, double wp, double dn, double dold) {
  if (g >= 1.0f) return read_at(line, s, wp, dn);
  return read_at(line, s, wp, dn) * g + read_at(line, s, wp, dold) * (1.0f - g);
}

inline float chain(LoopState& s, int idx, float v, float sat) {
  v = s.hp[idx].process(v);
  v = s.lp[idx].process(v);
  if (s.style_filter) v = s.st[idx].process(v);
  if (sat > 1e-4f) {
    const float k = 1.0f + 5.0f * sat;
    v = s.analog ? (std::tanh(k * v + 0.15f) - kTanh015) / k : std::tanh(k * v) / k;
  }
  return v;
}

#define VQ_ECHO_STAGE __attribute__((always_inline)) inline

// What one sample's reads share: the glided and the old delay (samples), the wobble offset, the write
// position, the crossfade gain, the swing, the saturation and the feedback.
struct SampleTaps {
  double ds, d_old, w, wpd;
  uint64_t wp;
  float g, f, sat, fb;
};

// Two lines per channel, the second fed by the first: the swing lengthens one and shortens the other.
VQ_ECHO_STAGE void stereo_path(LoopState& s, const SampleTaps& t, float dry_l, float dry_r, float& wet_l,
                               float& wet_r) {
  const double fp = 1.0 + t.f, fm = 1.0 - t.f;
  const double mn = clamp_delay(t.ds * fp + t.w, s.hi), mo = clamp_delay(t.d_old * fp, s.hi);
  const double sn = clamp_delay(t.ds * fm + 0.8 * t.w, s.hi), so = clamp_delay(t.d_old * fm, s.hi);
  float wet[2];
  const float dry[2] = {dry_l, dry_r};
  for (int ch = 0; ch < 2; ++ch) {
    const int mi = ch * 2, si = ch * 2 + 1;
    const float mv = echo_read(s.line[mi], s, t.g, t.wpd, mn, mo);
    const float sv = echo_read(s.line[si], s, t.g, t.wpd, sn, so);
    const float mf = chain(s, mi, mv, t.sat);
    const float sf = chain(s, si, sv, t.sat);
    s.line[mi][t.wp] = flush_tiny(dry[ch] + sf * t.fb);
    s.line[si][t.wp] = flush_tiny(mf * t.fb);
    wet[ch] = mv + sv;
  }
  wet_l = wet[0];
  wet_r = wet[1];
}

// The mono sum into the left main line, which feeds the right one, which feeds back into the left.
VQ_ECHO_STAGE void ping_pong_path(LoopState& s, const SampleTaps& t, float dry_l, float dry_r, float& wet_l,
                                  float& wet_r) {
  constexpr int kLeft = Echo::kLeftMain, kRight = Echo::kRightMain;
  const double an = clamp_delay(t.ds * (1.0 + t.f) + t.w, s.hi),
               ao = clamp_delay(t.d_old * (1.0 + t.f), s.hi);
  const double bn = clamp_delay(t.ds * (1.0 - t.f) + 0.8 * t.w, s.hi),
               bo = clamp_delay(t.d_old * (1.0 - t.f), s.hi);
  const float a = echo_read(s.line[kLeft], s, t.g, t.wpd, an, ao);
  const float b = echo_read(s.line[kRight], s, t.g, t.wpd, bn, bo);
  const float af = chain(s, kLeft, a, t.sat);
  const float bf = chain(s, kRight, b, t.sat);
  s.line[kLeft][t.wp] = flush_tiny((dry_l + dry_r) * 0.5f + bf * t.fb);
  s.line[kRight][t.wp] = flush_tiny(af * t.fb);
  wet_l = a;
  wet_r = b;
}

// The multi-head tape: every head of the row read from one line per channel, the longest fed back.
VQ_ECHO_STAGE void space_path(LoopState& s, const SampleTaps& t, const EchoHeadRow& row, float head_gain,
                              float dry_l, float dry_r, float& wet_l, float& wet_r) {
  const float dry[2] = {dry_l, dry_r};
  float wet[2];
  const double longest = clamp_delay(row.largest * t.ds + t.w, s.hi);
  for (int ch = 0; ch < 2; ++ch) {
    const int mi = ch * 2;
    float sum = 0.0f;
    for (uint32_t h = 0; h < row.count; ++h)
      sum += read_at(s.line[mi], s, t.wpd, clamp_delay(row.multiples[h] * t.ds + t.w, s.hi));
    const float v = read_at(s.line[mi], s, t.wpd, longest);
    s.line[mi][t.wp] = flush_tiny(dry[ch] + chain(s, mi, v, t.sat) * t.fb);
    wet[ch] = sum * head_gain;
  }
  wet_l = wet[0];
  wet_r = wet[1];
}

// A read whose delay holds still over the block. On a whole sample the fraction is exactly 0, and
// a * (1 - 0) + b * 0 is a + b * 0 for every a and b, so only the index arithmetic is saved.
struct FixedTap {
  double d;
  int64_t whole;  // d as an integer when it is one, else -1
};

inline FixedTap fixed_tap(double d) {
  const double fl = std::floor(d);
  return {d, fl == d ? static_cast<int64_t>(d) : -1};
}

inline float fixed_read(const float* line, const LoopState& s, double wpd, int64_t wp, const FixedTap& t) {
  if (t.whole < 0) return read_at(line, s, wpd, t.d);
  int64_t i = wp + s.len - t.whole;
  if (i >= s.len) i -= s.len;
  int64_t j = i + 1;
  if (j == s.len) j = 0;
  return line[i] + line[j] * 0.0f;
}

// The stereo and ping-pong paths while nothing glides: no crossfade, no wobble, the delays fixed.
// Each line's read is the one the gliding path would make with the same delay.
struct SteadyTaps {
  FixedTap a, b;  // stereo: main and second of both channels; ping-pong: left and right
};

// The same filter on all four lines side by side, lane k the line k; lane-wise the arithmetic of
// Biquad::process.
struct Biquad4 {
  lanes::F4 b0, b1, b2, a1, a2, s1, s2;

  static Biquad4 gather(const std::array<Biquad, 4>& q) {
    Biquad4 r;
    for (int k = 0; k < 4; ++k) {
      r.b0[k] = q[k].b0;
      r.b1[k] = q[k].b1;
      r.b2[k] = q[k].b2;
      r.a1[k] = q[k].a1;
      r.a2[k] = q[k].a2;
      r.s1[k] = q[k].s1;
      r.s2[k] = q[k].s2;
    }
    return r;
  }
  void scatter(std::array<Biquad, 4>& q) const {
    for (int k = 0; k < 4; ++k) {
      q[k].s1 = s1[k];
      q[k].s2 = s2[k];
    }
  }
  lanes::F4 process(lanes::F4 x) {
    const lanes::F4 y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

// Whole-sample read of every line: mains at tap a, seconds at tap b.
VQ_ECHO_STAGE lanes::F4 steady_reads(const LoopState& s, const SteadyTaps& t, double wpd, int64_t wp) {
  lanes::F4 v;
  v[0] = fixed_read(s.line[0], s, wpd, wp, t.a);
  v[1] = fixed_read(s.line[1], s, wpd, wp, t.b);
  v[2] = fixed_read(s.line[2], s, wpd, wp, t.a);
  v[3] = fixed_read(s.line[3], s, wpd, wp, t.b);
  return v;
}

// Two lines per channel as in stereo_path, the four lines' filters run as lanes.
VQ_ECHO_STAGE void steady_stereo4(LoopState& s, Biquad4& hp, Biquad4& lp, Biquad4& st, const SteadyTaps& t,
                                  double wpd, int64_t wp, float sat, float fb, float dry_l, float dry_r,
                                  float& wet_l, float& wet_r) {
  const lanes::F4 raw = steady_reads(s, t, wpd, wp);
  lanes::F4 v = lp.process(hp.process(raw));
  if (s.style_filter) v = st.process(v);
  if (sat > 1e-4f) {
    const float k = 1.0f + 5.0f * sat;
    for (int c = 0; c < 4; ++c)
      v[c] = s.analog ? (std::tanh(k * v[c] + 0.15f) - kTanh015) / k : std::tanh(k * v[c]) / k;
  }
  s.line[0][wp] = flush_tiny(dry_l + v[1] * fb);
  s.line[1][wp] = flush_tiny(v[0] * fb);
  s.line[2][wp] = flush_tiny(dry_r + v[3] * fb);
  s.line[3][wp] = flush_tiny(v[2] * fb);
  wet_l = raw[0] + raw[1];
  wet_r = raw[2] + raw[3];
}

VQ_ECHO_STAGE void steady_ping_pong(LoopState& s, const SteadyTaps& t, double wpd, int64_t wp, float sat,
                                    float fb, float dry_l, float dry_r, float& wet_l, float& wet_r) {
  constexpr int kLeft = Echo::kLeftMain, kRight = Echo::kRightMain;
  const float a = fixed_read(s.line[kLeft], s, wpd, wp, t.a);
  const float b = fixed_read(s.line[kRight], s, wpd, wp, t.b);
  const float af = chain(s, kLeft, a, sat);
  const float bf = chain(s, kRight, b, sat);
  s.line[kLeft][wp] = flush_tiny((dry_l + dry_r) * 0.5f + bf * fb);
  s.line[kRight][wp] = flush_tiny(af * fb);
  wet_l = a;
  wet_r = b;
}

// [SECTION] Glides, ducking and width

// True when one step leaves the glide where it is, so every further step does too.
inline bool settled(const OnePoleSmoother& s) {
  const float v = s.value;
  return std::bit_cast<uint32_t>(v + (s.target - v) * s.coeff) == std::bit_cast<uint32_t>(v);
}

// The envelope follower and reduction of the ducker; rests at zero while ducking is off.
struct Ducker {
  float env, red;
  float env_rise, env_fall, red_rise, red_fall;

  VQ_ECHO_STAGE void run(float pk, float duck, float& wet_l, float& wet_r) {
    if (duck > 1e-4f || red >= 0.001f) {
      env = pk + (env - pk) * (pk > env ? env_rise : env_fall);
      env = flush_tiny(env);
      const float wanted =
          std::clamp((gain_to_db_log10(env, 1e-9f) + 45.0f) / 20.0f, 0.0f, 1.0f) * 24.0f * duck;
      red = wanted + (red - wanted) * (wanted > red ? red_rise : red_fall);
      red = flush_tiny(red);
      const float gain = db_to_gain_pow(-red);
      wet_l *= gain;
      wet_r *= gain;
    } else {
      env = 0.0f;
      red = 0.0f;
    }
  }
};

VQ_ECHO_STAGE void apply_width(float width, float& wet_l, float& wet_r) {
  if (std::fabs(width - 1.0f) > 1e-5f) {
    const float mid = (wet_l + wet_r) * 0.5f;
    const float side = width * (wet_l - wet_r) * 0.5f;
    wet_l = mid + side;
    wet_r = mid - side;
  }
}

// One step of the crossfade from the old delay to the new; its gain for the new taps (1 once done).
VQ_ECHO_STAGE float crossfade_step(float& xf, float xstep) {
  float g = 1.0f;
  if (xf < 1.0f) {
    xf = std::min(xf + xstep, 1.0f);
    g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * xf);
  }
  return g;
}

// Wow and flutter, in samples; the phases advance only while the wobble is on.
VQ_ECHO_STAGE double wobble_offset(float wob, float samples_per_ms, double wow_inc, double flutter_inc,
                                   double& wow, double& flutter) {
  double w = 0.0;
  if (wob > 1e-4f) {
    wow += wow_inc;
    wow -= std::floor(wow);
    flutter += flutter_inc;
    flutter -= std::floor(flutter);
    w = wob * samples_per_ms *
        (2.0 * std::sin(kTwoPi * wow) + 0.12 * std::sin(kTwoPi * flutter) +
         0.05 * std::sin(kTwoPi * 2.71 * flutter));
  }
  return w;
}

// Filter states that decayed below any audible level are cleared, so they do not linger as denormals.
void clear_tiny_states(std::array<Biquad, 4>& bank) {
  for (Biquad& b : bank) {
    if (std::fabs(b.s1) < 1e-20f && std::fabs(b.s2) < 1e-20f) b.reset();
  }
}

}  // namespace

// [SECTION] The block

double Echo::plan_delay(const ProcessContext& ctx, const EchoHeadRow& row) {
  const double sr = sample_rate_;
  const double tempo = ctx.tempo > 0.0 ? ctx.tempo : 120.0;
  const double t = sync_ > 0.0 ? sync_ * 60.0 / tempo : time_ms_ * 0.001;
  const double target = held_delay(t * sr, static_cast<double>(lines_[0].size()), longest_read(style_, row));
  if (ds_ == 0.0) ds_ = target;
  if ((style_ == 0 || style_ == 4) && xfade_ >= 1.0f &&
      std::fabs(target - ds_) > std::max(0.04 * ds_, 0.002 * sr)) {
    d_old_ = ds_;
    ds_ = target;
    xfade_ = 0.0f;
  }
  return target;
}

void Echo::update_style_filter(double target) {
  const double sr = sample_rate_;
  float fc = 0.0f;
  if (style_ == 1) {
    fc = 5200.0f;
  } else if (style_ == 2) {
    fc = static_cast<float>(
        std::clamp(2800.0 * std::sqrt(0.25 / std::max(target / sr, 0.02)), 1500.0, 6500.0));
  } else if (style_ == 3) {
    fc = 4200.0f;
  }
  if (std::fabs(fc - style_cut_) > 1.0f) {
    if (style_cut_ == 0.0f)
      for (Biquad& b : style_lp_) b.reset();
    style_cut_ = fc;
    if (fc > 0.0f) {
      const float q = style_ == 2 ? 0.62f : 0.5f;
      const BiquadCoeffs c = biquad_design(BiquadShape::LowPass, sample_rate_, fc, q, 0.0f);
      for (Biquad& b : style_lp_) static_cast<BiquadCoeffs&>(b) = c;
    }
  }
}

void Echo::clear_seconds(uint64_t count) {
  const uint64_t len = lines_[kLeftSecond].size();
  const uint64_t end = std::min(len, seconds_cleared_ + std::min(count, len));
  for (const int k : {kLeftSecond, kRightSecond})
    std::fill(lines_[k].begin() + static_cast<std::ptrdiff_t>(seconds_cleared_),
              lines_[k].begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
  seconds_cleared_ = end;
}

void Echo::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (lines_[0].empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const double sr = sample_rate_;
  const EchoHeadRow& row = kHeads[heads_];
  const double target = plan_delay(ctx, row);
  update_style_filter(target);
  const Path path = style_ == 3 ? Path::Space : ((style_ == 4 || ping_pong_) ? Path::PingPong : Path::Stereo);
  const float head_gain = 1.0f / std::sqrt(static_cast<float>(row.count));
  // The stereo path coming back would replay and feed back what the second lines held when it left.
  // The other paths never touch them, so they are cleared a slice a block meanwhile (a whole clear at
  // the return cost up to a third of a short block at high rates); what is left goes at the return.
  if (path != Path::Stereo) {
    if (!seconds_left_) seconds_cleared_ = 0;
    seconds_left_ = true;
    clear_seconds(kSecondsPerFrame * std::max<uint64_t>(n, 1));
  } else if (seconds_left_) {
    seconds_left_ = false;
    clear_seconds(lines_[kLeftSecond].size());
    for (const int k : {kLeftSecond, kRightSecond})
      for (auto* bank : {&loop_hp_, &loop_lp_, &style_lp_}) (*bank)[k].reset();
  }

  const uint64_t len = lines_[0].size();
  const double lenf = static_cast<double>(len);
  LoopState s{{lines_[0].data(), lines_[1].data(), lines_[2].data(), lines_[3].data()},
              loop_hp_,
              loop_lp_,
              style_lp_,
              static_cast<int64_t>(len),
              lenf,
              lenf - 2.0,
              style_cut_ > 0.0f,
              style_ == 2};

  Smoothers sm = sm_;
  double ds = ds_;
  const double d_old = d_old_;
  const double cd = cd_;
  float xf = xfade_;
  const float xstep = xfade_step_;
  uint64_t wp = write_;
  Ducker ducker{duck_env_, duck_db_, env_rise_, env_fall_, red_rise_, red_fall_};
  double wow = wow_phase_;
  double flutter = flutter_phase_;
  const double wow_inc = 0.55 / sr;
  const double flutter_inc = 6.3 / sr;
  const float samples_per_ms = static_cast<float>(sr / 1000.0);
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& wet_ring = tap_shared->ring(1);

  // Nothing glides: the smoothers, the delay and the crossfade would step onto themselves, and the
  // wobble is off, so its phases stay.
  const bool steady = path != Path::Space && xf >= 1.0f && ds + (target - ds) * cd == ds &&
                      settled(sm.feedback) && settled(sm.mix) && settled(sm.feel) && settled(sm.saturation) &&
                      settled(sm.wobble) && settled(sm.duck) && settled(sm.width) &&
                      !(sm.wobble.value > 1e-4f);
  SteadyTaps steady_taps{};
  if (steady) {
    const double f = sm.feel.value;
    // The same expressions as both gliding paths with w = 0.
    const double w = 0.0;
    steady_taps = {fixed_tap(clamp_delay(ds * (1.0 + f) + w, s.hi)),
                   fixed_tap(clamp_delay(ds * (1.0 - f) + 0.8 * w, s.hi))};
  }

  Biquad4 hp4 = Biquad4::gather(s.hp), lp4 = Biquad4::gather(s.lp), st4 = Biquad4::gather(s.st);
  const bool lanes4 = steady && path == Path::Stereo;

  // The meters take their values a run at a time.
  constexpr size_t kRun = 64;
  float in_pk[kRun], wet_pk[kRun];
  for (size_t start = 0; start < n; start += kRun) {
    const size_t end = std::min(n, start + kRun);
    for (size_t i = start; i < end; ++i) {
      float fb, mix, duck, width;
      float wet_l, wet_r;
      const float dry_l = bounded_or_zero(left[i]);
      const float dry_r = bounded_or_zero(right[i]);
      if (steady) {
        fb = sm.feedback.value;
        mix = sm.mix.value;
        duck = sm.duck.value;
        width = sm.width.value;
        const float sat = sm.saturation.value;
        if (path == Path::Stereo) {
          steady_stereo4(s, hp4, lp4, st4, steady_taps, static_cast<double>(wp), static_cast<int64_t>(wp),
                         sat, fb, dry_l, dry_r, wet_l, wet_r);
        } else {
          steady_ping_pong(s, steady_taps, static_cast<double>(wp), static_cast<int64_t>(wp), sat, fb, dry_l,
                           dry_r, wet_l, wet_r);
        }
      } else {
        ds += (target - ds) * cd;
        const float g = crossfade_step(xf, xstep);
        fb = sm.feedback.step();
        mix = sm.mix.step();
        const float f = sm.feel.step();
        const float sat = sm.saturation.step();
        const float wob = sm.wobble.step();
        duck = sm.duck.step();
        width = sm.width.step();
        const double w = wobble_offset(wob, samples_per_ms, wow_inc, flutter_inc, wow, flutter);
        const SampleTaps taps{ds, d_old, w, static_cast<double>(wp), wp, g, f, sat, fb};
        if (path == Path::Stereo) {
          stereo_path(s, taps, dry_l, dry_r, wet_l, wet_r);
        } else if (path == Path::PingPong) {
          ping_pong_path(s, taps, dry_l, dry_r, wet_l, wet_r);
        } else {
          space_path(s, taps, row, head_gain, dry_l, dry_r, wet_l, wet_r);
        }
      }
      if (++wp == len) wp = 0;

      const float pk = std::max(std::fabs(dry_l), std::fabs(dry_r));
      ducker.run(pk, duck, wet_l, wet_r);
      apply_width(width, wet_l, wet_r);
      in_pk[i - start] = pk;
      wet_pk[i - start] = std::max(std::fabs(wet_l), std::fabs(wet_r));
      left[i] = dry_l * (1.0f - mix) + wet_l * mix;
      right[i] = dry_r * (1.0f - mix) + wet_r * mix;
    }
    meter_push_block(meters[0], in_ring, {in_pk, end - start});
    meter_push_block(meters[1], wet_ring, {wet_pk, end - start});
  }

  if (lanes4) {
    hp4.scatter(s.hp);
    lp4.scatter(s.lp);
    st4.scatter(s.st);
  }
  loop_hp_ = s.hp;
  loop_lp_ = s.lp;
  style_lp_ = s.st;
  sm_ = sm;
  ds_ = ds;
  xfade_ = xf;
  write_ = wp;
  duck_env_ = ducker.env;
  duck_db_ = ducker.red;
  wow_phase_ = wow;
  flutter_phase_ = flutter;
  for (auto* bank : {&loop_hp_, &loop_lp_, &style_lp_}) clear_tiny_states(*bank);
  tap_shared->set_slot(0, static_cast<float>(ds_ / sr));
  tap_shared->set_slot(1, duck_db_);
  tap_shared->set_slot(2, static_cast<float>(wow_phase_));
  tap_shared->set_slot(3, sm_.feel.value);
}

std::unique_ptr<Device> make_delay_device() { return std::make_unique<Echo>(); }

}  // namespace vq
