// The separation network's forward pass: column matrices and one matrix product per layer (or per band
// of rows), group normalisation and GELU in double precision where the trained reference uses it.
#include "engine/thessel/separation_net.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/matmul.h"

namespace vq {

namespace {

constexpr size_t kBandFloats = 262'144;  // 1 MiB of column matrix per band of a 3 x 3 convolution

// [SECTION] Weights.

struct Layer {
  // Both tensors are borrowed from the model, so a Layer must not outlive it. Neither pointer is
  // null in a Layer that layer_of returns.
  const Tensor* w = nullptr;
  const Tensor* b = nullptr;
};

// The layer's two tensors, checked to hold what the activations need (the loader refuses models that do
// not, so a failure here is a fault, reported rather than read out of bounds).
Result<Layer> layer_of(const StemModel& model, std::string_view name, uint64_t out, uint64_t in,
                       uint64_t per) {
  Layer l;
  const std::string base(name);
  l.w = model.tensor(base + ".weight");
  if (l.w == nullptr) return fail("model is missing " + base + ".weight");
  l.b = model.tensor(base + ".bias");
  if (l.b == nullptr) return fail("model is missing " + base + ".bias");
  // This is a lower bound on the element counts, not a shape check. It covers the out x in x per
  // weights and the out biases that the products and add_bias read without further checks.
  if (l.w->data.size() < out * in * per || l.b->data.size() < out) {
    return fail("model tensor " + base + " does not fit the network");
  }
  return l;
}

// An absent dimension reads as 0, so a tensor of too low a rank fails a comparison instead of
// being indexed past its shape.
uint64_t dim(const Tensor* t, size_t i) { return i < t->shape.size() ? t->shape[i] : 0; }

// Output channels and input channels of a convolution weight, checked against the input map.
Result<uint32_t> outputs_for(const StemModel& model, std::string_view name, uint32_t in_channels) {
  const Tensor* w = model.tensor(std::string(name) + ".weight");
  if (w == nullptr) return fail("model is missing " + std::string(name) + ".weight");
  // The weight's own first dimension decides the output channels. The cap of 65536 also bounds the
  // buffers the layers size from it.
  if (w->shape.size() < 2 || dim(w, 1) != in_channels || dim(w, 0) == 0 || dim(w, 0) > 65536) {
    return fail("model tensor " + std::string(name) + " does not fit the network");
  }
  return static_cast<uint32_t>(dim(w, 0));
}

// Needs at least m.c biases, which layer_of has checked for the convolutions that call this.
void add_bias(FeatureMap& m, const std::vector<float>& bias) {
  const size_t plane = static_cast<size_t>(m.h) * m.w;
  for (uint32_t c = 0; c < m.c; ++c) {
    float* p = m.data.data() + c * plane;
    const float b = bias[c];
    for (size_t i = 0; i < plane; ++i) p[i] += b;
  }
}

// [SECTION] Network input and output.

FeatureMap network_input(std::span<const ChannelSpectrum> spectra, uint64_t start) {
  // The caller must pass at least one channel with at least one frame, as the modulo below divides
  // by this count. The first channel's count stands for all, so the others must hold as many
  // frames.
  const uint64_t frames = spectra[0].frames;
  const float inv = 1.0f / static_cast<float>(spectra.size());
  FeatureMap in{2, kStemBins, kStemChunkFrames, std::vector<float>(size_t{2} * kStemBins * kStemChunkFrames)};
  float* mag = in.data.data();
  for (uint32_t j = 0; j < kStemChunkFrames; ++j) {
    // Wraps a chunk that runs past the end: with 100 frames and start 90, column 10 reads frame 0
    // again.
    const uint64_t f = (start + j) % frames;
    for (uint32_t b = 0; b < kStemBins; ++b) {
      float re = 0.0f, im = 0.0f;
      for (const ChannelSpectrum& s : spectra) {
        // Rows of the spectrum are 1025 bins apart, but the loop reads the first 1024, so the
        // topmost bin never enters the network.
        const std::complex<float> v = s.bins[f * kStemSpectrumBins + b];
        re += v.real();
        im += v.imag();
      }
      // The channels are averaged as complex values before the magnitude is taken, so content in
      // opposite phase cancels. The plane is stored bin by bin, with time running along a row.
      mag[b * kStemChunkFrames + j] = std::hypot(re * inv, im * inv);
    }
  }
  const size_t count = size_t{kStemBins} * kStemChunkFrames;
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) sum += mag[i];
  // 262144 is 1024 bins x 256 frames, the same number as count. It has to change along with those
  // constants.
  const float mean = static_cast<float>(sum * (1.0 / 262144.0));
  // The small term keeps a silent chunk from dividing by zero; its magnitudes then stay 0 through
  // the power below.
  const float g = 1.0f / (mean + 1e-6f);
  // Levels become relative to the chunk's mean and are then compressed: a bin at the mean gives
  // about 1, one at ten times the mean about 2.
  for (size_t i = 0; i < count; ++i) mag[i] = std::pow(std::max(mag[i] * g, 0.0f), 0.3f);
  float* coord = in.data.data() + count;
  for (uint32_t b = 0; b < kStemBins; ++b) {
    // The second channel tells the convolutions which frequency a row is: bin 0 gives -1 and bin
    // 1023 gives 1, constant over time.
    const float v = 2.0f * static_cast<float>(b) / 1023.0f - 1.0f;
    std::fill(coord + b * kStemChunkFrames, coord + (b + 1) * kStemChunkFrames, v);
  }
  return in;
}

// Turns the first `classes` planes into shares that sum to 1 at each position, in place. `classes`
// must not exceed kStemClasses, the size of the stack array below; run_network checks this before
// the call.
void softmax_classes(FeatureMap& y, uint32_t classes) {
  const size_t plane = static_cast<size_t>(y.h) * y.w;
  for (size_t p = 0; p < plane; ++p) {
    float m = std::numeric_limits<float>::lowest();
    for (uint32_t k = 0; k < classes; ++k) {
      const float v = y.data[k * plane + p];
      if (v > m) m = v;  // a NaN compares false and is passed over
    }
    float e[kStemClasses];
    float s = 0.0f;
    for (uint32_t k = 0; k < classes; ++k) {
      // With the largest score subtracted, the exponents are at most 0 and cannot overflow, and
      // the largest term is 1. Scores 100 and 98 give 1 and 0.135, hence shares of about 0.88 and
      // 0.12.
      e[k] = std::exp(y.data[k * plane + p] - m);
      s += e[k];
    }
    for (uint32_t k = 0; k < classes; ++k) y.data[k * plane + p] = e[k] / s;
  }
}

// Nearest-neighbour upsampling of u by (f, t), followed by the skip's channels.
FeatureMap upsample_concat(const FeatureMap& u, const FeatureMap& skip, uint32_t f, uint32_t t) {
  // The result takes the skip's height and width, so u must measure skip.h / f by skip.w / t.
  // run_network ensures that by refusing factors that do not divide the map on the way down.
  FeatureMap cat{u.c + skip.c, skip.h, skip.w, {}};
  const size_t plane = static_cast<size_t>(skip.h) * skip.w;
  cat.data.resize(cat.c * plane);
  for (uint32_t c = 0; c < u.c; ++c) {
    for (uint32_t r = 0; r < skip.h; ++r) {
      // With f = 2, output rows 0 and 1 read row 0 of u, and rows 2 and 3 read row 1. Columns
      // repeat by t in the same way.
      const float* src = u.data.data() + (static_cast<size_t>(c) * u.h + r / f) * u.w;
      float* dst = cat.data.data() + c * plane + static_cast<size_t>(r) * skip.w;
      for (uint32_t q = 0; q < skip.w; ++q) dst[q] = src[q / t];
    }
  }
  // The upsampled channels come first and the skip's after them; the weights of the "fuse" layers
  // depend on this order.
  std::copy(skip.data.begin(), skip.data.end(), cat.data.begin() + u.c * plane);
  return cat;
}

// [SECTION] GELU, four doubles at a time.

#if VQ_DISPATCH_X86
using lanes::D4;
using lanes::F4;
using lanes::I64x4;

// e^x for x up to about 0 (the GELU's arguments) in double precision: x = k ln 2 + r with |r| <= ln 2 / 2,
// e^r by its Taylor series to r^13 (truncation under 2e-16 relative), 2^k from the exponent bits. Arguments
// under -708 give 0, as the GELU's e^(-z^2 ...) term is then far below what a float result can hold.
VQ_TARGET_AVX2_FMA inline D4 exp_nonpositive(D4 x) {
  const D4 magic = {0x1.8p52, 0x1.8p52, 0x1.8p52, 0x1.8p52};
  // Lanes under the limit are computed as e^0 and zeroed at the end. That keeps k at -1021 or
  // above, so the exponent built below stays that of a normal double.
  const I64x4 tiny = x < -708.0;
  x = tiny ? D4{} : x;
  // Adding 1.5 x 2^52 leaves no bits for a fraction, so the sum rounds to the nearest integer k
  // and holds it in its low mantissa bits. Subtracting the constant gives k as a double, and
  // subtracting the bit patterns gives it as an integer.
  const D4 shifted = x * 1.4426950408889634 + magic;
  const D4 k = shifted - magic;
  I64x4 kbits;
  std::memcpy(&kbits, &shifted, sizeof kbits);
  I64x4 mbits;
  std::memcpy(&mbits, &magic, sizeof mbits);
  const I64x4 ki = kbits - mbits;
  // ln 2 is split into a large and a small part so that the subtraction keeps the low digits of r.
  // For x = -1, k is -1 and r is about -0.307; e^r is 0.736, and halving it gives 0.368.
  const D4 r = (x - k * 0.6931471805598903) - k * 5.497923018708371e-14;
  // Horner's scheme from the highest term down: the first two constants are 1/13! and 1/12!.
  D4 p = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // Adding the bias 1023 and shifting past the 52 mantissa bits forms the double 2^k directly.
  const I64x4 sbits = (ki + 1023) << 52;
  D4 scale;
  std::memcpy(&scale, &sbits, sizeof scale);
  const D4 y = p * scale;
  return tiny ? D4{} : y;
}

// The GELU of gelu_value on four values at once; returns how many values it did (a multiple of 4).
VQ_TARGET_AVX2_FMA size_t gelu_avx2(float* v, size_t n) {
  size_t i = 0;
  // A remainder of up to three values is left to the caller: for n = 10 this returns 8, and gelu
  // finishes the last two with gelu_value.
  for (; i + 4 <= n; i += 4) {
    F4 xf;
    std::memcpy(&xf, v + i, sizeof xf);
    const D4 x = __builtin_convertvector(xf, D4);
    const D4 z = x * 0.7071067811865476;
    // The comparison gives a mask per lane, and the ?: on vectors picks lane by lane, so both
    // signs go through the same arithmetic without a branch.
    const I64x4 negative = z < 0.0;
    const D4 az = negative ? -z : z;
    const D4 q = 1.0 / (1.0 + 0.5 * az);
    // The coefficients and their order match gelu_value. A change to one must be made in the
    // other, or a value's result would depend on its place in the buffer and on the processor.
    D4 t = q * 0.17087277 - 0.82215223;
    t = q * t + 1.48851587;
    t = q * t - 1.13520398;
    t = q * t + 0.27886807;
    t = q * t - 0.18628806;
    t = q * t + 0.09678418;
    t = q * t + 0.37409196;
    t = q * t + 1.00002368;
    const D4 r = q * exp_nonpositive(-z * z - 1.26551223 + q * t);
    const D4 e = negative ? r - 1.0 : 1.0 - r;
    const F4 out = __builtin_convertvector((e + 1.0) * (0.5 * x), F4);
    std::memcpy(v + i, &out, sizeof out);
  }
  return i;
}
#endif

}  // namespace

