// The one signal kit of the device tests: generated signals with named fields (so a rate and a frequency
// cannot be swapped), a sub-block runner, and the measurements the tests share.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/factory.h"
#include "engine/tap.h"

namespace vq::test {

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0, float v = 0.0f) : l(n, v), r(n, v) {}
  Stereo(std::vector<float> left, std::vector<float> right) : l(std::move(left)), r(std::move(right)) {}
  size_t size() const { return l.size(); }
};

// A sine: sine({.rate = 48000, .hz = 1000, .amp = 0.5, .frames = n}).
struct Sine {
  double rate = 48000.0;  // Hz
  double hz = 1000.0;
  double amp = 0.5;
  size_t frames = 0;
  double phase = 0.0;  // radians at frame 0
};

inline std::vector<float> sine(const Sine& s) {
  std::vector<float> v(s.frames);
  for (size_t i = 0; i < s.frames; ++i)
    v[i] = static_cast<float>(
        s.amp * std::sin(2.0 * std::numbers::pi * s.hz * static_cast<double>(i) / s.rate + s.phase));
  return v;
}
inline Stereo stereo_sine(const Sine& s) {
  std::vector<float> v = sine(s);
  return Stereo(v, v);
}

// A voice-like tone on both channels: the fundamental with its second and third harmonics (0.7, 0.2, 0.1).
inline Stereo voiced(const Sine& s) {
  Stereo out(s.frames);
  for (size_t i = 0; i < s.frames; ++i) {
    const double p = 2.0 * std::numbers::pi * s.hz * static_cast<double>(i) / s.rate + s.phase;
    out.l[i] = out.r[i] =
        static_cast<float>(s.amp) *
        static_cast<float>(0.7 * std::sin(p) + 0.2 * std::sin(2 * p) + 0.1 * std::sin(3 * p));
  }
  return out;
}

// Deterministic white noise in [-amp, amp) from a linear congruential generator.
struct Noise {
  size_t frames = 0;
  double amp = 1.0;
  uint32_t seed = 12345;
};

inline std::vector<float> noise(const Noise& n) {
  std::vector<float> v(n.frames);
  uint32_t x = n.seed;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(n.amp) * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}
// Left and right drawn alternately from one generator, so the channels are uncorrelated.
inline Stereo stereo_noise(const Noise& n) {
  Stereo s(n.frames);
  uint32_t x = n.seed;
  const auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
  };
  for (size_t i = 0; i < n.frames; ++i) {
    s.l[i] = static_cast<float>(n.amp) * next();
    s.r[i] = static_cast<float>(n.amp) * next();
  }
  return s;
}

// A square wave of constant magnitude at the Sine's rate and frequency: its peak level never moves.
inline std::vector<float> square(const Sine& s) {
  std::vector<float> v(s.frames);
  const double half = s.rate / s.hz / 2.0;
  const auto amp = static_cast<float>(s.amp);
  for (size_t i = 0; i < s.frames; ++i)
    v[i] = (static_cast<uint64_t>(static_cast<double>(i) / half) % 2 == 0) ? amp : -amp;
  return v;
}

inline Stereo impulse(size_t frames, size_t at, float amp = 1.0f) {
  Stereo s(frames);
  s.l[at] = amp;
  s.r[at] = amp;
  return s;
}

// How run() feeds a device: sub-blocks of `block` frames (the last may be shorter), or of `sizes` in
// turn when given; `context` is every block's (its position advances while playing); `transport`, when
// given, is used instead and advanced in place, so that the next run carries on where this one stopped;
// `sidechain`, when given, is handed over sample-aligned with each block.
struct Run {
  size_t block = 512;
  std::span<const size_t> sizes = {};
  ProcessContext context = {};
  ProcessContext* transport = nullptr;
  const Stereo* sidechain = nullptr;
};

// Runs both channels through the device in place; `each(end)` runs after every block with its end frame.
template <typename Each>
void run(Device& d, std::span<float> l, std::span<float> r, const Run& how, Each&& each) {
  ProcessContext ctx = how.transport != nullptr ? *how.transport : how.context;
  size_t k = 0;
  for (size_t i = 0; i < l.size();) {
    const size_t want = how.sizes.empty() ? how.block : how.sizes[k++ % how.sizes.size()];
    const size_t n = std::min(want, l.size() - i);
    if (how.sidechain != nullptr) {
      ctx.sidechain_left = std::span<const float>(how.sidechain->l.data() + i, n);
      ctx.sidechain_right = std::span<const float>(how.sidechain->r.data() + i, n);
    }
    d.process(l.subspan(i, n), r.subspan(i, n), ctx);
    if (ctx.playing) ctx.position += n;
    if (how.transport != nullptr) how.transport->position = ctx.position;
    i += n;
    each(i);
  }
}
inline void run(Device& d, std::span<float> l, std::span<float> r, const Run& how) {
  run(d, l, r, how, [](size_t) {});
}
template <typename Each>
void run(Device& d, Stereo& s, const Run& how, Each&& each) {
  run(d, s.l, s.r, how, std::forward<Each>(each));
}
inline void run(Device& d, Stereo& s, const Run& how) {
  run(d, s.l, s.r, how, [](size_t) {});
}

