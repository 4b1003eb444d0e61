// The NAM models' forward passes and the loader: every size is checked against the weights at hand and
// against fixed totals before anything is allocated, so a hostile file cannot ask for gigabytes or for
// a warm-up of minutes.
//
// [SECTION] limits and layout reading   [SECTION] model loaders
// [SECTION] products, activations and the small models   [SECTION] shared kernels
// [SECTION] WaveNet, one sample   [SECTION] WaveNet, blocks of frames   [SECTION] forward passes
// [SECTION] weights and capture loading
#include "engine/gravik/nam.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/util/base64.h"
#include "engine/util/json.h"
#include "engine/util/text.h"

namespace vq::gravik {

namespace {

// [SECTION] limits and layout reading

// Totals a capture may reach: samples of warm-up, history floats (64 MiB), multiply-adds per sample
// and multiply-adds of the whole warm-up (about a second of the main thread).

const char* const kFewer =
    "the capture has fewer weights than its architecture needs (a damaged or unsupported file)";
const char* const kFewerShort = "the capture has fewer weights than its architecture needs";
const char* const kMore =
    "the capture has more weights than its architecture uses (a damaged or unsupported file)";
const char* const kDamaged = "the capture's weights are damaged";
const char* const kOverflow = "this capture's weights overflow: it cannot play";
const char* const kSilent = "this capture turns any sound into digital silence: it cannot play";
const char* const kTooLoud =
    "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale";
const char* const kNewerLayout = "this capture uses a newer NAM WaveNet layout Gravik can't play yet";
const char* const kWaveNetSize = "this capture's WaveNet has an unusable size";
const char* const kLstmSize = "this capture's LSTM has an unusable size";
const char* const kParametric =
    "this capture takes extra control inputs (a parametric model); Gravik plays single-input captures";

// Keys of newer WaveNet layouts whose meaning this engine does not play; a file carrying any of them
// is refused by name rather than by a weight count that might happen to fit.
constexpr std::string_view kNewerKeys[] = {"bottleneck",    "groups_input", "groups",
                                           "layer1x1",      "head1x1",      "secondary_activation",
                                           "condition_dsp", "slimmable",    "head"};

bool newer_key(std::string_view key, bool entry) {
  if (key.find("film") != std::string_view::npos) return true;
  for (std::string_view k : kNewerKeys) {
    if (k == key) return entry || k != "head";  // a null top-level "head" is the classic layout
  }
  return false;
}

// Overflow-safe running sums and products; any overflow saturates, which every limit then refuses.
uint64_t mul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}
uint64_t add(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

struct Cursor {
  std::span<const float> w;
  size_t pos = 0;
  size_t remaining() const { return w.size() - pos; }
  bool take(size_t n, std::vector<float>& out) {
    if (n > remaining()) {
      pos = w.size();
      return false;
    }
    out.assign(w.begin() + static_cast<std::ptrdiff_t>(pos),
               w.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    return true;
  }
  // The file lists the matrix row by row; it is stored column by column.
  bool take_matrix(size_t rows, size_t cols, std::vector<float>& out) {
    const size_t n = rows * cols;  // callers checked the product against the remaining weights
    if (n > remaining()) {
      pos = w.size();
      return false;
    }
    out.resize(n);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols; ++c) out[c * rows + r] = w[pos + r * cols + c];
    }
    pos += n;
    return true;
  }
};

bool whole(const Json& obj, const char* key, uint64_t& out) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return false;
  out = it->get<uint64_t>();
  return true;
}

bool flag(const Json& obj, const char* key) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Why a whole number the layout needs could not be read: absent, or there but not a size (-3, 2^64, 16.0).
std::string missing(const Json& obj, const char* key) {
  if (obj.is_object() && obj.contains(key))
    return std::string("this capture's layout has an unusable \"") + key + "\" value";
  return std::string("this capture's layout is missing \"") + key + "\" (a newer or unknown NAM format)";
}

std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<uint8_t> read_activation(const Json& entry) {
  const auto it = entry.find("activation");
  const Json none;
  const Json& v = it != entry.end() ? *it : none;
  std::string text;
  bool ok = false;
  if (v.is_string()) {
    text = v.get<std::string>();
    ok = true;
  } else if (v.is_object() && v.size() == 1) {
    const auto t = v.find("type") != v.end() ? v.find("type") : v.find("name");
    if (t != v.end() && t->is_string()) {
      text = t->get<std::string>();
      ok = true;
    }
  }
  if (ok) {
    static constexpr std::pair<std::string_view, uint8_t> kNames[] = {
        {"Tanh", 0},  {"Fasttanh", 0}, {"Hardtanh", 1}, {"ReLU", 2},          {"LeakyReLU", 3},
        {"PReLU", 3}, {"Sigmoid", 4},  {"SiLU", 5},     {"LeakyHardtanh", 6}, {"LeakyHardTanh", 6}};
    for (const auto& [name, kind] : kNames) {
      if (name == text) return kind;
    }
  }
  return fail("this capture uses an activation Gravik can't play yet (" + compact(v) + ")");
}

size_t history_slots(uint64_t span) { return span == 0 ? 1 : std::bit_ceil(span + 1); }

// The remaining weight must be exactly one: the head bias or scale.
Result<float> trailing(const Cursor& c) {
  if (c.remaining() == 0) return fail(kFewerShort);
  if (c.remaining() > 1) return fail(kMore);
  return c.w[c.pos];
}

// [SECTION] model loaders

Result<NamModel> load_linear(const Json& cfg, std::span<const float> w) {
  uint64_t n = 0;
  if (!whole(cfg, "receptive_field", n)) return fail(missing(cfg, "receptive_field"));
  const uint64_t b = flag(cfg, "bias") ? 1 : 0;
  if (n < 1 || n > 65536 || w.size() != n + b)
    return fail("this capture's Linear model does not match its weights");
  LinearModel m;
  m.taps.resize(n);
  for (size_t i = 0; i < n; ++i) m.taps[i] = w[n - 1 - i];
  m.bias = b == 1 ? w[n] : 0.0f;
  m.history.assign(2 * n, 0.0f);
  return NamModel{std::move(m)};
}

Result<NamModel> load_lstm(const Json& cfg, std::span<const float> w, double sample_rate) {
  uint64_t layers = 0, input = 0, hidden = 0;
  if (!whole(cfg, "num_layers", layers)) return fail(missing(cfg, "num_layers"));
  if (!whole(cfg, "input_size", input)) return fail(missing(cfg, "input_size"));
  if (!whole(cfg, "hidden_size", hidden)) return fail(missing(cfg, "hidden_size"));
  if (input != 1) return fail(kParametric);
  if (layers < 1 || layers > 8 || hidden < 1 || hidden > 512) return fail(kLstmSize);
  const uint64_t h = hidden;
  uint64_t needed = 0, macs = 0;
  for (uint64_t i = 0; i < layers; ++i) {
    const uint64_t in = i == 0 ? 1 : h;
    needed = add(needed, add(mul(4 * h, in + h), 6 * h));
    macs = add(macs, mul(4 * h, in + h));
  }
  needed = add(needed, h);
  if (needed > w.size()) return fail(kFewer);
  const uint64_t warmup = sample_rate > 0.0 ? static_cast<uint64_t>(std::floor(sample_rate * 0.5)) : 0;
  if (macs > kMaxMacsPerSample || mul(macs, warmup) > kMaxWarmupMacs) return fail(kLstmSize);
  Cursor c{w};
  LstmModel m;
  for (uint64_t i = 0; i < layers; ++i) {
    LstmLayer l;
    l.input_size = i == 0 ? 1 : h;
    l.hidden_size = h;
    c.take_matrix(4 * h, l.input_size + h, l.weights);
    c.take(4 * h, l.bias);
    c.take(h, l.initial_hidden);
    c.take(h, l.initial_cell);
    l.xh.assign(l.input_size + h, 0.0f);
    l.cell.assign(h, 0.0f);
    l.gates.assign(4 * h, 0.0f);
    m.layers.push_back(std::move(l));
  }
  c.take(h, m.head_weights);
  Result<float> bias = trailing(c);
  if (!bias) return fail(bias.error());
  m.head_bias = *bias;
  return NamModel{std::move(m)};
}