// A 3 x 3 convolution that keeps height and width by zero padding. Dilation spreads the kernel
// along time only; in frequency it always spans adjacent rows. Each kernel tap of each input
// channel becomes one row of a matrix, so the layer reduces to a product of weights and columns.
Result<FeatureMap> conv3x3(const StemModel& model, const FeatureMap& in, std::string_view layer,
                           uint32_t dilation) {
  auto outs = outputs_for(model, layer, in.c);
  if (!outs) return fail(outs.error());
  auto l = layer_of(model, layer, *outs, in.c, 9);
  if (!l) return fail(l.error());
  const uint32_t h = in.h, w = in.w, o = *outs;
  const size_t k = size_t{in.c} * 9;
  const size_t kw = k * w;
  // Bands of rows whose column matrix stays in the second-level cache (far under the 4,000,000-float
  // bound): the product then runs near the kernel's peak. Each output is the same dot product whatever
  // the band, so the band size does not change the result.
  const uint32_t band = std::max<uint32_t>(1, static_cast<uint32_t>(std::min<size_t>(h, kBandFloats / kw)));
  FeatureMap out{o, h, w, std::vector<float>(size_t{o} * h * w)};
  std::vector<float> cols(k * band * w);
  const int d = static_cast<int>(dilation);
  for (uint32_t y0 = 0; y0 < h; y0 += band) {
    const uint32_t rows = std::min(band, h - y0);
    // The last band may be shorter. Its matrix is packed to its own n, which must therefore also
    // be the stride given to matmul.
    const size_t n = size_t{rows} * w;
    for (uint32_t ic = 0; ic < in.c; ++ic) {
      for (int ky = 0; ky < 3; ++ky) {
        for (int kx = 0; kx < 3; ++kx) {
          // The row order, input channel then ky then kx, has to equal the order of the weights
          // within one output channel.
          float* dst = cols.data() + ((size_t{ic} * 3 + ky) * 3 + kx) * n;
          const int shift = (kx - 1) * d;
          // Columns x with 0 <= x + shift < w read the input; the others are zero.
          const int lo = std::clamp(-shift, 0, static_cast<int>(w));
          // With dilation 2 and kx = 0 the shift is -2, so columns 2 to 255 of 256 copy inputs 0
          // to 253 and the first two are zero. The lower bound lo keeps the range from turning
          // negative when the shift exceeds the width.
          const int hi = std::clamp(static_cast<int>(w) - shift, lo, static_cast<int>(w));
          for (uint32_t r = 0; r < rows; ++r) {
            float* row = dst + size_t{r} * w;
            // The row is counted in the whole map, not the band, so a band's edge rows read their
            // real neighbours and only the map's own top and bottom are padded.
            const int y = static_cast<int>(y0 + r) + ky - 1;
            if (y < 0 || y >= static_cast<int>(h)) {
              std::fill(row, row + w, 0.0f);
              continue;
            }
            const float* src = in.data.data() + (size_t{ic} * h + static_cast<uint32_t>(y)) * w;
            std::fill(row, row + lo, 0.0f);
            std::copy(src + lo + shift, src + hi + shift, row + lo);
            std::fill(row + hi, row + w, 0.0f);
          }
        }
      }
    }
    // The output starts at the band's first row and strides by a whole plane, so each band fills
    // its rows in every output channel.
    matmul(o, static_cast<uint32_t>(n), static_cast<uint32_t>(k), l->w->data.data(), k, cols.data(), n,
           out.data.data() + size_t{y0} * w, size_t{h} * w);
  }
  add_bias(out, l->b->data);
  return out;
}