// A context with the transport running (or stopped) at a tempo.
inline ProcessContext transport(bool playing, double tempo = 120.0, uint64_t position = 0) {
  ProcessContext ctx;
  ctx.playing = playing;
  ctx.tempo = tempo;
  ctx.position = position;
  return ctx;
}

// The catalog defaults of a kind with some values replaced.
inline ParamMap params_with(std::string_view kind, const ParamMap& changes) {
  ParamMap m = builtin_default_params(kind);
  for (const auto& [k, v] : changes) m[k] = v;
  return m;
}

// A device of the kind from the factory, prepared for the rate, with the catalog defaults overridden.
inline std::unique_ptr<Device> prepared(std::string_view kind, float rate, const ParamMap& overrides = {}) {
  std::unique_ptr<Device> d = make_device(kind);
  d->set_sample_rate(rate, 1024);
  d->set_params(params_with(kind, overrides));
  return d;
}

// `changes` given to a device of the kind built with `base` over the defaults, as the shell gives a host's
// values at the first frame (each as a single value, the whole row when one is refused), and the device
// settled. False when a change names no row.
inline bool send_and_settle(Device& d, std::string_view kind, const ParamMap& base, const ParamMap& changes) {
  ParamMap all = params_with(kind, base);
  for (const auto& [k, v] : changes) all[k] = v;
  const std::span<const ParamSpec> rows = builtin_spec(kind)->params;
  std::vector<double> values;
  for (const ParamSpec& p : rows) values.push_back(all.find(p.name)->second);
  bool refused = false;
  for (const auto& [k, v] : changes) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ParamSpec& p) { return p.name == k; });
    if (row == rows.end()) return false;
    refused |= !d.set_param(static_cast<uint64_t>(row - rows.begin()), v);
  }
  if (refused && !d.set_values(values)) d.set_params(all);
  d.settle();
  return true;
}

// `in` through the kind at 48 kHz in blocks of 64, the device built as the shell builds it at activation
// (values, then a reset) with `base` over the defaults, and then `changes`: into `loaded` with the
// changes among the built values, into `sent` with the changes given after the reset as the shell gives
// a host's values at the first frame (each as a single value, the whole row when one is refused) and the
// device settled. `after_use`: the sent device first plays a block of noise and is reset again, as after
// a host's reset rather than an activation. False when a change names no row.
inline bool loaded_and_sent(std::string_view kind, const ParamMap& base, const ParamMap& changes,
                            const Stereo& in, Stereo& loaded, Stereo& sent, bool after_use = false) {
  ParamMap all = params_with(kind, base);
  for (const auto& [k, v] : changes) all[k] = v;
  std::unique_ptr<Device> a = make_device(kind);
  a->set_sample_rate(48000.0f, 1024);
  a->set_params(all);
  a->reset();
  std::unique_ptr<Device> b = make_device(kind);
  b->set_sample_rate(48000.0f, 1024);
  b->set_params(params_with(kind, base));
  b->reset();
  if (after_use) {
    Stereo used = stereo_noise({.frames = 3000, .amp = 0.5f, .seed = 7});
    run(*b, used, {.block = 256});
    b->reset();
  }
  if (!send_and_settle(*b, kind, base, changes)) return false;
  loaded = in;
  sent = in;
  run(*a, loaded, {.block = 64});
  run(*b, sent, {.block = 64});
  return true;
}

// "name=value ..." for a failure's trace.
inline std::string described(const ParamMap& changes) {
  std::string out;
  for (const auto& [name, value] : changes) out += name + "=" + std::to_string(value) + " ";
  return out;
}

// The first frame of 100 ms of noise at which the kind plays `changes` sent (loaded_and_sent) other than
// loaded, or SIZE_MAX where the two agree bit for bit (also when a change names no row: the trace shows).
inline size_t first_unsettled_frame(std::string_view kind, const ParamMap& changes, bool after_use) {
  const Stereo in = stereo_noise({.frames = 4800, .amp = 0.5f, .seed = 23});
  Stereo loaded, sent;
  if (!loaded_and_sent(kind, {}, changes, in, loaded, sent, after_use)) return 0;
  for (size_t i = 0; i < in.l.size(); ++i)
    if (loaded.l[i] != sent.l[i] || loaded.r[i] != sent.r[i]) return i;
  return SIZE_MAX;
}

// Every catalog row at its minimum, then every row at its maximum, then each row alone at either end.
inline std::vector<ParamMap> extremes(std::string_view kind) {
  const DeviceSpec* spec = builtin_spec(kind);
  std::vector<ParamMap> out;
  ParamMap lo, hi;
  for (const ParamSpec& p : spec->params) {
    lo[std::string(p.name)] = p.min;
    hi[std::string(p.name)] = p.max;
  }
  out.push_back(lo);
  out.push_back(hi);
  for (const ParamSpec& p : spec->params) {
    for (double v : {p.min, p.max}) {
      ParamMap m = builtin_default_params(kind);
      m[std::string(p.name)] = v;
      out.push_back(m);
    }
  }
  return out;
}