Result<NamModel> load_wavenet(const Json& cfg, std::span<const float> w) {
  if (cfg.is_object()) {
    const auto head = cfg.find("head");
    if (head != cfg.end() && !head->is_null())
      return fail("this capture uses a WaveNet head Gravik can't play yet (a newer NAM format)");
    for (const auto& [key, value] : cfg.items()) {
      if (newer_key(key, false)) return fail(kNewerLayout);
    }
  }
  if (!cfg.is_object() || !cfg.contains("layers") || !cfg["layers"].is_array())
    return fail("this capture's WaveNet has no layers");
  Cursor c{w};
  WaveNetModel m;
  uint64_t rf = 1, history = 0, macs = 0;
  size_t scratch = 1, taps_scratch = 1;
  for (const Json& entry : cfg["layers"]) {
    if (entry.is_object()) {
      for (const auto& [key, value] : entry.items()) {
        if (newer_key(key, true)) return fail(kNewerLayout);
      }
      const auto gm = entry.find("gating_mode");
      if (gm != entry.end() && !(gm->is_string() && (*gm == "none" || *gm == "gated")))
        return fail(kNewerLayout);
    }
    uint64_t input = 0, condition = 0, head = 0, channels = 0, kernel = 0;
    if (!whole(entry, "input_size", input)) return fail(missing(entry, "input_size"));
    if (!whole(entry, "condition_size", condition)) return fail(missing(entry, "condition_size"));
    if (condition != 1) return fail(kParametric);
    if (!whole(entry, "head_size", head)) return fail(missing(entry, "head_size"));
    if (!whole(entry, "channels", channels)) return fail(missing(entry, "channels"));
    if (!whole(entry, "kernel_size", kernel)) return fail(missing(entry, "kernel_size"));
    const auto dil = entry.find("dilations");
    if (dil == entry.end() || !dil->is_array()) return fail("WaveNet layer without dilations");
    std::vector<uint64_t> dilations;
    for (const Json& d : *dil) dilations.push_back(d.is_number_unsigned() ? d.get<uint64_t>() : 0);
    if (dilations.empty() || channels == 0 || kernel == 0 || channels > 256 || kernel > 64)
      return fail(kWaveNetSize);
    for (uint64_t d : dilations) {
      if (d == 0 || d > 65536) return fail(kWaveNetSize);
    }
    const bool gated =
        flag(entry, "gated") || (entry.contains("gating_mode") && entry["gating_mode"] == "gated");
    Result<uint8_t> act = read_activation(entry);
    if (!act) return fail(act.error());
    const bool head_bias = flag(entry, "head_bias");
    if (!m.arrays.empty()) {
      // The rechannel matrix maps the previous array's layer output, so its input size is that array's
      // channels.
      const LayerArray& prev = m.arrays.back();
      if (channels != prev.head_size || input != prev.channels)
        return fail("this capture's WaveNet arrays don't fit together");
    }
    const uint64_t C = channels, R = gated ? 2 * C : C, K = kernel;
    // Everything this entry takes and allocates, before any of it is allocated.
    const uint64_t per_layer = add(add(mul(mul(R, C), K), 2 * R), add(mul(C, C), C));
    uint64_t needed = add(mul(C, input), mul(per_layer, dilations.size()));
    needed = add(needed, add(mul(head, C), head_bias ? head : 0));
    if (needed > c.remaining()) return fail(kFewer);
    macs = add(macs, add(mul(C, input), mul(head, C)));
    for (uint64_t d : dilations) {
      const uint64_t span = mul(d, K - 1);
      rf = add(rf, span);
      history = add(history, mul(C, history_slots(std::min<uint64_t>(span, 1ull << 40))));
      macs = add(macs, add(mul(mul(R, C), K), add(mul(C, C), 3 * R)));
    }
    if (rf > kMaxReceptiveField || history > kMaxHistoryFloats || macs > kMaxMacsPerSample ||
        mul(rf, macs) > kMaxWarmupMacs) {
      return fail(kWaveNetSize);
    }
    LayerArray a;
    a.channels = C;
    a.input_size = input;
    a.head_size = head;
    a.gated = gated;
    a.activation = *act;
    c.take_matrix(C, input, a.rechannel);
    std::vector<float> raw;
    for (uint64_t d : dilations) {
      WaveNetLayer l;
      l.kernel_size = K;
      l.dilation = d;
      c.take(R * C * K, raw);
      l.conv.resize(R * C * K);
      for (uint64_t r = 0; r < R; ++r) {
        for (uint64_t ch = 0; ch < C; ++ch) {
          for (uint64_t t = 0; t < K; ++t) l.conv[t * R * C + ch * R + r] = raw[(r * C + ch) * K + t];
        }
      }
      c.take(R, l.conv_bias);
      c.take_matrix(R, 1, l.mixin);
      c.take_matrix(C, C, l.w1x1);
      c.take(C, l.b1x1);
      const size_t slots = history_slots(d * (K - 1));
      l.history.assign(C * slots, 0.0f);
      l.mask = slots - 1;
      a.layers.push_back(std::move(l));
    }
    c.take_matrix(head, C, a.head_weights);
    if (head_bias) {
      c.take(head, a.head_bias);
    } else {
      a.head_bias.assign(head, 0.0f);
    }
    taps_scratch = std::max(taps_scratch, static_cast<size_t>(K * C));
    scratch = std::max({scratch, static_cast<size_t>(R), static_cast<size_t>(head),
                        static_cast<size_t>(input), static_cast<size_t>(C)});
    m.arrays.push_back(std::move(a));
  }
  if (m.arrays.empty() || m.arrays.front().input_size != 1 || m.arrays.back().head_size != 1) {
    return fail("this capture's WaveNet is not mono in, mono out");
  }
  Result<float> scale = trailing(c);
  if (!scale) return fail(scale.error());
  m.head_scale = *scale;
  m.receptive_field = rf;
  for (auto* v : {&m.layer_in, &m.layer_out, &m.conv_out, &m.head_in, &m.head_out, &m.array_in})
    v->assign(scratch, 0.0f);
  m.taps_in.assign(taps_scratch, 0.0f);
  for (auto* v :
       {&m.frames_array, &m.frames_in, &m.frames_out, &m.frames_conv, &m.frames_head, &m.frames_head_out}) {
    v->assign(kNamBlock * scratch, 0.0f);
  }
  return NamModel{std::move(m)};
}

// [SECTION] products, activations and the small models