// A convolution whose stride equals its f x t kernel: each output value sees one patch, and
// patches do not overlap. A 1024 x 256 map with f = 4 and t = 2 becomes 256 x 128. Neither factor
// may be 0, and rows or columns left over by the division are dropped; run_network checks both
// beforehand.
Result<FeatureMap> down_conv(const StemModel& model, const FeatureMap& in, std::string_view layer, uint32_t f,
                             uint32_t t) {
  auto outs = outputs_for(model, layer, in.c);
  if (!outs) return fail(outs.error());
  auto l = layer_of(model, layer, *outs, in.c, size_t{f} * t);
  if (!l) return fail(l.error());
  const uint32_t oh = in.h / f, ow = in.w / t, o = *outs;
  const size_t k = size_t{in.c} * f * t;
  const size_t n = size_t{oh} * ow;
  std::vector<float> cols(k * n);
  for (uint32_t ic = 0; ic < in.c; ++ic) {
    for (uint32_t dy = 0; dy < f; ++dy) {
      for (uint32_t dx = 0; dx < t; ++dx) {
        float* dst = cols.data() + ((size_t{ic} * f + dy) * t + dx) * n;
        for (uint32_t Y = 0; Y < oh; ++Y) {
          // Row dy of patch row Y, starting at column dx. Stepping by t then collects the same tap
          // from each patch, in the channel, dy, dx order of the weights.
          const float* src = in.data.data() + (size_t{ic} * in.h + size_t{Y} * f + dy) * in.w + dx;
          for (uint32_t X = 0; X < ow; ++X) dst[size_t{Y} * ow + X] = src[size_t{X} * t];
        }
      }
    }
  }
  FeatureMap out{o, oh, ow, std::vector<float>(size_t{o} * n)};
  matmul(o, static_cast<uint32_t>(n), static_cast<uint32_t>(k), l->w->data.data(), k, cols.data(), n,
         out.data.data(), n);
  add_bias(out, l->b->data);
  return out;
}

