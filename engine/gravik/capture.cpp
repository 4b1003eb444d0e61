// Capture building and the sample-rate converters that run a capture at the rate it was made at.
#include "engine/gravik/capture.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/gravik/cab.h"
#include "engine/gravik/nam.h"

namespace vq::gravik {

namespace {

double bessel_i0(double z) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 500; ++k) {
    const double f = (z / 2.0) / k;
    term *= f * f;
    sum += term;
    if (term <= 1e-12 * sum) break;
  }
  return sum;
}

Resampler resampler_new(double from, double to, double offset) {
  Resampler r;
  auto [table, g] = resample_table(from / to);
  r.table = std::move(table);
  r.g = g;
  const size_t len = std::bit_ceil(static_cast<size_t>(4 * g + 8));
  r.history.assign(len, 0.0f);
  r.mask = len - 1;
  r.ratio = from / to;
  r.offset = offset;
  return r;
}

}  // namespace

std::pair<std::vector<float>, uint64_t> resample_table(double ratio) {
  const double e = std::max(ratio, 1.0);
  const auto g = static_cast<uint64_t>(std::ceil(16.0 * e));
  const size_t taps = 2 * g;
  std::vector<float> table(257 * taps);
  const double i0_beta = bessel_i0(9.0);
  std::vector<double> phase(taps);
  for (size_t p = 0; p <= 256; ++p) {
    const double frac = static_cast<double>(p) / 256.0;
    double sum = 0.0;
    for (size_t i = 0; i < taps; ++i) {
      const double x = static_cast<double>(i) - static_cast<double>(g) + 1.0 - frac;
      const double u = x / static_cast<double>(g);
      const double w = std::fabs(u) < 1.0 ? bessel_i0(9.0 * std::sqrt(1.0 - u * u)) / i0_beta : 0.0;
      const double a = std::numbers::pi * x / e;
      const double s = std::fabs(x / e) < 1e-9 ? 1.0 : std::sin(a) / a;
      phase[i] = w * s / e;
      sum += phase[i];
    }
    for (size_t i = 0; i < taps; ++i) table[p * taps + i] = static_cast<float>(phase[i] / sum);
  }
  return {std::move(table), g};
}

ResamplerPair resampler_pair_new(float host_rate, float model_rate) {
  const double host = host_rate, model = model_rate;
  const uint64_t g_down = resample_table(host / model).second;
  const uint64_t g_up = resample_table(model / host).second;
  const double l = std::ceil(static_cast<double>(g_down) + static_cast<double>(g_up + 1) * host / model);
  ResamplerPair pair;
  pair.latency = l >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(l);
  pair.down = resampler_new(host, model, static_cast<double>(g_down));
  pair.up = resampler_new(model, host,
                          (static_cast<double>(pair.latency) - static_cast<double>(g_down)) * model / host);
  return pair;
}

void resampler_write(Resampler& r, float x) {
  r.history[r.written & r.mask] = x;
  ++r.written;
}

bool resampler_ready(const Resampler& r) {
  const double t = static_cast<double>(r.produced) * r.ratio - r.offset;
  const double k = std::floor(t);
  return k + static_cast<double>(r.g) < static_cast<double>(r.written);
}

float resampler_read(Resampler& r) {
  const double t = static_cast<double>(r.produced) * r.ratio - r.offset;
  const double kf = std::floor(t);
  const double a = (t - kf) * 256.0;
  const auto p = static_cast<size_t>(a);
  const auto alpha = static_cast<float>(a - static_cast<double>(p));
  const size_t taps = 2 * r.g;
  const float* c0 = r.table.data() + p * taps;
  const float* c1 = r.table.data() + std::min<size_t>(p + 1, 256) * taps;
  const auto k = static_cast<int64_t>(kf);
  const int64_t g = static_cast<int64_t>(r.g);
  float sum = 0.0f;
  for (size_t j = 0; j < taps; ++j) {
    const int64_t at = k + static_cast<int64_t>(j) - g + 1;
    if (at < 0) continue;  // before the start: silence
    sum += (c0[j] + (c1[j] - c0[j]) * alpha) * r.history[static_cast<uint64_t>(at) & r.mask];
  }
  ++r.produced;
  return sum;
}

void resampler_clear(Resampler& r) {
  std::fill(r.history.begin(), r.history.end(), 0.0f);
  r.written = 0;
  r.produced = 0;
}