// A value in every lane is written x - F{}: exact for every x (also -0), so it compiles to a plain
// broadcast, where F{} + x would need an addition to turn -0 into +0.
//
// Blocks of rows held in registers while the columns stream past, written back once. The columns are
// summed in four interleaved chains (only the order of the additions differs from the plain product), so
// the multiply-adds do not wait on one another.
template <int W>
[[gnu::always_inline]] inline void matvec_lanes(float* y, const float* w, size_t rows, size_t cols,
                                                const float* x) {
  using F = typename lanes::Wide<W>::F;
  size_t r = 0;
  for (; r + 2 * W <= rows; r += 2 * W) {
    F a[4][2]{}, w0, w1;
    std::memcpy(&a[0][0], y + r, sizeof w0);
    std::memcpy(&a[0][1], y + r + W, sizeof w0);
    size_t j = 0;
    for (; j + 4 <= cols; j += 4) {
      for (size_t q = 0; q < 4; ++q) {
        const F xq = x[j + q] - F{};
        std::memcpy(&w0, w + (j + q) * rows + r, sizeof w0);
        std::memcpy(&w1, w + (j + q) * rows + r + W, sizeof w1);
        a[q][0] += w0 * xq;
        a[q][1] += w1 * xq;
      }
    }
    for (; j < cols; ++j) {
      const F xj = x[j] - F{};
      std::memcpy(&w0, w + j * rows + r, sizeof w0);
      std::memcpy(&w1, w + j * rows + r + W, sizeof w1);
      a[0][0] += w0 * xj;
      a[0][1] += w1 * xj;
    }
    for (size_t h = 0; h < 2; ++h) {
      const F sum = (a[0][h] + a[1][h]) + (a[2][h] + a[3][h]);
      std::memcpy(y + r + h * W, &sum, sizeof sum);
    }
  }
  for (; r + W <= rows; r += W) {
    F a0, a1{}, a2{}, a3{}, w0, w1, w2, w3;
    std::memcpy(&a0, y + r, sizeof a0);
    size_t j = 0;
    for (; j + 4 <= cols; j += 4) {
      std::memcpy(&w0, w + j * rows + r, sizeof w0);
      std::memcpy(&w1, w + (j + 1) * rows + r, sizeof w1);
      std::memcpy(&w2, w + (j + 2) * rows + r, sizeof w2);
      std::memcpy(&w3, w + (j + 3) * rows + r, sizeof w3);
      a0 += w0 * (x[j] - F{});
      a1 += w1 * (x[j + 1] - F{});
      a2 += w2 * (x[j + 2] - F{});
      a3 += w3 * (x[j + 3] - F{});
    }
    for (; j < cols; ++j) {
      std::memcpy(&w0, w + j * rows + r, sizeof w0);
      a0 += w0 * (x[j] - F{});
    }
    a0 += a1 + (a2 + a3);
    std::memcpy(y + r, &a0, sizeof a0);
  }
  for (; r < rows; ++r) {
    float a = y[r];
    for (size_t j = 0; j < cols; ++j) a += w[j * rows + r] * x[j];
    y[r] = a;
  }
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void matvec_avx2(float* y, const float* w, size_t rows, size_t cols, const float* x) {
  matvec_lanes<8>(y, w, rows, cols, x);
}
#endif

inline float tanh_rational(float x) {
  // min/max rather than clamp: the same values, and the loops over a slice vectorise.
  x = std::min(std::max(x, -4.97f), 4.97f);
  const float s = x * x;
  const float t = x * (((s + 378.0f) * s + 17325.0f) * s + 135135.0f) /
                  (((28.0f * s + 3150.0f) * s + 62370.0f) * s + 135135.0f);
  return std::min(std::max(t, -1.0f), 1.0f);
}

inline float sigmoid_rational(float x) { return 0.5f * tanh_rational(0.5f * x) + 0.5f; }

inline float activate(uint8_t kind, float v) {
  switch (kind) {
    case 1:
      return std::clamp(v, -1.0f, 1.0f);
    case 2:
      return v > 0.0f ? v : 0.0f;
    case 3:
      return v > 0.0f ? v : 0.01f * v;
    case 4:
      return nam_sigmoid(v);
    case 5:
      return v * nam_sigmoid(v);
    case 6:
      return v > 1.0f ? 1.0f + 0.01f * (v - 1.0f) : (v < -1.0f ? -1.0f + 0.01f * (v + 1.0f) : v);
    default:
      return nam_tanh(v);
  }
}

float lstm_forward(LstmModel& m, float x) {
  const float* prev_hidden = nullptr;
  for (LstmLayer& l : m.layers) {
    const size_t I = l.input_size, H = l.hidden_size;
    if (prev_hidden == nullptr) {
      l.xh[0] = x;
    } else {
      std::copy_n(prev_hidden, I, l.xh.data());
    }
    std::copy(l.bias.begin(), l.bias.end(), l.gates.begin());
    matvec_accumulate(l.gates.data(), l.weights.data(), 4 * H, l.weights.size(), l.xh.data(), l.xh.size());
    const float* g = l.gates.data();
    for (size_t j = 0; j < H; ++j) {
      const float i = sigmoid_rational(g[j]), f = sigmoid_rational(g[H + j]), c = tanh_rational(g[2 * H + j]),
                  o = sigmoid_rational(g[3 * H + j]);
      l.cell[j] = f * l.cell[j] + i * c;
      l.xh[I + j] = o * tanh_rational(l.cell[j]);
    }
    prev_hidden = l.xh.data() + I;
  }
  const LstmLayer& last = m.layers.back();
  float out = m.head_bias;
  const size_t n = std::min(m.head_weights.size(), last.hidden_size);
  for (size_t j = 0; j < n; ++j) out += m.head_weights[j] * last.xh[last.input_size + j];
  return out;
}

float linear_forward(LinearModel& m, float x) {
  const size_t n = m.taps.size();
  m.position = m.position == 0 ? n - 1 : m.position - 1;
  m.history[m.position] = x;
  m.history[m.position + n] = x;
  float out = 0.0f;
  const float* h = m.history.data() + m.position;
  for (size_t i = 0; i < n; ++i) out += m.taps[i] * h[i];
  return m.bias + out;
}

void warm_up(NamModel& model, double sample_rate) {
  if (auto* wn = std::get_if<WaveNetModel>(&model.net)) {
    for (LayerArray& a : wn->arrays) {
      for (WaveNetLayer& l : a.layers) std::fill(l.history.begin(), l.history.end(), 0.0f);
    }
    const std::vector<float> zeros(kNamBlock, 0.0f);
    std::vector<float> sink(kNamBlock);
    for (uint64_t i = 0; i < wn->receptive_field; i += kNamBlock) {
      nam_forward_block(model, zeros.data(), sink.data(),
                        std::min<uint64_t>(kNamBlock, wn->receptive_field - i));
    }
  } else if (auto* lstm = std::get_if<LstmModel>(&model.net)) {
    for (LstmLayer& l : lstm->layers) {
      std::fill(l.xh.begin(), l.xh.end(), 0.0f);
      std::copy(l.initial_hidden.begin(), l.initial_hidden.end(),
                l.xh.begin() + static_cast<std::ptrdiff_t>(l.input_size));
      l.cell = l.initial_cell;
    }
    const uint64_t runs = sample_rate > 0.0 ? static_cast<uint64_t>(std::floor(sample_rate * 0.5)) : 0;
    for (uint64_t i = 0; i < runs; ++i) nam_forward(model, 0.0f);
  } else if (auto* lin = std::get_if<LinearModel>(&model.net)) {
    std::fill(lin->history.begin(), lin->history.end(), 0.0f);
    lin->position = 0;
  }
}

}  // namespace