inline bool all_finite(std::span<const float> x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}
inline bool all_finite(const Stereo& s) { return all_finite(s.l) && all_finite(s.r); }

inline float peak(std::span<const float> x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

inline double rms(std::span<const float> x) {
  double acc = 0.0;
  for (float v : x) acc += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(acc / static_cast<double>(x.size()));
}

// The RMS of x[from, to).
inline double rms(std::span<const float> x, size_t from, size_t to) {
  return rms(x.subspan(from, to - from));
}

inline double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }
inline float from_db(double d) { return static_cast<float>(std::pow(10.0, d / 20.0)); }

// The index of the largest magnitude in x[from, to).
inline size_t argmax_abs(std::span<const float> x, size_t from = 0, size_t to = SIZE_MAX) {
  size_t best = from;
  for (size_t i = from; i < to && i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  return best;
}

// Where tone_amplitude() looks: the component at `hz` over x[from, to).
struct Bin {
  double rate = 48000.0;  // Hz
  double hz = 1000.0;
  size_t from = 0;
  size_t to = SIZE_MAX;  // clipped to the signal's end
};

// Amplitude of one component by a single-bin DFT (a whole number of cycles over the span works best).
inline double tone_amplitude(std::span<const float> x, const Bin& at) {
  const size_t to = std::min(at.to, x.size());
  double re = 0.0, im = 0.0;
  const double w = 2.0 * std::numbers::pi * at.hz / at.rate;
  for (size_t i = at.from; i < to; ++i) {
    re += x[i] * std::cos(w * static_cast<double>(i));
    im -= x[i] * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - at.from);
}

// Complex amplitude of the component at `hz` over x[from, to): Hann-windowed correlation with a complex
// sine, so leakage from other components and from the window edges stays far below 0.01 dB.
inline std::complex<double> component(std::span<const float> x, double hz, double rate, size_t from,
                                      size_t to) {
  std::complex<double> acc = 0.0;
  double wsum = 0.0;
  const double len = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i - from) + 0.5) / len);
    acc += w * static_cast<double>(x[i]) * std::complex<double>(std::cos(ph), -std::sin(ph));
    wsum += w;
  }
  return acc * (2.0 / wsum);
}

// Gain in dB of out over in at `hz`, measured over the last `span` samples.
inline double gain_db_at(std::span<const float> in, std::span<const float> out, double hz, double rate,
                         size_t span) {
  const size_t to = in.size();
  const size_t from = to - span;
  return 20.0 * std::log10(std::abs(component(out, hz, rate, from, to)) /
                           std::abs(component(in, hz, rate, from, to)));
}

// The largest step between neighbouring samples from `from` on.
inline float max_step(std::span<const float> x, size_t from = 1) {
  float m = 0.0f;
  for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i) m = std::max(m, std::fabs(x[i] - x[i - 1]));
  return m;
}

// The largest second difference |x[i] - 2 x[i-1] + x[i-2]| for i in [from, to): a click stands out of it
// far more than of the plain steps, which a steady low sine already makes large.
inline float max_second_difference(std::span<const float> x, size_t from, size_t to = SIZE_MAX) {
  float m = 0.0f;
  for (size_t i = std::max<size_t>(from, 2); i < std::min(to, x.size()); ++i)
    m = std::max(m, std::fabs(x[i] - 2.0f * x[i - 1] + x[i - 2]));
  return m;
}

// How loud a change of values clicks: a 100 Hz sine at 0.5 runs through `d` (already given its values
// before) in blocks of 256, `to` is given at frame 36096, and the largest second difference of the left
// output over the `span` frames from there is returned as a multiple of the larger of the steady ones in
// the 0.1 s before the change and in the last 0.1 s, 0.5 s after the span.
inline double click_ratio(Device& d, const ParamMap& to, size_t span = 14400) {
  constexpr size_t kAt = 36096, kSteady = 4800;
  const size_t frames = kAt + span + 24000;
  Stereo s = stereo_sine({.rate = 48000.0, .hz = 100.0, .amp = 0.5, .frames = frames});
  run(d, s, {.block = 256}, [&](size_t end) {
    if (end == kAt) d.set_params(to);
  });
  const float steady = std::max(max_second_difference(s.l, kAt - kSteady, kAt - 10),
                                max_second_difference(s.l, frames - kSteady, frames));
  return max_second_difference(s.l, kAt - 10, kAt + span) / std::max(steady, 1e-12f);
}

// Frequency from linearly interpolated upward zero crossings over the whole span; 0 with fewer than two.
inline double zero_cross_hz(std::span<const float> x, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}

inline double zero_cross_hz(std::span<const float> x, size_t from, size_t to, double rate) {
  return zero_cross_hz(x.subspan(from, to - from), rate);
}

inline double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

// The newest `count` values of a Tap ring, oldest first.
inline std::vector<float> ring_newest(const Tap& tap, size_t ring, size_t count) {
  std::vector<float> out(count);
  tap.ring(ring).read_newest(out);
  return out;
}

}  // namespace vq::test
