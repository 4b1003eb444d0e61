// The note network's table, its constant-Q front end, the convolution layers and the windowed run over
// worker threads.
#include "engine/nolla/note_net.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "engine/dsp/common/matmul.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// [SECTION] The table's layout, checked here at compile time.
constexpr uint32_t kTaps = 256, kRows = 36, kOctaves = 9, kBins = 309, kComplexBins = 324;
// One layer's kernel, height in frames and width in bins. size counts the weights plus one bias
// per output: 1 output, 33 inputs and 3 by 3 give 297 + 1 = 298.
struct Shape {
  uint32_t out, in, height, width;
  constexpr uint32_t size() const { return out * in * height * width + out; }
};
// The six layers at the widths of their three hidden layers (onset, contour and note features); a table's
// size tells which widths it holds.
struct Widths {
  uint32_t onset, contour, note;
};
// This is the order in the table, not the order of running: run_window goes 1, 2, 3, 4, 0, 5. The
// last layer has one input more than there are onset features, for the note map.
constexpr std::array<Shape, 6> shapes(Widths w) {
  return {{{w.onset, 8, 5, 5},
           {w.contour, 8, 3, 39},
           {1, w.contour, 5, 5},
           {w.note, 1, 7, 7},
           {1, w.note, 7, 3},
           {1, w.onset + 1, 3, 3}}};
}
constexpr Widths kNarrow{32, 8, 32};
constexpr Widths kWide{48, 16, 48};
// note_net_parse tells the tables apart by size alone, so any widths added here must give a
// different total.
constexpr Widths kWidths[] = {kNarrow, kWide};
// Real and imaginary kernels, the halving filter, one scale per bin, and the two normalisation
// values: 18,432 + 256 + 309 + 2.
constexpr uint32_t kHead = 2 * kRows * kTaps + kTaps + kBins + 2;
constexpr uint32_t table_values(Widths w) {
  uint32_t n = kHead;
  for (const Shape& s : shapes(w)) n += s.size();
  return n;
}
static_assert(kHead == 18999, "front-end constants");
static_assert(table_values(kNarrow) == 35699, "the narrow note table holds 35,699 values");
static_assert(table_values(kWide) == 47891, "the wide note table holds 47,891 values");

constexpr uint32_t kPadFrames = 15;
// The first 15 frames of every window are thrown away; with this many zeros in front, the first
// kept frame falls on the first sample.
constexpr uint32_t kLeadIn = kPadFrames * kNoteNetHop;  // 3,840 zeros ahead of the signal
constexpr int kShifts[8] = {-36, 0, 36, 57, 72, 84, 93, 101};
constexpr uint32_t kStack = 8;
constexpr uint32_t kBlockFrames = 8;

// [SECTION] Per-worker memory, made once for the table's widths and reused for every window.
struct Scratch {
  // patch and product are shared by the six layers, so they take the size of the largest. Layer 1
  // fills 8 * 3 * 39 = 936 patch rows of 264 * 8 = 2,112 columns.
  explicit Scratch(const NoteNetWeights& w) {
    size_t patch = 0, product = 0;
    // Output width of each layer, in table order.
    const uint32_t widths[6] = {kNoteNetKeys, kNoteNetContour, kNoteNetContour,
                                kNoteNetKeys, kNoteNetKeys,    kNoteNetKeys};
    for (size_t k = 0; k < 6; ++k) {
      const ConvLayer& L = w.layers[k];
      patch = std::max(patch, size_t{L.in} * L.height * L.width * widths[k] * kBlockFrames);
      product = std::max(product, size_t{L.out} * widths[k] * kBlockFrames);
    }
    hidden.resize(size_t{w.layers[1].out} * kNoteNetFrames * kNoteNetContour);
    note_hidden.resize(size_t{w.layers[3].out} * kNoteNetFrames * kNoteNetKeys);
    onset_in.resize(size_t{w.layers[5].in} * kNoteNetFrames * kNoteNetKeys);
    // The locals hide the members of the same name, hence this.
    this->patch.resize(patch);
    this->product.resize(product);
  }
  std::vector<float> window = std::vector<float>(kNoteNetWindow);
  std::vector<float> signal = std::vector<float>(kNoteNetWindow + 2 * 256);
  std::vector<float> padded = std::vector<float>(kNoteNetWindow + 2 * 256);
  std::vector<float> segments = std::vector<float>(kTaps * kNoteNetFrames);
  std::vector<float> octave = std::vector<float>(2 * kRows * kNoteNetFrames);
  std::vector<float> spec_re = std::vector<float>(kNoteNetFrames * kComplexBins);
  std::vector<float> spec_im = std::vector<float>(kNoteNetFrames * kComplexBins);
  std::vector<float> logspec = std::vector<float>(kNoteNetFrames * kBins);
  std::vector<float> stack = std::vector<float>(kStack * kNoteNetFrames * kNoteNetContour);
  std::vector<float> hidden, note_hidden, onset_in, patch, product;
  std::vector<float> contour = std::vector<float>(kNoteNetFrames * kNoteNetContour);
  std::vector<float> notes = std::vector<float>(kNoteNetFrames * kNoteNetKeys);
  std::vector<float> onsets = std::vector<float>(kNoteNetFrames * kNoteNetKeys);
};