// [SECTION] shared kernels

float nam_tanh(float x) { return tanh_rational(x); }

float nam_sigmoid(float x) { return 0.5f * tanh_rational(0.5f * x) + 0.5f; }

void matvec_accumulate(float* y, const float* w, size_t rows, size_t w_size, const float* x, size_t x_size) {
  if (rows == 0) return;
  const size_t cols = std::min(w_size / rows, x_size);
#if VQ_DISPATCH_X86
  if (use_avx2()) return matvec_avx2(y, w, rows, cols, x);
#endif
  matvec_lanes<4>(y, w, rows, cols, x);
}

namespace {

// GCC takes the eight-lane builtins in templates that only ever inline into AVX2 code; clang (the fuzz
// build's compiler) checks each function's own target, so it takes the plain forms.
#if VQ_DISPATCH_X86 && !defined(__clang__)
#define VQ_LANE_BUILTINS 1
#else
#define VQ_LANE_BUILTINS 0
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // eight lanes stay inside always-inlined code
// x clamped to [lo, hi] lane-wise, in place (by reference, so that eight lanes never cross a call in
// registers): one instruction a bound where the processor has them. A NaN lane takes a bound, as the
// scalar clamps would not; the model's output is checked for those anyway.
template <int W>
[[gnu::always_inline]] inline void clamp_lanes(typename lanes::Wide<W>::F& x,
                                               const typename lanes::Wide<W>::F& lo,
                                               const typename lanes::Wide<W>::F& hi) {
#if VQ_LANE_BUILTINS
  if constexpr (W == 8) {
    x = __builtin_ia32_minps256(__builtin_ia32_maxps256(x, lo), hi);
  } else {
    x = __builtin_ia32_minps(__builtin_ia32_maxps(x, lo), hi);
  }
#else
  x = x < lo ? lo : x;
  x = hi < x ? hi : x;
#endif
}

// p / q within a few parts in 1e7 for the tanh's denominator (at least 135135), in place: the
// processor's estimate of 1 / q and one Newton step cost a fraction of a division, the activation's
// largest part.
template <int W>
[[gnu::always_inline]] inline void divide_lanes(typename lanes::Wide<W>::F& p,
                                                const typename lanes::Wide<W>::F& q) {
#if VQ_LANE_BUILTINS
  typename lanes::Wide<W>::F r;
  if constexpr (W == 8) {
    r = __builtin_ia32_rcpps256(q);
  } else {
    r = __builtin_ia32_rcpps(q);
  }
  p = p * (r * (2.0f - q * r));
#else
  p = p / q;
#endif
}

#pragma GCC diagnostic pop

// The rational tanh in vector lanes, in place: tanh_rational's polynomials, the quotient through the
// division above.
template <int W>
[[gnu::always_inline]] inline void tanh_in_lanes(typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  const F lo = F{} - 4.97f, hi = F{} + 4.97f, one = F{} + 1.0f, minus_one = F{} - 1.0f;
  clamp_lanes<W>(x, lo, hi);
  const F s = x * x;
  const F q = ((28.0f * s + 3150.0f) * s + 62370.0f) * s + 135135.0f;
  F t = x * (((s + 378.0f) * s + 17325.0f) * s + 135135.0f);
  divide_lanes<W>(t, q);
  clamp_lanes<W>(t, minus_one, one);
  x = t;
}

// The same over a slice.
template <int W>
[[gnu::always_inline]] inline void tanh_lanes(float* v, size_t n) {
  using F = typename lanes::Wide<W>::F;
  size_t i = 0;
  for (; i + W <= n; i += W) {
    F x;
    std::memcpy(&x, v + i, sizeof x);
    tanh_in_lanes<W>(x);
    std::memcpy(v + i, &x, sizeof x);
  }
  for (; i < n; ++i) v[i] = tanh_rational(v[i]);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void tanh_avx2(float* v, size_t n) { tanh_lanes<8>(v, n); }
#endif

void tanh_slice(float* v, size_t n) {
#if VQ_DISPATCH_X86
  if (use_avx2()) return tanh_avx2(v, n);
#endif
  tanh_lanes<4>(v, n);
}

}  // namespace

void apply_activation(uint8_t kind, std::span<float> v) {
  // The kind is chosen once, so each loop runs one function over the slice and vectorises.
  switch (kind) {
    case 1:
      for (float& x : v) x = activate(1, x);
      break;
    case 2:
      for (float& x : v) x = activate(2, x);
      break;
    case 3:
      for (float& x : v) x = activate(3, x);
      break;
    case 4:
      for (float& x : v) x = activate(4, x);
      break;
    case 5:
      for (float& x : v) x = activate(5, x);
      break;
    case 6:
      for (float& x : v) x = activate(6, x);
      break;
    default:
      tanh_slice(v.data(), v.size());
      break;
  }
}

namespace {

// [SECTION] WaveNet, one sample

// matvec_accumulate of one lane width, inline.
template <int W>
[[gnu::always_inline]] inline void mv(float* y, const std::vector<float>& w, size_t rows, const float* x,
                                      size_t x_size) {
  if (rows == 0) return;
  matvec_lanes<W>(y, w.data(), rows, std::min(w.size() / rows, x_size), x);
}

// One sample through the WaveNet, built for one lane width with its products and activations inline,
// so a forward pass chooses the instruction set once.
template <int W>
[[gnu::always_inline]] inline float wavenet_step(WaveNetModel& m, float x) {
  const uint64_t p = m.position++;
  float* layer_in = m.layer_in.data();
  float* layer_out = m.layer_out.data();
  float* z = m.conv_out.data();
  float* head_in = m.head_in.data();
  float* head_out = m.head_out.data();
  float* array_in = m.array_in.data();
  array_in[0] = x;
  size_t n_in = 1;
  bool first = true;
  for (LayerArray& a : m.arrays) {
    const size_t C = a.channels, rows = a.gated ? 2 * C : C;
    for (size_t j = 0; j < C; ++j) layer_in[j] = 0.0f;
    mv<W>(layer_in, a.rechannel, C, array_in, n_in);
    if (first) {
      for (size_t j = 0; j < C; ++j) head_in[j] = 0.0f;
    } else {
      for (size_t j = 0; j < C; ++j) head_in[j] = head_out[j];
    }
    first = false;
    for (WaveNetLayer& l : a.layers) {
      float* slot_now = l.history.data() + (p & l.mask) * C;
      for (size_t j = 0; j < C; ++j) slot_now[j] = layer_in[j];
      for (size_t j = 0; j < rows; ++j) z[j] = l.conv_bias[j];
      const size_t K = l.kernel_size;
      // The K tap matrices lie one after another, so with the tapped inputs side by side the whole
      // convolution is one product of rows x (K * C).
      float* taps_in = m.taps_in.data();
      for (size_t t = 0; t < K; ++t) {
        const uint64_t slot = (p - (K - 1 - t) * l.dilation) & l.mask;
        const float* from = l.history.data() + slot * C;
        for (size_t j = 0; j < C; ++j) taps_in[t * C + j] = from[j];
      }
      mv<W>(z, l.conv, rows, taps_in, K * C);
      const size_t nm = std::min(rows, l.mixin.size());
      for (size_t r = 0; r < nm; ++r) z[r] += l.mixin[r] * x;
      if (a.activation == 0) {
        tanh_lanes<W>(z, C);
      } else {
        apply_activation(a.activation, {z, C});
      }
      if (a.gated) {
        for (size_t j = 0; j < C; ++j) z[j] *= sigmoid_rational(z[C + j]);
      }
      for (size_t j = 0; j < C; ++j) head_in[j] += z[j];
      for (size_t j = 0; j < C; ++j) layer_out[j] = layer_in[j] + l.b1x1[j];
      mv<W>(layer_out, l.w1x1, C, z, C);
      std::swap(layer_in, layer_out);
    }
    for (size_t j = 0; j < a.head_size; ++j) head_out[j] = a.head_bias[j];
    mv<W>(head_out, a.head_weights, a.head_size, head_in, C);
    for (size_t j = 0; j < C; ++j) array_in[j] = layer_in[j];
    n_in = C;
  }
  return m.head_scale * head_out[0];
}

#if VQ_DISPATCH_X86
// Fused products here: the capture's forward pass is nearly all multiply-adds.
VQ_TARGET_AVX2_FMA float wavenet_avx2(WaveNetModel& m, float x) { return wavenet_step<8>(m, x); }
#endif

float wavenet_forward(WaveNetModel& m, float x) {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) return wavenet_avx2(m, x);
#endif
  return wavenet_step<4>(m, x);
}

// [SECTION] WaveNet, blocks of frames

// Where a product's sums start, frame f's rows r .. r + W - 1: what y already holds, or values made on the
// way into the registers, so that no pass over y is needed first. fill() writes a frame's whole start into
// y, for the frames the tiles leave to the one-frame product. Each kind builds the products once more;
// a third kind (the residual of the 1x1, or one kind choosing at run time) measured slower than the pass
// it saved.
struct FromY {
  const float* y;
  size_t r_count;
  template <typename F>
  [[gnu::always_inline]] void operator()(size_t f, size_t r, F& acc) const {
    std::memcpy(&acc, y + f * r_count + r, sizeof acc);
  }
  float one(size_t f, size_t r) const { return y[f * r_count + r]; }
  template <int W>
  void fill(float*, size_t, size_t) const {}
};

// A layer's convolution starts from its bias and its share of the condition: bias[r] + mixin[r] x[f].
struct ConvStart {
  const float* bias;
  const float* mixin;
  const float* x;
  template <typename F>
  [[gnu::always_inline]] void operator()(size_t f, size_t r, F& acc) const {
    F b, m;
    std::memcpy(&b, bias + r, sizeof b);
    std::memcpy(&m, mixin + r, sizeof m);
    acc = b + m * (x[f] - F{});
  }
  float one(size_t f, size_t r) const { return bias[r] + mixin[r] * x[f]; }
  template <int W>
  [[gnu::always_inline]] void fill(float* yf, size_t f, size_t r_count) const {
    using F = typename lanes::Wide<W>::F;
    size_t r = 0;
    for (; r + W <= r_count; r += W) {
      F v;
      (*this)(f, r, v);
      std::memcpy(yf + r, &v, sizeof v);
    }
    for (; r < r_count; ++r) yf[r] = one(f, r);
  }
};

// Where a product's finished sums go: into y, or through a layer's activation on the way out of the
// registers (below). frame() finishes a frame the one-frame product left in y.
struct ToY {
  float* y;
  size_t r_count;
  template <typename F>
  [[gnu::always_inline]] void operator()(size_t f, size_t r, const F& acc) const {
    std::memcpy(y + f * r_count + r, &acc, sizeof acc);
  }
  void one(size_t f, size_t r, float v) const { y[f * r_count + r] = v; }
  template <int W>
  void frame(size_t) const {}
};

// Q frames by every pair of output vectors from `r`: twelve sums in flight hide the multiply-add's
// latency better than eight. Each sum takes its terms in the same order as in the smaller tiles.
template <int W, size_t Q, typename Rows, typename Start, typename End>
[[gnu::always_inline]] inline void frames_tile_pairs(const Rows& rows, size_t taps, const float* w,
                                                     size_t r_count, size_t k, size_t f, const Start& start,
                                                     const End& end) {
  using F = typename lanes::Wide<W>::F;
  for (size_t r = 0; r + 2 * W <= r_count; r += 2 * W) {
    F acc[Q][2];
    for (size_t q = 0; q < Q; ++q) {
      start(f + q, r, acc[q][0]);
      start(f + q, r + W, acc[q][1]);
    }
    for (size_t t = 0; t < taps; ++t) {
      const float* a[Q];
      for (size_t q = 0; q < Q; ++q) a[q] = rows(f + q, t);
      const float* wt = w + t * k * r_count + r;
      for (size_t j = 0; j < k; ++j) {
        F w0, w1;
        std::memcpy(&w0, wt + j * r_count, sizeof w0);
        std::memcpy(&w1, wt + j * r_count + W, sizeof w1);
        for (size_t q = 0; q < Q; ++q) {
          const F s = a[q][j] - F{};
          acc[q][0] += w0 * s;
          acc[q][1] += w1 * s;
        }
      }
    }
    for (size_t q = 0; q < Q; ++q) {
      end(f + q, r, acc[q][0]);
      end(f + q, r + W, acc[q][1]);
    }
  }
}

// start(f, r) + the sum over taps t and j < k of rows(f, t)[j] w[t k + j][r], for `frames` frames, handed
// to `end` (y, rows r_count apart, is the one-frame product's scratch): a tile of four frames by one or two
// vectors of outputs holds its sums in registers while the inputs stream past, so each weight vector
// loaded serves four frames. `rows` gives where a frame's inputs of a tap lie, so a convolution reads its
// taps in place.
template <int W, typename Rows, typename Start, typename End>
[[gnu::always_inline]] inline void frames_product_lanes(float* y, Rows rows, size_t taps, const float* w,
                                                        size_t r_count, size_t k, size_t frames,
                                                        const Start& start, const End& end) {
  using F = typename lanes::Wide<W>::F;
  size_t f = 0;
  if (r_count == W) {
    // One vector of outputs: eight frames a tile, or the loads of the frames' inputs would bound it.
    for (; f + 8 <= frames; f += 8) {
      F acc[8];
      for (size_t q = 0; q < 8; ++q) start(f + q, 0, acc[q]);
      for (size_t t = 0; t < taps; ++t) {
        const float* a[8];
        for (size_t q = 0; q < 8; ++q) a[q] = rows(f + q, t);
        const float* wt = w + t * k * r_count;
        for (size_t j = 0; j < k; ++j) {
          F w0;
          std::memcpy(&w0, wt + j * r_count, sizeof w0);
          for (size_t q = 0; q < 8; ++q) acc[q] += w0 * (a[q][j] - F{});
        }
      }
      for (size_t q = 0; q < 8; ++q) end(f + q, 0, acc[q]);
    }
  }
  if (r_count % (2 * W) == 0)
    for (; f + 6 <= frames; f += 6) frames_tile_pairs<W, 6>(rows, taps, w, r_count, k, f, start, end);
  for (; f + 4 <= frames; f += 4) {
    size_t r = 0;
    for (; r + 2 * W <= r_count; r += 2 * W) {
      F acc[4][2];
      for (size_t q = 0; q < 4; ++q) {
        start(f + q, r, acc[q][0]);
        start(f + q, r + W, acc[q][1]);
      }
      for (size_t t = 0; t < taps; ++t) {
        const float* a[4] = {rows(f, t), rows(f + 1, t), rows(f + 2, t), rows(f + 3, t)};
        const float* wt = w + t * k * r_count + r;
        for (size_t j = 0; j < k; ++j) {
          F w0, w1;
          std::memcpy(&w0, wt + j * r_count, sizeof w0);
          std::memcpy(&w1, wt + j * r_count + W, sizeof w1);
          for (size_t q = 0; q < 4; ++q) {
            const F s = a[q][j] - F{};
            acc[q][0] += w0 * s;
            acc[q][1] += w1 * s;
          }
        }
      }
      for (size_t q = 0; q < 4; ++q) {
        end(f + q, r, acc[q][0]);
        end(f + q, r + W, acc[q][1]);
      }
    }
    for (; r + W <= r_count; r += W) {
      F acc[4];
      for (size_t q = 0; q < 4; ++q) start(f + q, r, acc[q]);
      for (size_t t = 0; t < taps; ++t) {
        const float* a[4] = {rows(f, t), rows(f + 1, t), rows(f + 2, t), rows(f + 3, t)};
        const float* wt = w + t * k * r_count + r;
        for (size_t j = 0; j < k; ++j) {
          F w0;
          std::memcpy(&w0, wt + j * r_count, sizeof w0);
          for (size_t q = 0; q < 4; ++q) acc[q] += w0 * (a[q][j] - F{});
        }
      }
      for (size_t q = 0; q < 4; ++q) end(f + q, r, acc[q]);
    }
    for (; r < r_count; ++r) {
      for (size_t q = 0; q < 4; ++q) {
        float sum = start.one(f + q, r);
        for (size_t t = 0; t < taps; ++t) {
          const float* a = rows(f + q, t);
          for (size_t j = 0; j < k; ++j) sum += a[j] * w[(t * k + j) * r_count + r];
        }
        end.one(f + q, r, sum);
      }
    }
  }
  for (; f < frames; ++f) {
    start.template fill<W>(y + f * r_count, f, r_count);
    for (size_t t = 0; t < taps; ++t)
      matvec_lanes<W>(y + f * r_count, w + t * k * r_count, r_count, k, rows(f, t));
    end.template frame<W>(f);
  }
}

// A plain tanh layer's convolution finished in the registers: the activation, its share of the head's sum
// and the residual's start out[f][r] = in[f][r] + b1x1[r], each where the separate passes would put it,
// so that those passes' loads and stores go. For channel counts in whole vectors, where each value takes
// the same operations as in the passes.
template <int W>
struct TanhIntoHead {
  float* z;
  float* head;
  float* out;
  const float* in;
  const float* b1x1;
  size_t C;
  using F = typename lanes::Wide<W>::F;
  [[gnu::always_inline]] void operator()(size_t f, size_t r, const F& acc) const {
    F t = acc;
    tanh_in_lanes<W>(t);
    const size_t at = f * C + r;
    F h, iv, bv;
    std::memcpy(z + at, &t, sizeof t);
    std::memcpy(&h, head + at, sizeof h);
    h += t;
    std::memcpy(head + at, &h, sizeof h);
    std::memcpy(&iv, in + at, sizeof iv);
    std::memcpy(&bv, b1x1 + r, sizeof bv);
    iv += bv;
    std::memcpy(out + at, &iv, sizeof iv);
  }
  void one(size_t f, size_t r, float v) const {
    const size_t at = f * C + r;
    z[at] = tanh_rational(v);
    head[at] += z[at];
    out[at] = in[at] + b1x1[r];
  }
  template <int>
  [[gnu::always_inline]] void frame(size_t f) const {
    for (size_t r = 0; r + W <= C; r += W) {
      F v;
      std::memcpy(&v, z + f * C + r, sizeof v);
      (*this)(f, r, v);
    }
  }
};

// The rows of a frame-major matrix, lda apart.
struct Rows {
  const float* a;
  size_t lda;
  const float* operator()(size_t f, size_t) const { return a + f * lda; }
};

// head[f][j] += z[f][j] and out[f][j] = in[f][j] + b1x1[j] for j < C (z rows R apart): the activation into
// the head's sum and the residual with the 1x1's bias as that product's start, in lanes across channels.
template <int W>
[[gnu::always_inline]] inline void head_and_residual(float* head, float* out, const float* z, const float* in,
                                                     const float* b1x1, size_t C, size_t R, size_t frames) {
  using F = typename lanes::Wide<W>::F;
  for (size_t f = 0; f < frames; ++f) {
    float* hf = head + f * C;
    float* of = out + f * C;
    const float* zf = z + f * R;
    const float* inf = in + f * C;
    size_t j = 0;
    for (; j + W <= C; j += W) {
      F h, zv, iv, bv;
      std::memcpy(&h, hf + j, sizeof h);
      std::memcpy(&zv, zf + j, sizeof zv);
      std::memcpy(&iv, inf + j, sizeof iv);
      std::memcpy(&bv, b1x1 + j, sizeof bv);
      h += zv;
      iv += bv;
      std::memcpy(hf + j, &h, sizeof h);
      std::memcpy(of + j, &iv, sizeof iv);
    }
    for (; j < C; ++j) {
      hf[j] += zf[j];
      of[j] = inf[j] + b1x1[j];
    }
  }
}

// Up to kNamBlock frames through the WaveNet, layer by layer: each product is one matrix product over
// all frames (frame-major rows), so every weight is loaded once per block rather than once per sample.
template <int W>
[[gnu::always_inline]] inline void wavenet_frames(WaveNetModel& m, const float* x, float* y, size_t frames) {
  const uint64_t p0 = m.position;
  m.position += frames;
  float* array_in = m.frames_array.data();
  float* in = m.frames_in.data();
  float* out = m.frames_out.data();
  float* z = m.frames_conv.data();
  float* head = m.frames_head.data();
  float* head_out = m.frames_head_out.data();
  std::copy_n(x, frames, array_in);
  size_t n_in = 1;
  bool first = true;
  for (LayerArray& a : m.arrays) {
    const size_t C = a.channels, R = a.gated ? 2 * C : C, H = a.head_size;
    std::fill_n(in, frames * C, 0.0f);
    frames_product_lanes<W>(in, Rows{array_in, n_in}, 1, a.rechannel.data(), C, n_in, frames, FromY{in, C},
                            ToY{in, C});
    if (first) {
      std::fill_n(head, frames * C, 0.0f);
    } else {
      std::copy_n(head_out, frames * C, head);  // the previous head's size is these channels
    }
    first = false;
    for (WaveNetLayer& l : a.layers) {
      const size_t K = l.kernel_size;
      // A tap reaches `back` samples into the past: this block's inputs from frame `back` on, the history
      // (which holds the samples before the block) for the frames before; all read in place.
      const auto tapped = [&](size_t f, size_t t) -> const float* {
        const uint64_t back = (K - 1 - t) * l.dilation;
        return f >= back ? in + (f - back) * C : l.history.data() + ((p0 + f - back) & l.mask) * C;
      };
      const ConvStart conv_start{l.conv_bias.data(), l.mixin.data(), x};
      const bool fused = !a.gated && a.activation == 0 && C % W == 0;
      if (fused) {
        frames_product_lanes<W>(z, tapped, K, l.conv.data(), R, C, frames, conv_start,
                                TanhIntoHead<W>{z, head, out, in, l.b1x1.data(), C});
      } else {
        frames_product_lanes<W>(z, tapped, K, l.conv.data(), R, C, frames, conv_start, ToY{z, R});
      }
      // The history keeps the newest slots' worth of this block's inputs for the blocks after it.
      const size_t slots = l.mask + 1;
      // Consecutive frames take consecutive slots up to the ring's end: one copy a run, not one a frame.
      for (size_t f = frames > slots ? frames - slots : 0; f < frames;) {
        const size_t slot = (p0 + f) & l.mask;
        const size_t run = std::min(frames - f, slots - slot);
        std::memcpy(l.history.data() + slot * C, in + f * C, run * C * sizeof(float));
        f += run;
      }
      if (!fused) {
        if (!a.gated && a.activation == 0) {
          tanh_lanes<W>(z, frames * C);
        } else if (!a.gated) {
          apply_activation(a.activation, {z, frames * C});
        } else {
          for (size_t f = 0; f < frames; ++f) {
            float* zf = z + f * R;
            apply_activation(a.activation, {zf, C});
            for (size_t j = 0; j < C; ++j) zf[j] *= sigmoid_rational(zf[C + j]);
          }
        }
        head_and_residual<W>(head, out, z, in, l.b1x1.data(), C, R, frames);
      }
      frames_product_lanes<W>(out, Rows{z, R}, 1, l.w1x1.data(), C, C, frames, FromY{out, C}, ToY{out, C});
      std::swap(in, out);
    }
    for (size_t f = 0; f < frames; ++f) std::copy_n(a.head_bias.data(), H, head_out + f * H);
    frames_product_lanes<W>(head_out, Rows{head, C}, 1, a.head_weights.data(), H, C, frames,
                            FromY{head_out, H}, ToY{head_out, H});
    std::copy_n(in, frames * C, array_in);
    n_in = C;
  }
  for (size_t f = 0; f < frames; ++f) y[f] = m.head_scale * head_out[f * m.arrays.back().head_size];
}

#if VQ_DISPATCH_X86
// Fused products: the block pass is nearly all multiply-adds.
VQ_TARGET_AVX2_FMA void wavenet_frames_avx2(WaveNetModel& m, const float* x, float* y, size_t frames) {
  wavenet_frames<8>(m, x, y, frames);
}
#endif

void wavenet_frames_any(WaveNetModel& m, const float* x, float* y, size_t frames) {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) return wavenet_frames_avx2(m, x, y, frames);
#endif
  wavenet_frames<4>(m, x, y, frames);
}

}  // namespace