namespace {

constexpr float kLearnedRate = 48000.0f;

// A channel's runtime at the model's rate with its cabinet taps in place.
CaptureRuntime runtime_with_cab(float rate, std::span<const float> taps) {
  CaptureRuntime rt = capture_runtime_new(rate);
  cab_fir_reserve(rt, taps.size());
  cab_fir_set(rt, taps);
  return rt;
}

// A converter pair per channel when the model's rate is not the host's.
std::optional<std::array<ResamplerPair, 2>> resamplers_for(float host_rate, float model_rate) {
  if (!(std::fabs(host_rate - model_rate) > 0.5f)) return std::nullopt;
  return std::array<ResamplerPair, 2>{resampler_pair_new(host_rate, model_rate),
                                      resampler_pair_new(host_rate, model_rate)};
}

// The float count a learned model's weights must hold, or none when its shape is not played.
std::optional<uint64_t> learned_float_count(const Learned& l) {
  const Arch& a = l.arch;
  const uint64_t w = a.width, in = a.inputs, t = l.cab_taps;
  if (w < 1 || w > 64 || in < 1 || in > 8 || l.in_gain.size() != in || t < 16 || t > 8192)
    return std::nullopt;
  // A GRU warms up in 4096 steps of at most 3 x 64 x 72 multiply-adds: within every limit.
  if (a.kind == 1) return t + w * (3 * in + 3 * w + 5) + 1;
  const uint64_t k = a.kernel, d = a.dilations.size();
  if (k < 1 || k > 8 || d < 1 || d > 16) return std::nullopt;
  uint64_t history = 0, reach = 0;
  for (const uint64_t dil : a.dilations) {
    if (dil < 1 || dil > 4096) return std::nullopt;
    history += std::bit_ceil(dil * (k - 1) + 1) * w;
    reach += dil * (k - 1);
  }
  // Each size may be at its limit, but not all at once: the histories and the warm-up stay within what
  // any capture may cost (each factor is small, so none of these products can wrap).
  const uint64_t macs = w * in + d * w * w * k;
  if (history > kMaxHistoryFloats || macs * (reach + 2) > kMaxWarmupMacs) return std::nullopt;
  return t + w * (in + d * (w * k + 2) + 1) + 1;
}

// One channel's network from the decoded floats, warmed up on silence with its rest state taken.
LearnedNet learned_net(const Learned& l, std::span<const float> f) {
  const Arch& a = l.arch;
  const size_t w = a.width, in = a.inputs;
  LearnedNet net;
  for (size_t j = 0; j < in; ++j) net.in_scale[j] = l.in_gain[j];
  net.width = w;
  net.inputs = in;
  net.is_gru = a.kind == 1;
  net.solo = l.solo;
  net.state.assign(w, 0.0f);
  net.scratch.assign(w, 0.0f);
  uint64_t warm = 4096;
  if (net.is_gru) {
    net.params.assign(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(w * (3 * in + 3 * w + 5) + 1));
    net.w_ih = 0;
    net.w_hh = 3 * w * in;
    net.gate_bias = 3 * w * (w + in);
    net.b_hn = net.gate_bias + 3 * w;
    net.gru_head = net.gate_bias + 4 * w;
    net.gru_out_bias = w * (3 * in + 3 * w + 5);
  } else {
    const size_t k = a.kernel, d = a.dilations.size();
    size_t at = 0;
    net.in_proj.assign(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(w * in));
    at += w * in;
    net.in_bias.assign(f.begin() + static_cast<std::ptrdiff_t>(at),
                       f.begin() + static_cast<std::ptrdiff_t>(at + w));
    at += w;
    uint64_t reach = 0;
    for (const uint64_t dil : a.dilations) {
      TcnLayer layer;
      for (size_t t = 0; t < k; ++t) layer.delays.push_back((k - 1 - t) * dil);
      // The file lists output, input, tap; the layer keeps output, tap, input.
      layer.weights.resize(w * k * w);
      for (size_t o = 0; o < w; ++o) {
        for (size_t i = 0; i < w; ++i) {
          for (size_t t = 0; t < k; ++t) layer.weights[(o * k + t) * w + i] = f[at + (o * w + i) * k + t];
        }
      }
      at += w * w * k;
      layer.bias.assign(f.begin() + static_cast<std::ptrdiff_t>(at),
                        f.begin() + static_cast<std::ptrdiff_t>(at + w));
      at += w;
      const uint64_t span = dil * (k - 1);
      const uint64_t slots = span == 0 ? 1 : std::bit_ceil(span + 1);
      layer.history.assign(slots * w, 0.0f);
      layer.mask = slots - 1;
      reach += dil;
      net.layers.push_back(std::move(layer));
    }
    for (size_t i = 0; i < d; ++i) {
      net.layers[i].head.assign(f.begin() + static_cast<std::ptrdiff_t>(at),
                                f.begin() + static_cast<std::ptrdiff_t>(at + w));
      at += w;
    }
    net.out_bias = f[at];
    warm = 2 + (k - 1) * reach;
  }
  const float zeros[8] = {};
  float last = 0.0f;
  for (uint64_t i = 0; i < warm; ++i) last = learned_forward(net, std::span<const float>(zeros, in));
  net.rest_output = last;
  if (net.is_gru) {
    net.rest = net.state;
  } else {
    for (const TcnLayer& layer : net.layers) {
      for (uint64_t j = 0; j <= layer.mask; ++j) {
        const auto slot = static_cast<std::ptrdiff_t>(((net.position - j) & layer.mask) * w);
        net.rest.insert(net.rest.end(), layer.history.begin() + slot,
                        layer.history.begin() + slot + static_cast<std::ptrdiff_t>(w));
      }
    }
  }
  return net;
}

// The decoded floats of a learned model whose shape plays and whose weights are whole, or none.
std::optional<std::vector<float>> learned_floats(const Learned& l) {
  const std::optional<uint64_t> count = learned_float_count(l);
  if (!count) return std::nullopt;
  const std::optional<std::vector<uint8_t>> bytes = weights_bytes(l.weights);
  if (!bytes || bytes->size() != 4 * *count) return std::nullopt;
  std::vector<float> f(*count);
  for (size_t i = 0; i < f.size(); ++i) {
    f[i] = weight_at(*bytes, i);
    if (!std::isfinite(f[i])) return std::nullopt;
  }
  return f;
}

// The test tone a NAM capture is held to, on every input of a copy of the network at rest, heard as the
// amp chain hears it (less the output at rest). Beside the amp the network only corrects it: one that
// corrects nothing leaves the amp playing, so only a network in the amp's place may not be silent. The
// chain feeds a network far more than the quiet tone (the drive into one in the amp's place, a hot
// input), and an input gain near the float range overflows there alone: the tone 60 dB up must stay
// finite too.
const char* learned_tone_fault(const LearnedNet& at_rest) {
  const std::vector<float> x = test_tone(kLearnedRate);
  std::vector<float> y(x.size());
  const auto answer = [&](float gain) {
    LearnedNet net = at_rest;
    std::array<float, 8> in{};
    for (size_t i = 0; i < x.size(); ++i) {
      in.fill(gain * x[i]);
      y[i] = learned_forward(net, in) - net.rest_output;
    }
    return tone_answer(y);
  };
  ToneAnswer quiet = answer(1.0f);
  if (!at_rest.solo) quiet.sounds = true;
  if (const char* fault = tone_fault(quiet)) return fault;
  const ToneAnswer loud = answer(kTestPeakLimit);
  return loud.finite ? nullptr : tone_fault(loud);
}

std::optional<CapturePair> build_learned(const Rig& rig, float host_rate) {
  const Learned& l = *rig.learned;
  const std::optional<std::vector<float>> f = learned_floats(l);
  if (!f) return std::nullopt;
  // Both channels start from the same settled network: one warm-up, copied.
  const LearnedNet net = learned_net(l, *f);
  if (learned_tone_fault(net) != nullptr) return std::nullopt;
  std::vector<float> taps;
  if (rig.chain.cab) {
    taps = cab_impulse(cab_curve(rig.chain, rig.cab_db), kLearnedRate,
                       cab_tap_count(rig.instrument, kLearnedRate));
  } else {
    taps.assign(f->end() - static_cast<std::ptrdiff_t>(l.cab_taps), f->end());
  }
  CapturePair pair;
  pair.model_rate = kLearnedRate;
  for (CaptureRuntime& rt : pair.runtimes) {
    rt = runtime_with_cab(kLearnedRate, taps);
    rt.learned = std::make_unique<LearnedNet>(net);
  }
  pair.resamplers = resamplers_for(host_rate, kLearnedRate);
  return pair;
}

}  // namespace