// [SECTION] Front end.

void constant_q(const NoteNetWeights& w, Scratch& s) {
  std::copy(s.window.begin(), s.window.end(), s.signal.begin());
  uint32_t len = kNoteNetWindow;
  for (uint32_t o = 0; o < kOctaves; ++o) {
    const int64_t L = len;
    float* x = s.signal.data();
    float* p = s.padded.data();
    for (int64_t i = 0; i < L + 256; ++i) {
      // Mirrors 128 samples at both ends without repeating the edge: i = 0 reads x[128], i = 127
      // reads x[1] and i = 128 reads x[0]. The clamp keeps the index valid for a signal shorter
      // than 129 samples.
      int64_t j = i < 128 ? 128 - i : (i - 128 < L ? i - 128 : 2 * L + 126 - i);
      j = std::clamp<int64_t>(j, 0, L - 1);
      p[i] = x[j];
    }
    // From 256 in the first pass to 1 in the ninth, while base goes from row 288 down to 0.
    const uint32_t hop = 256u >> o;
    const uint32_t base = kRows * (kOctaves - 1 - o);
    // The frames' segments as the columns of one matrix, so both kernels' rows run as one product.
    for (uint32_t k = 0; k < kTaps; ++k) {
      float* col = s.segments.data() + static_cast<size_t>(k) * kNoteNetFrames;
      for (uint32_t t = 0; t < kNoteNetFrames; ++t) col[t] = p[static_cast<size_t>(t) * hop + k];
    }
    // The first 36 rows of the product are the real parts and the next 36 the imaginary parts, as
    // note_net_parse stacks the kernels.
    matmul(2 * kRows, kNoteNetFrames, kTaps, w.kernels.data(), kTaps, s.segments.data(), kNoteNetFrames,
           s.octave.data(), kNoteNetFrames);
    for (uint32_t r = 0; r < kRows; ++r) {
      const float* re = s.octave.data() + static_cast<size_t>(r) * kNoteNetFrames;
      const float* im = s.octave.data() + static_cast<size_t>(kRows + r) * kNoteNetFrames;
      for (uint32_t t = 0; t < kNoteNetFrames; ++t) {
        s.spec_re[t * kComplexBins + base + r] = re[t];
        s.spec_im[t * kComplexBins + base + r] = im[t];
      }
    }
    // The lowest octave has no successor, so the signal need not be halved again.
    if (o + 1 == kOctaves) break;
    // Half the length, rounded down: both 10 and 11 give 5.
    const int64_t next = ((L - 2) >> 1) + 1;
    // Outputs whose taps all fall inside the signal run sixteen at a time without a test per tap (each
    // still sums its taps in order); the few at the ends skip the taps outside.
    const int64_t inner_lo = std::min<int64_t>(64, next);
    // Output e reads samples 2e - 127 to 2e + 128. The first is inside from e = 64 on, and the
    // last as long as 2e + 128 stays below L.
    const int64_t inner_hi = std::max<int64_t>(inner_lo, std::min<int64_t>(next, (L - 128 + 1) / 2));
    // Leaving out the taps outside amounts to zero padding. Results go to p because x is still
    // being read; p is free, as the segments have already been copied out of it.
    auto edge = [&](int64_t e) {
      float acc = 0.0f;
      for (int64_t k = 0; k < 256; ++k) {
        const int64_t m = 2 * e + k - 127;
        if (m >= 0 && m < L) acc += w.filter[static_cast<size_t>(k)] * x[m];
      }
      p[e] = acc;
    };
    for (int64_t e = 0; e < inner_lo; ++e) edge(e);
    for (int64_t e0 = inner_lo; e0 < inner_hi; e0 += 16) {
      const int64_t count = std::min<int64_t>(16, inner_hi - e0);
      // Fewer than sixteen left go through edge, which gives the same sums one output at a time.
      if (count < 16) {
        for (int64_t e = e0; e < inner_hi; ++e) edge(e);
        break;
      }
      float acc[16] = {};
      for (int64_t k = 0; k < 256; ++k) {
        const float f = w.filter[static_cast<size_t>(k)];
        const float* xs = x + 2 * e0 + k - 127;
        // The step of two is the decimation: neighbouring outputs lie two input samples apart.
        for (int u = 0; u < 16; ++u) acc[u] += f * xs[2 * u];
      }
      std::copy_n(acc, 16, p + e0);
    }
    for (int64_t e = inner_hi; e < next; ++e) edge(e);
    std::copy(p, p + next, x);
    len = static_cast<uint32_t>(next);
  }
  float lo = INFINITY;
  for (uint32_t t = 0; t < kNoteNetFrames; ++t) {
    for (uint32_t b = 0; b < kBins; ++b) {
      // The lowest 15 of the 324 bins are left out, and 309 remain.
      const float re = s.spec_re[t * kComplexBins + 15 + b], im = s.spec_im[t * kComplexBins + 15 + b];
      const float m = std::sqrt(re * re + im * im) * w.bin_scale[b];
      // The power in decibels, as 0.4343 turns a natural logarithm into base 10. The added 1e-10
      // keeps silence at -100 dB instead of minus infinity.
      const float v = std::log(m * m + 1e-10f) * 0.4342944622f * 10.0f;
      s.logspec[t * kBins + b] = v;
      lo = std::min(lo, v);
    }
  }
  float hi = -INFINITY;
  for (float& v : s.logspec) {
    v -= lo;
    hi = std::max(hi, v);
  }
  // Scales by the range of this window alone, so levels are relative to its own loudest and
  // quietest bins. When all bins are equal hi is 0, and the offset is used to avoid 0 / 0.
  for (float& v : s.logspec) v = hi != 0.0f ? v / hi * w.norm_scale + w.norm_offset : w.norm_offset;
}