// [SECTION] forward passes

void nam_forward_block(NamModel& model, const float* x, float* y, size_t n) {
  if (auto* wn = std::get_if<WaveNetModel>(&model.net); wn != nullptr && !wn->frames_conv.empty()) {
    for (size_t at = 0; at < n; at += kNamBlock) {
      const size_t frames = std::min(kNamBlock, n - at);
      wavenet_frames_any(*wn, x + at, y + at, frames);
      if (block_finite(std::span<const float>(y + at, frames))) continue;
      model.overflowed = true;
      for (size_t i = at; i < at + frames; ++i) y[i] = std::isfinite(y[i]) ? y[i] : 0.0f;
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) y[i] = nam_forward(model, x[i]);
}

float nam_forward(NamModel& model, float x) {
  const float y = std::visit(
      [x](auto& m) -> float {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, WaveNetModel>)
          return wavenet_forward(m, x);
        else if constexpr (std::is_same_v<T, LstmModel>)
          return lstm_forward(m, x);
        else
          return linear_forward(m, x);
      },
      model.net);
  if (std::isfinite(y)) return y;
  model.overflowed = true;
  return 0.0f;
}

void nam_copy_state(NamModel& dst, const NamModel& src) {
  if (dst.net.index() != src.net.index()) return;
  if (auto* d = std::get_if<WaveNetModel>(&dst.net)) {
    const auto& s = std::get<WaveNetModel>(src.net);
    for (size_t a = 0; a < std::min(d->arrays.size(), s.arrays.size()); ++a) {
      auto& dl = d->arrays[a].layers;
      const auto& sl = s.arrays[a].layers;
      for (size_t k = 0; k < std::min(dl.size(), sl.size()); ++k) {
        if (dl[k].history.size() == sl[k].history.size())
          std::copy(sl[k].history.begin(), sl[k].history.end(), dl[k].history.begin());
      }
    }
    d->position = s.position;
  } else if (auto* d = std::get_if<LstmModel>(&dst.net)) {
    const auto& s = std::get<LstmModel>(src.net);
    for (size_t k = 0; k < std::min(d->layers.size(), s.layers.size()); ++k) {
      if (d->layers[k].xh.size() == s.layers[k].xh.size()) d->layers[k].xh = s.layers[k].xh;
      if (d->layers[k].cell.size() == s.layers[k].cell.size()) d->layers[k].cell = s.layers[k].cell;
    }
  } else if (auto* d = std::get_if<LinearModel>(&dst.net)) {
    const auto& s = std::get<LinearModel>(src.net);
    if (d->history.size() == s.history.size()) {
      d->history = s.history;
      d->position = s.position;
    }
  }
}