Result<FeatureMap> conv1x1(const StemModel& model, const FeatureMap& in, std::string_view layer) {
  auto outs = outputs_for(model, layer, in.c);
  if (!outs) return fail(outs.error());
  auto l = layer_of(model, layer, *outs, in.c, 1);
  if (!l) return fail(l.error());
  const size_t n = size_t{in.h} * in.w;
  FeatureMap out{*outs, in.h, in.w, std::vector<float>(*outs * n)};
  // With a single tap per channel the input map already is the column matrix, so nothing is
  // copied.
  matmul(*outs, static_cast<uint32_t>(n), in.c, l->w->data.data(), in.c, in.data.data(), n, out.data.data(),
         n);
  add_bias(out, l->b->data);
  return out;
}

// Normalises in place. On false the map is untouched, as the checks come before the first write.
bool group_norm(const StemModel& model, FeatureMap& map, std::string_view layer) {
  const Tensor* w = model.tensor(std::string(layer) + ".weight");
  const Tensor* b = model.tensor(std::string(layer) + ".bias");
  if (w == nullptr || b == nullptr || w->data.size() < map.c || b->data.size() < map.c || map.c < 4)
    return false;
  // Groups of at least four channels, at most eight groups: 16 channels make 4 groups, 64 make 8
  // groups of 8. Refusing fewer than 4 channels above keeps this from being 0.
  const uint32_t groups = std::min<uint32_t>(map.c / 4, 8);
  const uint32_t per = map.c / groups;
  const size_t plane = static_cast<size_t>(map.h) * map.w;
  for (uint32_t g = 0; g < groups; ++g) {
    float* p = map.data.data() + size_t{g} * per * plane;
    const size_t count = size_t{per} * plane;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += p[i];
    const double mean = sum / static_cast<double>(count);
    double sq = 0.0;
    for (size_t i = 0; i < count; ++i) {
      const double dv = p[i] - mean;
      sq += dv * dv;
    }
    // The variance divides by the full count, and the 1e-5 inside the root keeps a constant group
    // finite.
    const double a = 1.0 / std::sqrt(sq / static_cast<double>(count) + 1e-5);
    for (uint32_t c = g * per; c < (g + 1) * per; ++c) {
      const float scale = static_cast<float>(a * w->data[c]);
      // Folds (p - mean) * a * w + b into one scale and one shift per channel. With mean 2, a =
      // 0.5, w = 3 and b = 1 they are 1.5 and -2, so an input of 4 gives 4.
      const float shift = static_cast<float>(b->data[c] - static_cast<double>(w->data[c]) * mean * a);
      float* q = map.data.data() + c * plane;
      for (size_t i = 0; i < plane; ++i) q[i] = q[i] * scale + shift;
    }
  }
  return true;
}