std::optional<CapturePair> build_capture(const Rig& rig, float host_rate) {
  if (!rig.nam) return rig.learned ? build_learned(rig, host_rate) : std::nullopt;
  Result<LoadedNam> loaded = load_nam_capture(*rig.nam);
  if (!loaded) return std::nullopt;
  const float rate = loaded->sample_rate;
  const std::vector<float> curve = cab_curve(rig.chain, rig.cab_db);
  const std::vector<float> impulse = cab_impulse(curve, rate, cab_tap_count(rig.instrument, rate));
  CapturePair pair;
  pair.model_rate = rate;
  for (CaptureRuntime& rt : pair.runtimes) {
    rt = runtime_with_cab(rate, impulse);
    rt.nam = std::make_unique<NamModel>(loaded->model);
    rt.nam_rest = std::make_unique<NamModel>(*loaded->rest);
  }
  pair.resamplers = resamplers_for(host_rate, rate);
  return pair;
}

std::optional<std::string> learned_refusal(const Rig& rig) {
  if (rig.nam || !rig.learned) return std::nullopt;
  const std::optional<std::vector<float>> f = learned_floats(*rig.learned);
  if (!f) return std::nullopt;
  if (const char* fault = learned_tone_fault(learned_net(*rig.learned, *f))) return std::string(fault);
  return std::nullopt;
}

}  // namespace vq::gravik