// [SECTION] weights and capture loading

std::optional<std::vector<uint8_t>> weights_bytes(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return base64_decode_unpadded(text);
}

float weight_at(std::span<const uint8_t> bytes, size_t i) {
  uint32_t u = 0;
  for (int b = 3; b >= 0; --b) u = (u << 8) | bytes[4 * i + static_cast<size_t>(b)];
  return std::bit_cast<float>(u);
}

std::vector<float> test_tone(double sample_rate) {
  const double rate = sample_rate > 0.0 ? sample_rate : 48000.0;
  std::vector<float> x(kTestToneSamples);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    x[i] =
        static_cast<float>(0.3 * std::sin(2.0 * M_PI * 110.0 * t) + 0.1 * std::sin(2.0 * M_PI * 660.0 * t));
  }
  return x;
}

ToneAnswer tone_answer(std::span<const float> out) {
  ToneAnswer a;
  for (const float v : out) {
    if (!std::isfinite(v)) {
      a.finite = false;
      return a;
    }
    a.sounds = a.sounds || v != 0.0f;
    a.peak = std::max(a.peak, std::fabs(v));
  }
  return a;
}

const char* tone_fault(const ToneAnswer& answer) {
  if (!answer.finite) return kOverflow;
  if (!answer.sounds) return kSilent;
  return answer.peak > kTestPeakLimit ? kTooLoud : nullptr;
}