// Computes x/2 * (1 + erf(x / sqrt 2)), with r approximating erfc of |z|. An input of 1 gives
// about 0.841 and -1 about -0.159.
float gelu_value(float x) {
  const double xd = x;
  const double z = xd * 0.7071067811865476;
  const double q = 1.0 / (1.0 + 0.5 * std::fabs(z));
  const double r =
      q * std::exp(-z * z - 1.26551223 +
                   q * (1.00002368 +
                        q * (0.37409196 +
                             q * (0.09678418 +
                                  q * (-0.18628806 +
                                       q * (0.27886807 +
                                            q * (-1.13520398 +
                                                 q * (1.48851587 + q * (-0.82215223 + q * 0.17087277)))))))));
  // The approximation holds for |z|; erf is odd, so a negative z flips the sign.
  const double e = z < 0 ? -(1.0 - r) : 1.0 - r;
  return static_cast<float>((e + 1.0) * (0.5 * xd));
}

void gelu(FeatureMap& map) {
  float* v = map.data.data();
  const size_t n = map.data.size();
  size_t done = 0;
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) done = gelu_avx2(v, n);
#endif
  // Finishes what the vector loop left, or does the whole map where that path is not taken.
  for (size_t i = done; i < n; ++i) v[i] = gelu_value(v[i]);
}

