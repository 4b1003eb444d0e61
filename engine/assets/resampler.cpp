// Windowed-sinc resampler: a 128-tap kernel tabulated at 128 phases with linear interpolation between
// neighbouring phases, squared Blackman-Harris window, fed in 4096-frame chunks.
#include "engine/assets/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/common/dispatch.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr size_t kHistory = kSincTaps;  // frames kept from the previous chunk
constexpr size_t kHalf = kSincTaps / 2;
constexpr double kPi = 3.14159265358979323846;

// Kernel values at x = (i - N/2) / phases input frames, i = 0 .. N (N = taps * phases).
std::vector<double> kernel_points(double cutoff) {
  const size_t n = kSincTaps * kSincPhases;
  std::vector<double> pts(n + 1);
  for (size_t i = 0; i <= n; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(2.0 * kPi * u) + 0.14128 * std::cos(4.0 * kPi * u) -
                     0.01168 * std::cos(6.0 * kPi * u);
    const double x = (static_cast<double>(i) - static_cast<double>(n / 2)) / static_cast<double>(kSincPhases);
    const double arg = kPi * cutoff * x;
    const double sinc = arg == 0.0 ? 1.0 : std::sin(arg) / arg;
    pts[i] = sinc * w * w;
  }
  // Every phase then sums to about one: unity gain at DC.
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += pts[i];
  const double norm = static_cast<double>(kSincPhases) / sum;
  for (double& p : pts) p *= norm;
  return pts;
}

// Sixteen running sums keep the adds independent; the summing order is fixed, so every build agrees.
__attribute__((always_inline)) inline float dot(const float* x, const float* h) {
  float acc[16] = {};
  for (size_t k = 0; k < kSincTaps; k += 16)
    for (size_t j = 0; j < 16; ++j) acc[j] += x[k + j] * h[k + j];
  for (size_t j = 0; j < 8; ++j) acc[j] += acc[j + 8];
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

// Writes output frames m.. while their last tap lies inside the chunk that starts at input frame
// `first`; returns the next output frame.
__attribute__((always_inline)) inline size_t render_chunk_body(uint64_t first, size_t m, size_t out_frames,
                                                               double step, const float* table,
                                                               const float* scratch, size_t span,
                                                               std::vector<std::vector<float>>& out) {
  alignas(32) float kern[kSincTaps];
  const double base = static_cast<double>(first) - static_cast<double>(kHistory);
  const double last_centre = static_cast<double>(first + kResampleChunk) - static_cast<double>(kHalf) - 1.0;
  const size_t nch = out.size();
  while (m < out_frames) {
    const double t = static_cast<double>(m + 1) * step - 1.0;
    const double fl = std::floor(t);
    if (fl > last_centre) break;
    const double pos = (t - fl) * static_cast<double>(kSincPhases);
    size_t p = static_cast<size_t>(pos);
    if (p >= kSincPhases) p = kSincPhases - 1;
    const float a = static_cast<float>(pos - static_cast<double>(p));
    const float* h0 = table + p * kSincTaps;
    const float* h1 = h0 + kSincTaps;
    for (size_t k = 0; k < kSincTaps; ++k) kern[k] = h0[k] + a * (h1[k] - h0[k]);
    const size_t off = static_cast<size_t>(fl - base) - (kHalf - 1);
    for (size_t c = 0; c < nch; ++c) out[c][m] = dot(scratch + c * span + off, kern);
    ++m;
  }
  return m;
}

size_t render_chunk_base(uint64_t first, size_t m, size_t out_frames, double step, const float* table,
                         const float* scratch, size_t span, std::vector<std::vector<float>>& out) {
  return render_chunk_body(first, m, out_frames, step, table, scratch, span, out);
}

#if VQ_DISPATCH_X86
// Wider vectors where the processor has them; the order of every sum stays the same.
VQ_TARGET_AVX2 size_t render_chunk_avx2(uint64_t first, size_t m, size_t out_frames, double step,
                                        const float* table, const float* scratch, size_t span,
                                        std::vector<std::vector<float>>& out) {
  return render_chunk_body(first, m, out_frames, step, table, scratch, span, out);
}
#endif

size_t render_chunk(uint64_t first, size_t m, size_t out_frames, double step, const float* table,
                    const float* scratch, size_t span, std::vector<std::vector<float>>& out) {
#if VQ_DISPATCH_X86
  if (use_avx2()) return render_chunk_avx2(first, m, out_frames, step, table, scratch, span, out);
#endif
  return render_chunk_base(first, m, out_frames, step, table, scratch, span, out);
}

}  // namespace

uint64_t resampled_length(uint64_t frames, double from_rate, double to_rate) {
  const double len = static_cast<double>(frames) * to_rate / from_rate;
  return round_saturate<uint64_t>(len);
}

SincResampler::SincResampler(double from_rate, double to_rate)
    : step_(from_rate / to_rate), cutoff_(kSincCutoff * std::min(1.0, to_rate / from_rate)) {
  const std::vector<double> pts = kernel_points(cutoff_);
  // Phase p, tap k multiplies input frame floor(t) - 63 + k when t's fraction is p / phases; its
  // distance from t is 63 - k + p / phases frames, i.e. point p + (127 - k) * phases.
  table_.resize((kSincPhases + 1) * kSincTaps);
  for (size_t p = 0; p <= kSincPhases; ++p)
    for (size_t k = 0; k < kSincTaps; ++k)
      table_[p * kSincTaps + k] = static_cast<float>(pts[p + (kSincTaps - 1 - k) * kSincPhases]);
}

std::vector<std::vector<float>> SincResampler::run(const std::vector<std::vector<float>>& in,
                                                   size_t out_frames) const {
  const size_t nch = in.size();
  std::vector<std::vector<float>> out(nch);
  for (auto& o : out) o.resize(out_frames);
  if (nch == 0 || out_frames == 0) return out;

  // Per channel: kHistory frames of the previous chunk, then the current chunk.
  const size_t span = kHistory + kResampleChunk;
  std::vector<float> scratch(nch * span, 0.0f);

  size_t m = 0;
  for (uint64_t chunk = 0; m < out_frames; ++chunk) {
    const uint64_t first = chunk * kResampleChunk;  // input frame at scratch index kHistory
    for (size_t c = 0; c < nch; ++c) {
      float* buf = scratch.data() + c * span;
      if (chunk > 0) std::memmove(buf, buf + kResampleChunk, kHistory * sizeof(float));
      const std::vector<float>& src = in[c];
      const size_t have = first < src.size() ? std::min<size_t>(kResampleChunk, src.size() - first) : 0;
      if (have > 0) std::memcpy(buf + kHistory, src.data() + first, have * sizeof(float));
      std::fill(buf + kHistory + have, buf + span, 0.0f);
    }
    m = render_chunk(first, m, out_frames, step_, table_.data(), scratch.data(), span, out);
  }
  return out;
}

std::vector<std::vector<float>> resample_channels(std::vector<std::vector<float>> channels, double from_rate,
                                                  double to_rate) {
  if (!(from_rate > 0.0) || !(to_rate > 0.0) || !std::isfinite(from_rate) || !std::isfinite(to_rate))
    return channels;
  if (std::abs(from_rate - to_rate) < 0.5 || channels.empty()) return channels;
  const uint64_t target = resampled_length(channels[0].size(), from_rate, to_rate);
  SincResampler rs(from_rate, to_rate);
  return rs.run(channels, static_cast<size_t>(target));
}

}  // namespace vq