namespace {

// Runs the passes without their clean-up, so that one overflowing sample shows. The sentence of the fault,
// or none.
const char* test_signal_fault(NamModel& model, double sample_rate) {
  const std::vector<float> x = test_tone(sample_rate);
  std::vector<float> y(x.size());
  if (auto* wn = std::get_if<WaveNetModel>(&model.net); wn != nullptr && !wn->frames_conv.empty()) {
    for (size_t at = 0; at < x.size(); at += kNamBlock)
      wavenet_frames_any(*wn, x.data() + at, y.data() + at, kNamBlock);
  } else {
    for (size_t i = 0; i < x.size(); ++i) {
      y[i] = std::visit(
          [&](auto& m) -> float {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, WaveNetModel>)
              return wavenet_forward(m, x[i]);
            else if constexpr (std::is_same_v<T, LstmModel>)
              return lstm_forward(m, x[i]);
            else
              return linear_forward(m, x[i]);
          },
          model.net);
    }
  }
  ToneAnswer answer = tone_answer(y);
  // A Linear capture's taps may lie further back than the tone lasts (a delay), where the tone shows
  // nothing of them, or only its first, quiet samples: its level is bounded by the tone's peak times the
  // taps' sum, and that bound is what it is held to.
  if (const auto* linear = std::get_if<LinearModel>(&model.net); linear != nullptr && answer.finite) {
    double reach = 0.0;
    for (const float t : linear->taps) reach += std::fabs(static_cast<double>(t));
    answer.sounds = answer.sounds || reach > 0.0;
    answer.peak = std::max(answer.peak, static_cast<float>(std::min(0.4 * reach, 1e30)));
  }
  return tone_fault(answer);
}