Result<FeatureMap> res_block(const StemModel& model, const FeatureMap& in, std::string_view block,
                             uint32_t dilation) {
  const std::string p(block);
  auto y = conv3x3(model, in, p + ".c1", dilation);
  if (!y) return y;
  if (!group_norm(model, *y, p + ".n1")) return fail("model tensor " + p + ".n1 does not fit the network");
  gelu(*y);
  auto z = conv3x3(model, *y, p + ".c2", dilation);
  if (!z) return z;
  if (!group_norm(model, *z, p + ".n2")) return fail("model tensor " + p + ".n2 does not fit the network");
  // The shortcut expects the second convolution to give the input's shape back; the smaller size
  // keeps the addition inside both buffers.
  const size_t n = std::min(z->data.size(), in.data.size());
  for (size_t i = 0; i < n; ++i) z->data[i] += in.data[i];
  // The second activation follows the addition, so it acts on the sum of input and residual.
  gelu(*z);
  return z;
}

Result<ChunkMasks> run_network(const StemModel& model, std::span<const ChannelSpectrum> spectra,
                               uint64_t start) {
  // network_input reads spectra[0] and divides by its frame count, so both cases must end here.
  if (spectra.empty() || spectra[0].frames == 0) return fail("the audio is empty");
  const size_t levels = model.ch.size();
  // There is one downsampling step between each two levels, hence one fewer than levels.
  if (levels == 0 || model.down.size() + 1 != levels) return fail("model config does not match this build");
  auto a = conv3x3(model, network_input(spectra, start), "inp", 1);
  if (!a) return fail(a.error());
  std::vector<FeatureMap> skips;
  for (size_t i = 0; i < levels; ++i) {
    const std::string s = std::to_string(i);
    auto e = res_block(model, *a, "enc." + s, 1);
    if (!e) return fail(e.error());
    if (i + 1 < levels) {
      const auto [f, t] = model.down[i];
      // Exact division lets the decoder's upsampling return to precisely the skip's size.
      if (f == 0 || t == 0 || e->h % f != 0 || e->w % t != 0)
        return fail("model config does not match this build");
      auto d = down_conv(model, *e, "down." + s, f, t);
      if (!d) return fail(d.error());
      // The move must follow down_conv, which still reads e. Level i lands at skips[i], where the
      // decoder looks for it.
      skips.push_back(std::move(*e));
      a = std::move(d);
    } else {
      a = std::move(e);
    }
  }
  // These blocks work at the coarsest size and leave it unchanged; their dilations widen the reach
  // in time.
  for (size_t j = 0; j < model.mid_dil.size(); ++j) {
    auto m = res_block(model, *a, "mid." + std::to_string(j), model.mid_dil[j]);
    if (!m) return fail(m.error());
    a = std::move(m);
  }
  // Walks back from the second deepest level to 0: with 3 levels, i takes 1 and then 0. With one
  // level the loop does not run.
  for (size_t i = levels - 1; i-- > 0;) {
    const std::string s = std::to_string(i);
    auto u = conv1x1(model, *a, "up." + s);
    if (!u) return fail(u.error());
    const auto [f, t] = model.down[i];
    FeatureMap cat = upsample_concat(*u, skips[i], f, t);
    // The skip has been copied into cat, so its buffer is let go before the larger layers run.
    skips[i] = {};
    auto fused = conv1x1(model, cat, "fuse." + s);
    if (!fused) return fail(fused.error());
    auto dec = res_block(model, *fused, "dec." + s, 1);
    if (!dec) return fail(dec.error());
    a = std::move(dec);
  }
  auto y = conv1x1(model, *a, "out");
  if (!y) return fail(y.error());
  // Must precede the softmax, which indexes `classes` planes and a stack array of kStemClasses.
  if (y->c < model.classes || model.classes > kStemClasses)
    return fail("model tensor out does not fit the network");
  softmax_classes(*y, model.classes);
  ChunkMasks masks;
  masks.start = start;
  // Planes lie one after another, so shortening the buffer drops output channels beyond the
  // classes. The mask of class k, bin b, column j is then at (k * 1024 + b) * 256 + j.
  y->data.resize(size_t{model.classes} * kStemBins * kStemChunkFrames);
  masks.masks = std::move(y->data);
  return masks;
}

}  // namespace vq