// Lines up related bins of one spectrum as eight channels, so a small kernel can see them
// together. An octave is 36 bins: at j = 10 channel 2 reads bin 46, an octave up, while channel 0
// would read -26 and gets zero.
void harmonic_stack(Scratch& s) {
  for (uint32_t c = 0; c < kStack; ++c) {
    for (uint32_t t = 0; t < kNoteNetFrames; ++t) {
      float* row = s.stack.data() + (c * kNoteNetFrames + t) * kNoteNetContour;
      for (int j = 0; j < static_cast<int>(kNoteNetContour); ++j) {
        const int b = j + kShifts[c];
        row[j] =
            b >= 0 && b < static_cast<int>(kBins) ? s.logspec[t * kBins + static_cast<uint32_t>(b)] : 0.0f;
      }
    }
  }
}

// [SECTION] Layers.

struct Padding {
  int frames, left, right;
};

// One convolution (no activation), eight output frames at a time through the patch matrix.
void conv_layer_forward(const ConvLayer& L, const float* in, int width, int stride, Padding pad, float* out,
                        Scratch& s) {
  const int kh = static_cast<int>(L.height), kw = static_cast<int>(L.width);
  // With 264 bins, stride 3, a kernel 7 wide and 2 bins of padding on both sides this is 261 / 3 +
  // 1 = 88, one output per key.
  const int out_w = (width + pad.left + pad.right - kw) / stride + 1;
  const int frames = static_cast<int>(kNoteNetFrames);
  const size_t rows = static_cast<size_t>(L.in) * L.height * L.width;
  for (int t0 = 0; t0 < frames; t0 += static_cast<int>(kBlockFrames)) {
    // The last block may have fewer than eight frames; the column count shrinks with it, so rows
    // stay packed.
    const int nb = std::min<int>(kBlockFrames, frames - t0);
    const size_t cols = static_cast<size_t>(out_w) * static_cast<size_t>(nb);
    for (uint32_t ic = 0; ic < L.in; ++ic) {
      for (int i = 0; i < kh; ++i) {
        for (int j = 0; j < kw; ++j) {
          // One row per kernel tap (input channel, frame, bin) and one column per output position,
          // so a single matrix product with the weights computes all outputs of the block.
          float* prow = s.patch.data() + ((static_cast<size_t>(ic) * kh + i) * kw + j) * cols;
          for (int tl = 0; tl < nb; ++tl) {
            const int t = t0 + tl + i - pad.frames;
            float* dst = prow + static_cast<size_t>(tl) * out_w;
            // Frames before the start or past the end of the window read as zero.
            if (t < 0 || t >= frames) {
              std::fill(dst, dst + out_w, 0.0f);
              continue;
            }
            const float* src = in + (static_cast<size_t>(ic) * frames + t) * width;
            // Bins outside the input read zero; inside, a plain (strided) copy.
            const int first = std::clamp((pad.left - j + stride - 1) / stride, 0, out_w);
            const int end = std::clamp((width - j + pad.left + stride - 1) / stride, first, out_w);
            std::fill(dst, dst + first, 0.0f);
            const float* from = src + first * stride + j - pad.left;
            if (stride == 1) {
              std::copy(from, from + (end - first), dst + first);
            } else {
              for (int x = first; x < end; ++x) dst[x] = from[(x - first) * stride];
            }
            std::fill(dst + end, dst + out_w, 0.0f);
          }
        }
      }
    }
    matmul(L.out, static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), L.weights.data(), rows,
           s.patch.data(), cols, s.product.data(), cols);
    for (uint32_t oc = 0; oc < L.out; ++oc) {
      const float* prod = s.product.data() + oc * cols;
      const float bias = L.biases[oc];
      for (int tl = 0; tl < nb; ++tl) {
        // The product holds the block's frames side by side; they go back to the channel, frame,
        // bin order that the next layer reads.
        const float* from = prod + static_cast<size_t>(tl) * out_w;
        float* to = out + (static_cast<size_t>(oc) * frames + t0 + tl) * out_w;
        for (int x = 0; x < out_w; ++x) to[x] = from[x] + bias;
      }
    }
  }
}