// The sentence refusing a claimed rate no capture is made at, or none.
std::optional<std::string> rate_refusal(double rate) {
  if (rate >= kNamRateMin && rate <= kNamRateMax) return std::nullopt;
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.15g", rate);
  return std::string("this capture claims a sample rate of ") + shown +
         " Hz; Gravik plays captures made at 8,000 to 768,000 Hz";
}

}  // namespace

Result<LoadedNam> load_nam_capture(const Capture& capture) {
  // A saved rig carries its capture's rate as it was read: the same bounds as a file.
  if (std::optional<std::string> refusal = rate_refusal(capture.sample_rate)) return fail(*refusal);
  const std::optional<std::vector<uint8_t>> bytes = weights_bytes(capture.weights);
  if (!bytes) return fail(kDamaged);
  std::vector<float> w(bytes->size() / 4);
  for (size_t i = 0; i < w.size(); ++i) {
    w[i] = weight_at(*bytes, i);
    // An infinity or NaN would only ever play silence; refuse it as damage.
    if (!std::isfinite(w[i])) return fail(kDamaged);
  }
  Json cfg;
  try {
    cfg = Json::parse(capture.config);
  } catch (const Json::exception&) {
    cfg = Json();
  }
  Result<NamModel> model = fail("");
  if (capture.architecture == "WaveNet") {
    model = load_wavenet(cfg, w);
  } else if (capture.architecture == "LSTM") {
    model = load_lstm(cfg, w, capture.sample_rate);
  } else if (capture.architecture == "Linear") {
    model = load_linear(cfg, w);
  } else if (capture.architecture == "ConvNet") {
    return fail(
        "this is a NAM ConvNet capture; Gravik plays WaveNet, LSTM and Linear captures (nearly every capture "
        "is a "
        "WaveNet)");
  } else {
    return fail("this capture's architecture (" + capture.architecture + ") is not one Gravik can play yet");
  }
  if (!model) return fail(model.error());
  LoadedNam out;
  out.model = std::move(*model);
  out.sample_rate = static_cast<float>(capture.sample_rate);
  warm_up(out.model, capture.sample_rate);
  out.rest = std::make_unique<NamModel>(out.model);
  if (const char* fault = test_signal_fault(out.model, capture.sample_rate)) return fail(fault);
  nam_copy_state(out.model, *out.rest);
  return out;
}

Result<Capture> nam_capture_from_text(std::string_view text, const std::filesystem::path& path) {
  // The parse itself takes any depth, but writing the config back out recurses once per level: a
  // small file of nested brackets would end the host on a job thread's stack. Captures nest a few levels.
  constexpr int kMaxDepth = 64;
  bool too_deep = false;
  const Json::parser_callback_t depth_check = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), depth_check);
  } catch (const Json::exception& e) {
    // The parser's sentence without the library's own tag ("[json.exception.parse_error.101] ").
    std::string why = e.what();
    if (const size_t p = why.find("] "); why.starts_with("[json.") && p != std::string::npos)
      why.erase(0, p + 2);
    return fail("not a NAM capture (the file is not valid JSON: " + why + ")");
  }
  if (too_deep)
    return fail("not a NAM capture: its JSON nests deeper than " + std::to_string(kMaxDepth) + " levels");
  if (!doc.is_object() || !doc.contains("architecture") || !doc["architecture"].is_string()) {
    return fail("not a NAM capture: no \"architecture\"");
  }
  if (!doc.contains("config")) return fail("not a NAM capture: no \"config\"");
  if (!doc.contains("weights") || !doc["weights"].is_array())
    return fail("not a NAM capture: no \"weights\"");
  std::vector<uint8_t> bytes;
  bytes.reserve(doc["weights"].size() * 4);
  for (const Json& v : doc["weights"]) {
    if (!v.is_number()) return fail("not a NAM capture: weights are not numbers");
    const auto u = std::bit_cast<uint32_t>(static_cast<float>(v.get<double>()));
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(u >> (8 * b)));
  }
  const auto trimmed = [](const Json& obj, const char* key) -> std::string {
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string()) return {};
    std::string s = obj[key].get<std::string>();
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
  };
  const Json meta =
      doc.contains("metadata") && doc["metadata"].is_object() ? doc["metadata"] : Json::object();
  Capture c;
  c.architecture = doc["architecture"].get<std::string>();
  c.config = compact(doc["config"]);
  c.weights = base64_encode_unpadded(bytes);
  // A file that gives no rate (or no number) was made at 48 kHz; a number it gives is the rate it claims.
  const Json& sr = doc.contains("sample_rate") ? doc["sample_rate"] : Json();
  c.sample_rate = sr.is_number() ? sr.get<double>() : 48000.0;
  if (std::optional<std::string> refusal = rate_refusal(c.sample_rate)) return fail(*refusal);
  c.version = doc.contains("version") && doc["version"].is_string() ? doc["version"].get<std::string>()
                                                                    : std::string();
  c.name = trimmed(meta, "name");
  // A file name that is not UTF-8 (an old archive unpacked as Latin-1) names nothing: written into the
  // rig it made a document that would not read back, and the load was refused.
  if (c.name.empty()) {
    const std::string stem = path.has_stem() ? path.stem().string() : std::string();
    c.name = !stem.empty() && is_valid_utf8(stem) ? stem : "NAM capture";
  }
  const std::string make = trimmed(meta, "gear_make"), model = trimmed(meta, "gear_model");
  c.gear = make.empty() ? model : (model.empty() ? make : make + " " + model);
  c.gear_type = trimmed(meta, "gear_type");
  c.tone_type = trimmed(meta, "tone_type");
  c.modeled_by = trimmed(meta, "modeled_by");
  if (meta.contains("loudness") && meta["loudness"].is_number() &&
      std::isfinite(meta["loudness"].get<double>())) {
    c.loudness = meta["loudness"].get<double>();
  }
  c.file = path.filename().string();
  if (!is_valid_utf8(c.file)) c.file.clear();
  return c;
}

Result<Capture> nam_file_read(const std::filesystem::path& path, const std::string& shown_name) {
  // Stat first: a FIFO or device would block or never end, and a huge file is refused unread.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("can't read " + shown_name + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("can't read " + shown_name + ": not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kNamFileLimit)
    return fail("that file is far too big for a NAM capture");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("can't read " + shown_name + ": " + std::strerror(errno));
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  // The file may have grown since the stat: read at most one byte past the limit to tell.
  char extra = 0;
  if (in.read(&extra, 1) && in.gcount() == 1) {
    if (text.size() + 1 > kNamFileLimit) return fail("that file is far too big for a NAM capture");
    text.push_back(extra);
    std::string more(kNamFileLimit + 1 - text.size(), '\0');
    in.read(more.data(), static_cast<std::streamsize>(more.size()));
    text.append(more.data(), static_cast<size_t>(in.gcount()));
    if (text.size() > kNamFileLimit) return fail("that file is far too big for a NAM capture");
  }
  return nam_capture_from_text(text, path);
}

}  // namespace vq::gravik