void relu(float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] = std::max(x[i], 0.0f);
}
void sigmoid(float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

// The contour comes from the stack, the notes from the contour, and the onsets from the stack and
// the notes together. Paddings are chosen so that the 60 or so frames' worth of layout never
// shifts: every layer returns as many frames as it was given.
void run_window(const NoteNetWeights& w, Scratch& s) {
  constant_q(w, s);
  harmonic_stack(s);
  const size_t frames = kNoteNetFrames;
  conv_layer_forward(w.layers[1], s.stack.data(), 264, 1, {1, 19, 19}, s.hidden.data(), s);
  relu(s.hidden.data(), w.layers[1].out * frames * 264);
  conv_layer_forward(w.layers[2], s.hidden.data(), 264, 1, {2, 2, 2}, s.contour.data(), s);
  sigmoid(s.contour.data(), frames * 264);
  // The stride of 3 takes the 264 contour bins to 88 keys.
  conv_layer_forward(w.layers[3], s.contour.data(), 264, 3, {3, 2, 2}, s.note_hidden.data(), s);
  relu(s.note_hidden.data(), w.layers[3].out * frames * 88);
  conv_layer_forward(w.layers[4], s.note_hidden.data(), 88, 1, {3, 1, 1}, s.notes.data(), s);
  sigmoid(s.notes.data(), frames * 88);
  // Written behind the first plane of onset_in, which is kept for the note map.
  conv_layer_forward(w.layers[0], s.stack.data(), 264, 3, {2, 1, 1}, s.onset_in.data() + frames * 88, s);
  relu(s.onset_in.data() + frames * 88, w.layers[0].out * frames * 88);
  // Layer 5 expects the note map as channel 0, after its sigmoid, so the note layers have to be
  // done by now.
  std::copy(s.notes.begin(), s.notes.end(), s.onset_in.begin());
  conv_layer_forward(w.layers[5], s.onset_in.data(), 88, 1, {1, 1, 1}, s.onsets.data(), s);
  sigmoid(s.onsets.data(), frames * 88);
}

}  // namespace

// [SECTION] The table.
Result<std::shared_ptr<const NoteNetWeights>> note_net_parse(std::string_view bytes) {
  const Widths* widths = nullptr;
  std::string sizes;
  for (const Widths& w : kWidths) {
    if (bytes.size() == static_cast<size_t>(table_values(w)) * 4) widths = &w;
    sizes += (sizes.empty() ? "" : " or ") + std::to_string(table_values(w) * 4);
  }
  if (widths == nullptr)
    return fail("The note table holds " + std::to_string(bytes.size()) + " bytes; " + sizes +
                " were expected.");
  std::vector<float> all(bytes.size() / 4);
  // Copied rather than read in place, since the bytes need not be aligned for float.
  std::memcpy(all.data(), bytes.data(), bytes.size());  // little-endian, as the machine
  auto w = std::make_shared<NoteNetWeights>();
  size_t at = 0;
  // Hands out the next n values, so the order of the calls below is the table's format. The size
  // check above guarantees that they add up to the whole table.
  auto take = [&](size_t n) {
    std::vector<float> v(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return v;
  };
  w->kernel_re = take(kRows * kTaps);
  w->kernel_im = take(kRows * kTaps);
  // Real rows first, then imaginary, so that constant_q runs both in one product.
  w->kernels = w->kernel_re;
  w->kernels.insert(w->kernels.end(), w->kernel_im.begin(), w->kernel_im.end());
  w->filter = take(kTaps);
  w->bin_scale = take(kBins);
  const std::vector<float> norm = take(2);
  w->norm_scale = norm[0];
  w->norm_offset = norm[1];
  const std::array<Shape, 6> layers = shapes(*widths);
  for (size_t k = 0; k < 6; ++k) {
    const Shape& sh = layers[k];
    ConvLayer& L = w->layers[k];
    L.out = sh.out;
    L.in = sh.in;
    L.height = sh.height;
    L.width = sh.width;
    L.weights = take(static_cast<size_t>(sh.out) * sh.in * sh.height * sh.width);
    L.biases = take(sh.out);
  }
  return std::shared_ptr<const NoteNetWeights>(std::move(w));
}

// The static is initialised once; threads that arrive meanwhile wait for it and then share the
// same table.
const NoteNetWeights& note_net_weights() {
  // Never freed: a detection thread may still be reading it while the process exits.
  static const auto* weights = new std::shared_ptr<const NoteNetWeights>([] {
    Result<std::shared_ptr<const NoteNetWeights>> r = note_net_parse(note_net_table_bytes());
    if (!r) {
      // The table is part of the build; a wrong one cannot come from the user.
      std::fprintf(stderr, "nolla weights: %s\n", r.error().c_str());
      std::abort();
    }
    return *r;
  }());
  return **weights;
}

// Returns the normalised front-end output of one window, frame by frame with 309 bins each.
// Shorter input is filled up with zeros and longer input cut off.
std::vector<float> note_net_spectrum(std::span<const float> window) {
  Scratch s(note_net_weights());
  std::fill(s.window.begin(), s.window.end(), 0.0f);
  std::copy_n(window.begin(), std::min<size_t>(window.size(), kNoteNetWindow), s.window.begin());
  constant_q(note_net_weights(), s);
  return s.logspec;
}

// [SECTION] The run.
Result<NoteActivations> note_net_run(std::span<const float> samples, uint32_t workers,
                                     JobProgress& progress) {
  return note_net_run(samples, note_net_weights(), workers, progress);
}

// Cuts the padded signal into overlapping windows, lets the workers take them one by one, and puts
// the middle frames of each side by side. An error or a stop yields no partial result.
Result<NoteActivations> note_net_run(std::span<const float> samples, const NoteNetWeights& weights,
                                     uint32_t workers, JobProgress& progress) {
  const uint64_t n = samples.size();
  std::vector<float> padded(kLeadIn, 0.0f);
  padded.insert(padded.end(), samples.begin(), samples.end());
  // Rounded up, so the last samples get a window too. Even empty input gives one, because of the
  // lead-in; its frames are cut off at the end.
  const uint64_t windows = (n + kLeadIn + kNoteNetStride - 1) / kNoteNetStride;
  NoteActivations out;
  // Sized before the threads start: each window writes its own range, so the workers need no lock
  // and nothing is reallocated under them.
  out.notes.assign(windows * kNoteNetKept * kNoteNetKeys, 0.0f);
  out.onsets.assign(windows * kNoteNetKept * kNoteNetKeys, 0.0f);
  out.contour.assign(windows * kNoteNetKept * kNoteNetContour, 0.0f);
  progress.total.store(windows);
  progress.done.store(0);

  std::atomic<uint64_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex fault_lock;
  std::string fault;
  auto worker = [&] {
    // An exception that left a thread's function would end the process, so it is kept as a message
    // instead.
    try {
      Scratch s(weights);
      for (;;) {
        // Looked at between windows: a window already begun is finished first.
        if (progress.stop.load()) {
          stopped.store(true);
          return;
        }
        // The atomic counter gives every window to exactly one worker, whatever their number or
        // speed.
        const uint64_t wi = next.fetch_add(1);
        if (wi >= windows) return;
        const uint64_t from = wi * kNoteNetStride;
        const uint64_t count = std::min<uint64_t>(kNoteNetWindow, padded.size() - from);
        std::copy_n(padded.begin() + static_cast<std::ptrdiff_t>(from), count, s.window.begin());
        // The scratch still holds the previous window, so the part past the signal has to be
        // cleared.
        std::fill(s.window.begin() + static_cast<std::ptrdiff_t>(count), s.window.end(), 0.0f);
        run_window(weights, s);
        const size_t first = kPadFrames;
        std::copy_n(s.notes.begin() + first * kNoteNetKeys, kNoteNetKept * kNoteNetKeys,
                    out.notes.begin() + static_cast<std::ptrdiff_t>(wi * kNoteNetKept * kNoteNetKeys));
        std::copy_n(s.onsets.begin() + first * kNoteNetKeys, kNoteNetKept * kNoteNetKeys,
                    out.onsets.begin() + static_cast<std::ptrdiff_t>(wi * kNoteNetKept * kNoteNetKeys));
        std::copy_n(s.contour.begin() + first * kNoteNetContour, kNoteNetKept * kNoteNetContour,
                    out.contour.begin() + static_cast<std::ptrdiff_t>(wi * kNoteNetKept * kNoteNetContour));
        progress.done.fetch_add(1);
      }
    } catch (const std::exception& e) {
      // Several workers may fail at once; the first message is kept.
      std::lock_guard<std::mutex> guard(fault_lock);
      if (fault.empty()) fault = exception_sentence(e);
      stopped.store(true);
    }
  };
  // At least one, and no more than there are windows.
  const uint64_t threads = std::max<uint64_t>(1, std::min<uint64_t>(workers, std::max<uint64_t>(windows, 1)));
  std::vector<std::thread> pool;
  try {
    // Starts at 1 because the calling thread is a worker too.
    for (uint64_t k = 1; k < threads; ++k) pool.emplace_back(worker);
  } catch (const std::exception&) {
    // Fewer threads than asked: the ones running (and this one) share the windows.
  }
  worker();
  // After the joins no worker is left, so fault can be read without the lock.
  for (std::thread& t : pool) t.join();
  // Tested first, since a fault sets stopped as well and would otherwise be reported as a stop.
  if (!fault.empty()) return fail("Note detection failed: " + fault + ".");
  if (stopped.load()) return fail("Note detection was stopped.");
  // Frames for the n real samples, rounded down: 2.5 strides of input keep 2.5 windows' worth. The
  // rest came from the zeros that filled the last window.
  const uint64_t frames = std::min<uint64_t>(
      static_cast<uint64_t>(static_cast<double>(n) / kNoteNetStride * kNoteNetKept), windows * kNoteNetKept);
  out.notes.resize(frames * kNoteNetKeys);
  out.onsets.resize(frames * kNoteNetKeys);
  out.contour.resize(frames * kNoteNetContour);
  out.frames = frames;
  return out;
}

}  // namespace vq
