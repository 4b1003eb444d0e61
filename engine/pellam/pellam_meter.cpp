// The Pellam meter device. Index of sections:
// [SECTION] Loudness and peaks   (K-weighting, 100 ms blocks, gated histograms, true peak)
// [SECTION] Band analysis        (running transform, 30 bands, 60 display bins, band memory)
// [SECTION] Reference songs      (the process-wide cache and the "pellam-ref" threads)
// [SECTION] The device           (parameters, resets, transport rule, read-outs, A/B listening)
#include "engine/pellam/pellam_meter.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/analysis/loudness.h"
#include "engine/analysis/onsets.h"
#include "engine/assets/audio_decode.h"
#include "engine/bound_device.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/pellam/reference_list.h"
#include "engine/tap.h"
#include "engine/util/handoff.h"
#include "engine/util/paths.h"
#include "platform/threads.h"

namespace vq {

const std::array<float, 48> kTruePeakTaps = {
    0.0017089843750f,  0.0109863281250f,  -0.0196533203125f, 0.0332031250000f,
    -0.0594482421875f, 0.1373291015625f,  0.9721679687500f,  -0.1022949218750f,
    0.0476074218750f,  -0.0266113281250f, 0.0148925781250f,  -0.0083007812500f,  //
    -0.0291748046875f, 0.0292968750000f,  -0.0517578125000f, 0.0891113281250f,
    -0.1665039062500f, 0.4650878906250f,  0.7797851562500f,  -0.2003173828125f,
    0.1015625000000f,  -0.0582275390625f, 0.0330810546875f,  -0.0189208984375f,  //
    -0.0189208984375f, 0.0330810546875f,  -0.0582275390625f, 0.1015625000000f,
    -0.2003173828125f, 0.7797851562500f,  0.4650878906250f,  -0.1665039062500f,
    0.0891113281250f,  -0.0517578125000f, 0.0292968750000f,  -0.0291748046875f,  //
    -0.0083007812500f, 0.0148925781250f,  -0.0266113281250f, 0.0476074218750f,
    -0.1022949218750f, 0.9721679687500f,  0.1373291015625f,  -0.0594482421875f,
    0.0332031250000f,  -0.0196533203125f, 0.0109863281250f,  0.0017089843750f,
};

namespace {

namespace cell = pellam_cell;
namespace ring = pellam_ring;

constexpr int kBands = kPellamBands;
constexpr int kDisplay = kPellamDisplayBins;
constexpr int kHistBins = 900;
constexpr int kBlockRing = 30;
constexpr int kMemoryRows = 90;

// Halves away from zero, clamped; NaN gives the low end.
uint32_t rounded_in(double v, uint32_t hi) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(std::round(v), static_cast<double>(hi)));
}

// A measured sample: a non-finite input counts as silence, so no figure turns into NaN.
inline float measured(float x) { return std::isfinite(x) ? x : 0.0f; }

double loudness_of(double mean) { return mean <= 1e-30 ? -200.0 : 10.0 * std::log10(mean) - 0.691; }

// [SECTION] Loudness and peaks

struct Section {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double s1 = 0, s2 = 0;
  double run(double x) {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
  void flush() {
    if (std::fabs(s1) < 1e-25 && std::fabs(s2) < 1e-25) s1 = s2 = 0.0;
  }
  // |H(e^jw)|^2
  double power_at(double w) const {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const double num = std::norm(b0 + b1 * z1 + b2 * z2);
    const double den = std::norm(1.0 + a1 * z1 + a2 * z2);
    return num / std::max(den, 1e-30);
  }
};

// The weighting's corners stay below Nyquist: at a rate too low for one (a shelf at 1.7 kHz wants over
// 3.4 kHz) the bilinear transform would wrap past it into a filter that runs away. A rate too low for the
// clamp gets pass-through sections, as the offline analysis does.
constexpr Section kPassThrough{1.0, 0.0, 0.0, 0.0, 0.0};
bool weighting_fits(double fs) { return 0.49 * fs >= 10.0; }
double corner(double f, double fs) { return std::clamp(f, 10.0, 0.49 * fs); }

Section design_shelf(double fs) {
  if (!weighting_fits(fs)) return kPassThrough;
  const double f0 = corner(1681.974450955533, fs), q = 0.7071752369554196, vh = 1.5848647011308556,
               vb = 1.2587209302325617;
  const double k = std::tan(std::numbers::pi * f0 / fs);
  const double a0 = 1.0 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Section design_high_pass(double fs) {
  if (!weighting_fits(fs)) return kPassThrough;
  const double f0 = corner(38.13547087602444, fs), q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / fs);
  const double d = 1.0 + k / q + k * k;
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d};
}

// 900 bins of 0.1 LU from -70 LUFS: counts and summed mean squares.
struct Histogram {
  std::array<uint32_t, kHistBins> count{};
  std::array<double, kHistBins> energy{};
  uint64_t total = 0;
  double total_energy = 0.0;

  static int bin_of(double lufs) {
    return std::min(kHistBins - 1, static_cast<int>(std::floor((lufs + 70.0) * 10.0)));
  }
  static double centre(int j) { return -70.0 + 0.1 * (j + 0.5); }

  void clear() {
    count.fill(0);
    energy.fill(0.0);
    total = 0;
    total_energy = 0.0;
  }
  void add(double lufs, double mean) {
    const int j = bin_of(lufs);
    count[j] += 1;
    energy[j] += mean;
    total += 1;
    total_energy += mean;
  }
  // The first bin above a relative gate `below` LU under the mean of everything counted.
  int first_gated_bin(double below, double silent_gate) const {
    const double mean = total_energy / static_cast<double>(total);
    const double g = mean <= 1e-30 ? silent_gate : 10.0 * std::log10(mean) - 0.691 - below;
    const int j = std::clamp(static_cast<int>(std::floor((g + 70.0) * 10.0)), 0, kHistBins - 1);
    return centre(j) <= g ? j + 1 : j;
  }
};

struct Loudness {
  Section shelf[2], high_pass[2];  // per channel
  uint32_t hop = 4800;
  double block_sum = 0.0;
  uint32_t block_samples = 0;
  std::array<double, kBlockRing> blocks{};
  int block_index = 0, block_fill = 0;
  uint64_t block_count = 0;
  double momentary = -120, short_term = -120, short_term_max = -120, integrated = -120, range = 0;
  Histogram momentary_hist, short_term_hist;

  std::array<float, 48> taps{};  // reversed in time and interleaved by phase (see phase_peak)
  std::array<float, 24> hist_l{}, hist_r{};
  int tp_pos = 0;
  float tp_max = 0, tp_since = 0, tp_block = 0, sample_peak = 0;
  std::array<float, kBlockRing> tp_ring{};

  void design(double fs) {
    const Section s = design_shelf(fs), h = design_high_pass(fs);
    for (int c = 0; c < 2; ++c) {
      shelf[c] = s;
      high_pass[c] = h;
    }
    hop = std::max<uint32_t>(1, static_cast<uint32_t>(std::round(0.1 * fs)));
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 12; ++j) taps[4 * j + k] = kTruePeakTaps[12 * k + 11 - j];
  }

  void clear() {
    for (int c = 0; c < 2; ++c) {
      shelf[c].s1 = shelf[c].s2 = high_pass[c].s1 = high_pass[c].s2 = 0.0;
    }
    block_sum = 0.0;
    block_samples = 0;
    blocks.fill(0.0);
    block_index = block_fill = 0;
    block_count = 0;
    momentary = short_term = short_term_max = integrated = -120.0;
    range = 0.0;
    momentary_hist.clear();
    short_term_hist.clear();
    hist_l.fill(0.0f);
    hist_r.fill(0.0f);
    tp_pos = 0;
    tp_max = tp_since = tp_block = sample_peak = 0.0f;
    tp_ring.fill(0.0f);
  }

  // The four phases side by side (tap j of phase k at 4j + k), so that one pass over the samples runs
  // them in four lanes; each phase still sums its taps in order.
  static float phase_peak(const float* taps, const float* x) {
    float y[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 12; ++j)
      for (int k = 0; k < 4; ++k) y[k] += taps[4 * j + k] * x[j];
    return std::max(std::max(std::fabs(y[0]), std::fabs(y[1])), std::max(std::fabs(y[2]), std::fabs(y[3])));
  }

  // One frame; answers true when it completed a block.
  bool step(float l, float r) {
    const double yl = high_pass[0].run(shelf[0].run(l));
    const double yr = high_pass[1].run(shelf[1].run(r));
    block_sum += yl * yl + yr * yr;
    ++block_samples;
    const float al = std::fabs(l), ar = std::fabs(r);
    sample_peak = std::max(sample_peak, std::max(al, ar));
    hist_l[tp_pos] = hist_l[tp_pos + 12] = l;
    hist_r[tp_pos] = hist_r[tp_pos + 12] = r;
    const int base = tp_pos + 1;  // the 12 newest samples, oldest first
    tp_pos = tp_pos == 11 ? 0 : tp_pos + 1;
    const float tp =
        std::max({al, ar, phase_peak(taps.data(), &hist_l[base]), phase_peak(taps.data(), &hist_r[base])});
    tp_block = std::max(tp_block, tp);
    if (block_samples < hop) return false;
    finish_block();
    return true;
  }

  double mean_of_newest(int n) const {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += blocks[(block_index - k + kBlockRing) % kBlockRing];
    return s / n;
  }

  void finish_block() {
    const double ms = block_sum / block_samples;
    block_sum = 0.0;
    block_samples = 0;
    blocks[block_index] = ms;
    block_index = (block_index + 1) % kBlockRing;
    block_fill = std::min(block_fill + 1, kBlockRing);
    ++block_count;
    tp_ring[block_count % kBlockRing] = tp_block;
    tp_max = std::max(tp_max, tp_block);
    tp_since = std::max(tp_since, tp_block);
    tp_block = 0.0f;

    const double m_mean = mean_of_newest(std::min(block_fill, 4));
    momentary = loudness_of(m_mean);
    // Shown from the first 100 ms after a reset, but gated only as whole 400 ms blocks: the shorter ones
    // would count an opening hit up to four times.
    if (block_fill >= 4 && momentary > -70.0) momentary_hist.add(momentary, m_mean);
    integrated = integrated_loudness();

    const double s_mean = mean_of_newest(block_fill);
    short_term = loudness_of(s_mean);
    if (block_fill == kBlockRing) {
      if (short_term > -70.0) short_term_hist.add(short_term, s_mean);
      short_term_max = std::max(short_term_max, short_term);
      if (block_count % 10 == 0) range = loudness_range();
    }
  }

  double integrated_loudness() const {
    const Histogram& h = momentary_hist;
    if (h.total == 0) return -120.0;
    double e = 0.0;
    uint64_t n = 0;
    for (int j = h.first_gated_bin(10.0, -210.0); j < kHistBins; ++j) {
      e += h.energy[j];
      n += h.count[j];
    }
    return n == 0 ? -120.0 : loudness_of(e / static_cast<double>(n));
  }

  double loudness_range() const {
    const Histogram& h = short_term_hist;
    if (h.total <= 1) return 0.0;
    const int first = h.first_gated_bin(20.0, -220.0);
    uint64_t n = 0;
    for (int j = first; j < kHistBins; ++j) n += h.count[j];
    if (n <= 1) return 0.0;
    const uint64_t r_hi = static_cast<uint64_t>(std::round(0.95 * static_cast<double>(n - 1)));
    const uint64_t r_lo = static_cast<uint64_t>(std::round(0.1 * static_cast<double>(n - 1)));
    double hi = 0.0, lo = 0.0;
    bool have_hi = false, have_lo = false;
    uint64_t run = 0;
    for (int j = first; j < kHistBins && !(have_hi && have_lo); ++j) {
      run += h.count[j];
      if (!have_lo && run > r_lo) {
        lo = Histogram::centre(j);
        have_lo = true;
      }
      if (!have_hi && run > r_hi) {
        hi = Histogram::centre(j);
        have_hi = true;
      }
    }
    return std::max(hi - lo, 0.0);
  }

  void flush() {
    for (int c = 0; c < 2; ++c) {
      shelf[c].flush();
      high_pass[c].flush();
    }
  }
};

// [SECTION] Band analysis

struct FftwBuffer {
  fftwf_complex* data = nullptr;
  FftwBuffer() = default;
  explicit FftwBuffer(size_t n) : data(fftwf_alloc_complex(n)) {
    std::memset(data, 0, n * sizeof(fftwf_complex));
  }
  ~FftwBuffer() { fftwf_free(data); }
  FftwBuffer(FftwBuffer&& o) noexcept : data(std::exchange(o.data, nullptr)) {}
  FftwBuffer& operator=(FftwBuffer&& o) noexcept {
    std::swap(data, o.data);
    return *this;
  }
};

struct BinRange {
  uint32_t first = 0, count = 0, weight_at = 0;  // weight_at: offset into the weight table
};

struct Triple {
  double ll = 0, rr = 0, lr = 0;
};

struct BandFigures {
  std::array<double, kBands> tone{};
  double total = 0.0;
};

BandFigures tonal_balance(const std::array<Triple, kBands>& t, const std::array<double, kBands>& g) {
  BandFigures f;
  for (int b = 0; b < kBands; ++b) f.total += g[b] * (t[b].ll + t[b].rr) / 2.0;
  for (int b = 0; b < kBands; ++b) {
    if (!(f.total > 1e-30)) {
      f.tone[b] = -120.0;
      continue;
    }
    const double p = (t[b].ll + t[b].rr) / 2.0;
    const double d = p <= 1e-30 ? -300.0 : 10.0 * std::log10(p);
    f.tone[b] = std::max(d - 10.0 * std::log10(f.total), -120.0);
  }
  return f;
}

double width_of(const Triple& t) { return side_over_mid_db(t.ll, t.rr, t.lr); }
double correlation_of(const Triple& t, double floor) { return band_correlation(t.ll, t.rr, t.lr, floor); }

// One complex transform serves both channels, so a silent channel still holds rounding of the other, some
// 150 dB below the louder channel's power over all bands; anything under 1e-9 of that is no signal.
double residue_floor(const std::array<Triple, kBands>& t) {
  double ll = 0.0, rr = 0.0;
  for (const Triple& x : t) {
    ll += x.ll;
    rr += x.rr;
  }
  return 1e-9 * std::max(ll, rr);
}

// The short-term histogram's first row of the loud part: the loudest 10 % of the values and the 3 dB below
// them; every row while fewer than 20 values are gated.
int loud_first_row(const Histogram& h) {
  if (h.total < 20) return 0;
  const uint64_t q = static_cast<uint64_t>(std::round(0.9 * static_cast<double>(h.total - 1)));
  uint64_t run = 0;
  for (int j = 0; j < kHistBins; ++j) {
    run += h.count[j];
    if (run > q)
      return std::clamp(static_cast<int>(std::floor(Histogram::centre(j) - 3.0 + 70.0)), 0, kMemoryRows - 1);
  }
  return 0;
}

std::atomic<uint32_t> g_most_points_per_call{0};

// A frame's work is cut into pieces spread over the calls that follow it: its N-point transform as R
// transforms of N / R points (2048 up to 384 kHz) over the samples r, r + R, r + 2R, ... (gathered straight
// from the ring, which keeps a hop more than a frame so that they stay put meanwhile), the butterflies that
// join them in chunks of about 2048 points, the bins in chunks of 2048 and the sums. Done whole in one call,
// the frame cost that call 40 to 200 times a plain one (at 192 kHz longer than a 64-frame block lasts).
constexpr uint32_t kPiecePoints = 2048;

struct Bands {
  uint32_t n = 0;                     // 0: no transform designed
  uint32_t parts = 0, part_size = 0;  // R sub-transforms of N / R points
  uint32_t chunk = 0, joins = 0;      // k values per joining chunk, and the chunks
  uint32_t last_bin = 0;              // the highest bin any band or display bin reads
  fftwf_plan sub_plan = nullptr, join_plan = nullptr;
  FftwBuffer in, sub, out;    // a gathered sub-sequence, the R sub-spectra side by side, the spectrum
  std::vector<float> window;  // by sub-sequence: sample r + R m of the frame at r N / R + m
  std::vector<std::complex<float>> twiddle;  // exp(-2 pi i r k / N) at (r - 1) N / R + k, r = 1 .. R-1
  std::vector<float> ring_l, ring_r;         // N + N/4 samples
  std::vector<float> pxx, pyy, pxy;          // per bin of the latest frame, 0 .. N/2
  uint32_t pos = 0, since = 0;
  std::array<BinRange, kBands> band_bins{};
  std::array<BinRange, kDisplay> display_bins{};
  std::vector<float> weights;
  std::array<double, kBands> g{};
  double alpha_band = 0.1, alpha_disp = 0.3;
  std::array<Triple, kBands> latest{}, smooth{};
  std::array<double, kDisplay> display{};
  std::vector<std::array<Triple, kBands>> memory;  // 90 rows of loudness
  std::array<uint32_t, kMemoryRows> memory_count{};
  uint32_t memory_total = 0;

  // The frame in hand: where its oldest sample sits and what was known when it fell due.
  bool pending = false;
  uint32_t start = 0, piece = 0;
  int memory_row = -1;                   // -1: not filed
  int due_loud_row = 0;                  // the loud part's first row at the end of the call it fell due in
  int loud_row = 0;                      // the same for the frame finished last
  bool began = false, finished = false;  // in this call
  uint32_t call_points = 0;              // samples taken into a transform in this call

  Bands() {
    g.fill(1.0);
    memory.resize(kMemoryRows);
  }
  ~Bands() { destroy_plan(); }
  Bands(const Bands&) = delete;
  Bands& operator=(const Bands&) = delete;

  void destroy_plan() {
    if (sub_plan == nullptr && join_plan == nullptr) return;
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    for (fftwf_plan* p : {&sub_plan, &join_plan}) {
      if (*p != nullptr) fftwf_destroy_plan(*p);
      *p = nullptr;
    }
  }

  void add_range(BinRange& r, double lo, double hi, double delta, double nyquist) {
    r = {};
    r.weight_at = static_cast<uint32_t>(weights.size());
    if (lo >= nyquist) return;
    const double hi2 = std::min(hi, nyquist);
    const uint32_t half = n / 2;
    const uint32_t s =
        std::min<uint32_t>(half, static_cast<uint32_t>(std::max(1.0, std::floor(lo / delta - 0.5))));
    const uint32_t e =
        std::max(s, std::min<uint32_t>(half, static_cast<uint32_t>(std::ceil(hi2 / delta + 0.5))));
    r.first = s;
    r.count = e - s + 1;
    last_bin = std::max(last_bin, e);
    for (uint32_t m = s; m <= e; ++m) {
      const double w = (std::min(hi2, (m + 0.5) * delta) - std::max(lo, (m - 0.5) * delta)) / delta;
      weights.push_back(static_cast<float>(std::clamp(w, 0.0, 1.0)));
    }
  }

  void design(float rate, const Section& shelf, const Section& high_pass) {
    uint32_t size = 16384;
    while (0.3f * rate > static_cast<float>(size)) size *= 2;
    destroy_plan();
    n = size;
    parts = std::min<uint32_t>(n / kPiecePoints, 64);
    part_size = n / parts;
    chunk = kPiecePoints / parts;
    joins = part_size / chunk;
    in = FftwBuffer(part_size);
    sub = FftwBuffer(n);
    out = FftwBuffer(n);
    {
      const int m = static_cast<int>(part_size), r = static_cast<int>(parts);
      std::lock_guard<std::mutex> lock(fftw_planner_mutex());
      sub_plan = fftwf_plan_dft_1d(m, in.data, sub.data, FFTW_FORWARD, FFTW_ESTIMATE);
      // Chunk c runs the R-point transforms across the sub-spectra at k = c * chunk ..: element r of the
      // one at k is sub[r N / R + k], its output q lands in bin k + q N / R.
      join_plan = fftwf_plan_many_dft(1, &r, static_cast<int>(chunk), sub.data, nullptr, m, 1, out.data,
                                      nullptr, m, 1, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    window.assign(n, 0.0f);
    for (uint32_t j = 0; j < n; ++j)
      window[(j % parts) * part_size + j / parts] =
          0.5f -
          0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(n));
    twiddle.assign(static_cast<size_t>(parts - 1) * part_size, {});
    for (uint32_t r = 1; r < parts; ++r)
      for (uint32_t k = 0; k < part_size; ++k)
        twiddle[(r - 1) * part_size + k] = std::complex<float>(
            std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(r * k) / static_cast<double>(n)));
    ring_l.assign(n + n / 4, 0.0f);
    ring_r.assign(n + n / 4, 0.0f);
    pxx.assign(n / 2 + 1, 0.0f);
    pyy.assign(n / 2 + 1, 0.0f);
    pxy.assign(n / 2 + 1, 0.0f);
    const double fs = rate, delta = fs / n, nyquist = fs / 2.0;
    weights.clear();
    last_bin = 0;
    for (int b = 0; b < kBands; ++b) {
      const double fc = kPellamBandHz[b];
      add_range(band_bins[b], fc * 0.8908987181403393, fc * 1.122462048309373, delta, nyquist);
      const double w = 2.0 * std::numbers::pi * std::min(fc, 0.98 * nyquist) / fs;
      g[b] = shelf.power_at(w) * high_pass.power_at(w);
    }
    for (int k = 0; k < kDisplay; ++k) {
      const double c = static_cast<float>(20.0f * std::exp2((k + 0.5f) / 6.0f));
      add_range(display_bins[k], c * 0.9438743126816935, c * 1.0594630943592953, delta, nyquist);
    }
    alpha_band = 1.0 - std::exp(-(n / 4.0) / (3.0 * fs));
    alpha_disp = 1.0 - std::exp(-2.0 * (n / 4.0) / fs);
  }

  void clear() {
    std::fill(ring_l.begin(), ring_l.end(), 0.0f);
    std::fill(ring_r.begin(), ring_r.end(), 0.0f);
    pos = since = 0;
    pending = began = finished = false;
    piece = 0;
    due_loud_row = loud_row = 0;
    latest.fill({});
    smooth.fill({});
    display.fill(0.0);
    for (auto& row : memory) row.fill({});
    memory_count.fill(0);
    memory_total = 0;
  }

  // One frame of input; takes the next transform frame in hand when one falls due.
  void step(float l, float r, const Loudness& loud) {
    if (n == 0) return;
    ring_l[pos] = l;
    ring_r[pos] = r;
    const uint32_t size = n + n / 4;
    pos = pos + 1 == size ? 0 : pos + 1;
    if (++since < n / 4) return;
    since = 0;
    // Calls longer than planned for left the last frame short; its samples are still in the ring.
    while (pending) run_piece();
    pending = began = true;
    piece = 0;
    start = pos >= n ? pos - n : pos + size - n;
    memory_row = loud.short_term > -70.0 && loud.block_fill >= 10
                     ? std::clamp(static_cast<int>(std::floor(loud.short_term + 70.0)), 0, kMemoryRows - 1)
                     : -1;
  }

  // Sub-transforms, joining chunks, chunks of bins, the band sums, the display sums.
  uint32_t pieces() const { return parts + joins + (last_bin + kPiecePoints) / kPiecePoints + 2; }

  // This call's share of the frame in hand, after its `frames` samples: the rest spread evenly over the
  // calls that end within the first half of the hop, so that the read-out comes at most half a hop late.
  void work(size_t frames) {
    if (!pending || frames == 0) return;
    const uint32_t hop = n / 4, left = hop - since;
    const size_t calls = left > hop / 2 ? (left - hop / 2 + frames - 1) / frames : 1;
    const size_t rest = pieces() - piece;
    for (size_t k = (rest + calls - 1) / calls; k > 0 && pending; --k) run_piece();
  }

  // The weighted sums of the range's bins in `p`, each summed in bin order; one pass for all, so that the
  // sums run side by side.
  template <size_t K>
  std::array<double, K> weighted(const BinRange& r, const std::array<const float*, K>& p) const {
    std::array<double, K> s{};
    for (uint32_t i = 0; i < r.count; ++i) {
      const float w = weights[r.weight_at + i];
      for (size_t j = 0; j < K; ++j) s[j] += static_cast<double>(w * p[j][r.first + i]);
    }
    return s;
  }

  void run_piece() {
    const uint32_t p = piece++;
    if (p < parts) {
      transform_part(p);
    } else if (p < parts + joins) {
      join(p - parts);
    } else if (p + 2 < pieces()) {
      split(p - parts - joins);
    } else if (p + 2 == pieces()) {
      band_sums();
    } else {
      display_sums();
      pending = false;
      finished = true;
      loud_row = due_loud_row;
    }
  }

  // The frame's samples r, r + R, ... windowed, both channels in one complex transform.
  void transform_part(uint32_t r) {
    const uint32_t size = n + n / 4;
    const float* w = window.data() + static_cast<size_t>(r) * part_size;
    uint32_t k = start + r;
    if (k >= size) k -= size;
    for (uint32_t m = 0; m < part_size; ++m) {
      in.data[m][0] = ring_l[k] * w[m];
      in.data[m][1] = ring_r[k] * w[m];
      k += parts;
      if (k >= size) k -= size;
    }
    fftwf_execute_dft(sub_plan, in.data, sub.data + static_cast<size_t>(r) * part_size);
    call_points += part_size;
  }

  // Bins k + q N / R of the whole transform for the chunk's k: the sub-spectra turned by their twiddles,
  // then an R-point transform across them.
  void join(uint32_t c) {
    const uint32_t k0 = c * chunk;
    for (uint32_t r = 1; r < parts; ++r) {
      auto* z = reinterpret_cast<std::complex<float>*>(sub.data + static_cast<size_t>(r) * part_size + k0);
      const std::complex<float>* t = twiddle.data() + static_cast<size_t>(r - 1) * part_size + k0;
      for (uint32_t k = 0; k < chunk; ++k) z[k] *= t[k];
    }
    fftwf_execute_dft(join_plan, sub.data + k0, out.data + k0);
  }

  // Two real spectra from the one complex transform, over the bins the tables read.
  void split(uint32_t at) {
    const uint32_t first = at * kPiecePoints, end = std::min(first + kPiecePoints, last_bin + 1);
    for (uint32_t k = first; k < end; ++k) {
      const float a = out.data[k][0], b = out.data[k][1];
      const uint32_t m = (n - k) & (n - 1);
      const float c = out.data[m][0], d = out.data[m][1];
      const float xr = (a + c) / 2, xi = (b - d) / 2, yr = (b + d) / 2, yi = -(a - c) / 2;
      pxx[k] = xr * xr + xi * xi;
      pyy[k] = yr * yr + yi * yi;
      pxy[k] = xr * yr + xi * yi;
    }
  }

  void band_sums() {
    for (int b = 0; b < kBands; ++b) {
      Triple& t = latest[b];
      const std::array<double, 3> v = weighted<3>(band_bins[b], {pxx.data(), pyy.data(), pxy.data()});
      t = {v[0], v[1], v[2]};
      Triple& s = smooth[b];
      s.ll += alpha_band * (t.ll - s.ll);
      s.rr += alpha_band * (t.rr - s.rr);
      s.lr += alpha_band * (t.lr - s.lr);
    }
  }

  void display_sums() {
    for (int k = 0; k < kDisplay; ++k) {
      const std::array<double, 2> v = weighted<2>(display_bins[k], {pxx.data(), pyy.data()});
      const double p = (v[0] + v[1]) * 0.5;
      display[k] += alpha_disp * (p - display[k]);
    }
    if (memory_row >= 0) {
      for (int b = 0; b < kBands; ++b) {
        memory[memory_row][b].ll += latest[b].ll;
        memory[memory_row][b].rr += latest[b].rr;
        memory[memory_row][b].lr += latest[b].lr;
      }
      ++memory_count[memory_row];
      ++memory_total;
    }
  }
};

// [SECTION] Reference songs

// The songs the audio thread plays from; the analysis threads publish, the device reads and acknowledges.
struct ReferenceSlots {
  std::array<Handoff<RefAudio>, kPellamMaxReferences> slot;
};

std::atomic<uint64_t> g_reference_decodes{0};

struct RefCache {
  // A decoding under way: the devices that ask for the same song meanwhile wait for it rather than decode
  // it once each (every decoding holds the whole song: eight devices of a project opened together held
  // eight copies at once).
  struct InFlight {
    std::string path;
    float rate = 0.0f;
    FileStamp stamp;
    bool done = false;
    std::shared_ptr<const RefAudio> song;  // none when the decoding failed
  };

  std::mutex mutex;
  std::condition_variable finished;  // an InFlight is done
  std::vector<std::shared_ptr<const RefAudio>> songs;
  std::vector<std::shared_ptr<InFlight>> in_flight;

  // Only a decoding of the file as it is now: a song copied or saved over the same path is another song.
  std::shared_ptr<const RefAudio> find(const std::string& path, float rate, const FileStamp& stamp) const {
    for (const auto& s : songs)
      if (s->path == path && s->stamp == stamp && std::fabs(s->sample_rate - rate) < 0.5f) return s;
    return nullptr;
  }
};

RefCache& ref_cache() {
  static RefCache* cache = new RefCache;  // lives for the process: threads may finish after exit starts
  return *cache;
}

std::shared_ptr<RefAudio> decode_reference_unguarded(const std::string& path, float rate) {
  Result<DecodedAudio> decoded = audio_open_capped(path, kPellamMaxReferenceSeconds);
  if (!decoded || decoded->channels.empty() || decoded->channels[0].empty()) return nullptr;
  if (static_cast<double>(decoded->channels[0].size()) > kPellamMaxReferenceSeconds * decoded->sample_rate)
    return nullptr;
  g_reference_decodes.fetch_add(1, std::memory_order_relaxed);
  std::vector<std::vector<float>> ch = audio_decode(std::move(decoded->channels), decoded->sample_rate, rate);
  auto song = std::make_shared<RefAudio>();
  song->path = path;
  song->left = std::move(ch[0]);
  song->right = ch.size() >= 2 ? std::move(ch[1]) : song->left;
  for (std::vector<float>* c : {&song->left, &song->right})
    for (float& x : *c) x = measured(x);
  song->sample_rate = rate;
  song->integrated_lufs = static_cast<float>(analyze_profile(song->left, song->right, rate).integrated_lufs);
  return song;
}

// A reference too big for the memory left does not load: the bad_alloc ended the host from this thread.
std::shared_ptr<RefAudio> decode_reference(const std::string& path, float rate) {
  try {
    return decode_reference_unguarded(path, rate);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ref_analysis_thread(std::string path, float rate, std::shared_ptr<ReferenceSlots> slots, size_t index,
                         std::shared_ptr<Tap> tap) {
  RefCache& cache = ref_cache();
  const FileStamp stamp = file_stamp(path);
  std::shared_ptr<const RefAudio> song;
  std::shared_ptr<RefCache::InFlight> mine;
  {
    std::unique_lock<std::mutex> lock(cache.mutex);
    song = cache.find(path, rate, stamp);
    if (!song) {
      const auto same = std::find_if(cache.in_flight.begin(), cache.in_flight.end(), [&](const auto& f) {
        return f->path == path && f->stamp == stamp && std::fabs(f->rate - rate) < 0.5f;
      });
      if (same != cache.in_flight.end()) {
        const std::shared_ptr<RefCache::InFlight> other = *same;
        cache.finished.wait(lock, [&] { return other->done; });
        song = other->song;
      } else {
        mine = std::make_shared<RefCache::InFlight>();
        mine->path = path;
        mine->rate = rate;
        mine->stamp = stamp;
        cache.in_flight.push_back(mine);
      }
    }
  }
  if (mine) {
    std::shared_ptr<RefAudio> fresh = decode_reference(path, rate);
    if (fresh) fresh->stamp = stamp;
    std::vector<std::shared_ptr<const RefAudio>> dropped;  // freed after the lock: a song is large
    // A file written while it was read is played but not kept: no later look-up finds it as it was.
    if (fresh && stamp != FileStamp{} && file_stamp(path) == stamp) {
      std::lock_guard<std::mutex> lock(cache.mutex);
      // Another thread may have decoded the same song meanwhile: keep one copy.
      song = cache.find(path, rate, stamp);
      if (!song) {
        // Decodings of the file as it was before are never found again.
        for (auto it = cache.songs.begin(); it != cache.songs.end();) {
          if ((*it)->path == path && (*it)->stamp != stamp) {
            dropped.push_back(std::move(*it));
            it = cache.songs.erase(it);
          } else {
            ++it;
          }
        }
        while (cache.songs.size() >= 8) {
          const auto idle = std::find_if(cache.songs.begin(), cache.songs.end(),
                                         [](const auto& s) { return s.use_count() == 1; });
          if (idle == cache.songs.end()) break;
          dropped.push_back(std::move(*idle));
          cache.songs.erase(idle);
        }
        cache.songs.push_back(fresh);
        song = std::move(fresh);
      }
    } else {
      song = std::move(fresh);
    }
    {
      const std::lock_guard<std::mutex> lock(cache.mutex);
      mine->song = song;
      mine->done = true;
      std::erase(cache.in_flight, mine);
    }
    cache.finished.notify_all();
  }
  if (song) slots->slot[index].publish(std::move(song));
  tap->add_slot(cell::kAnalyses, -1.0f, 0.0f);
}

// [SECTION] The device

constexpr std::array<std::string_view, 2> kRows = {"genre", "reference"};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

class PellamMeter final : public BoundDevice<> {
 public:
  PellamMeter() : slots_(std::make_shared<ReferenceSlots>()), tap_(Tap::make(ring::kCount, ring::kLength)) {
    bound = ParamBinding("pellam", kRows);
  }

  void set_sample_rate(float rate, uint32_t) override {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    const float d = rate - rate_;
    rate_ = rate;
    if (!(std::fabs(rate - design_rate_) < 0.5f && bands_.n != 0)) {
      design_rate_ = rate;
      loud_.design(rate);
      bands_.design(rate, loud_.shelf[0], loud_.high_pass[0]);
    }
    meter_reset();
    tap_->set_sample_rate(rate);
    tap_->set_meter_rate(10.0f);
    tap_->set_slot(cell::kTruePeakHold, -120.0f);
    if (std::fabs(d) > 0.5f) {
      held_.fill(nullptr);
      start_analyses();
    }
  }

  void apply_params() override {
    genre_ = rounded_in(bound[row("genre")], 13);
    reference_ = rounded_in(bound[row("reference")], 4);
  }

  void load_state(const std::optional<std::string>& state) override {
    uint64_t h = 0;
    if (state) {
      h = 0xcbf29ce484222325ull;
      for (const unsigned char c : *state) h = (h ^ c) * 0x100000001b3ull;
    }
    if (h == state_hash_) return;
    state_hash_ = h;
    const RefList list = ref_list_parse(state);
    for (size_t i = 0; i < kPellamMaxReferences; ++i) {
      if (i < list.size() && !list[i].path.empty()) {
        paths_[i] = list[i].path;
      } else {
        paths_[i].reset();
        slots_->slot[i].publish(nullptr);
      }
    }
    start_analyses();
  }

  void set_offline(bool offline) override {
    if (offline && !offline_) meter_reset();
    offline_ = offline;
  }

  void reset() override {
    fade_ = 0.0f;
    gain_set_ = false;
    next_ref_.reset();
    last_out_ = {0.0f, 0.0f};
    seam_ = {0.0f, 0.0f};
  }

  std::shared_ptr<Tap> tap() const override { return tap_; }

  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    const size_t n = std::min(left.size(), right.size());
    const float request = tap_->slot(cell::kResetRequest);
    if (!(request == last_request_)) {
      last_request_ = request;
      full_reset();
    }
    transport(ctx);
    pick_up();
    for (size_t i = 0; i < n; ++i) {
      const float l = measured(left[i]), r = measured(right[i]);
      loud_.step(l, r);
      bands_.step(l, r, loud_);
    }
    loud_.flush();
    if (std::exchange(bands_.began, false)) bands_.due_loud_row = loud_first_row(loud_.short_term_hist);
    bands_.work(n);
    if (bands_.call_points > g_most_points_per_call.load(std::memory_order_relaxed))
      g_most_points_per_call.store(bands_.call_points, std::memory_order_relaxed);
    bands_.call_points = 0;
    if (std::exchange(bands_.finished, false)) publish_bands();
    publish_loudness();
    listen(left.first(n), right.first(n), ctx);
  }

 private:
  void transport(const ProcessContext& ctx) {
    const bool p = ctx.playing;
    if (p && !was_playing_ && !offline_ && ctx.position + static_cast<uint64_t>(rate_) < stop_position_)
      full_reset();
    if (!p && was_playing_) stop_position_ = ctx.position;
    was_playing_ = p;
  }

  void meter_reset() {
    loud_.clear();
    bands_.clear();
    history_fed_ = 0;
  }

  void full_reset() {
    meter_reset();
    tap_->set_slot(cell::kTruePeakHold, -120.0f);
    // In place, without moving the write counts, so that readers keep whole groups of values.
    for (size_t k = 0; k <= ring::kDisplay; ++k) {
      TapRing& rg = tap_->ring(k);
      for (uint32_t i = 0; i < rg.len; ++i) rg.samples[i].store(0.0f, std::memory_order_relaxed);
    }
    publish_bands();
    publish_loudness();
  }

  void start_analyses() {
    for (size_t i = 0; i < kPellamMaxReferences; ++i) {
      if (!paths_[i]) continue;
      const std::shared_ptr<const RefAudio> now = slots_->slot[i].current();
      if (now && now->path == *paths_[i] && std::fabs(now->sample_rate - rate_) < 0.5f) continue;
      slots_->slot[i].publish(nullptr);
      if (offline_) continue;
      tap_->add_slot(cell::kAnalyses, 1.0f);
      try {
        start_named_detached("pellam-ref", [path = *paths_[i], rate = rate_, slots = slots_, i, tap = tap_] {
          ref_analysis_thread(path, rate, slots, i, tap);
        });
      } catch (...) {
        tap_->add_slot(cell::kAnalyses, -1.0f, 0.0f);
      }
    }
  }

  // Audio thread: plain pointer reads; the slots own the songs and let go of them after the acknowledgement.
  void pick_up() {
    uint32_t mask = 0;
    for (size_t i = 0; i < kPellamMaxReferences; ++i) {
      const Handoff<RefAudio>::Read r = slots_->slot[i].read();
      held_[i] = r.object != nullptr && paths_[i] && r.object->path == *paths_[i] ? r.object : nullptr;
      slots_->slot[i].acknowledge(r.epoch);
      if (held_[i]) mask |= 1u << i;
    }
    tap_->set_slot(cell::kReadyMask, static_cast<float>(mask));
  }

  void push_band_values(size_t k, const std::array<double, kBands>& v) {
    for (double x : v) tap_ring_push(tap_->ring(k), static_cast<float>(x));
  }

  void publish_bands() {
    const BandFigures live = tonal_balance(bands_.smooth, bands_.g);
    push_band_values(ring::kLiveTone, live.tone);

    std::array<Triple, kBands> loud{};
    uint32_t used = 0;
    if (bands_.memory_total > 0) {
      const int first_row = bands_.loud_row;
      for (int pass = 0; pass < 2 && used == 0; ++pass) {
        for (int r = pass == 0 ? first_row : 0; r < kMemoryRows; ++r) {
          for (int b = 0; b < kBands; ++b) {
            loud[b].ll += bands_.memory[r][b].ll;
            loud[b].rr += bands_.memory[r][b].rr;
            loud[b].lr += bands_.memory[r][b].lr;
          }
          used += bands_.memory_count[r];
        }
      }
    }
    const BandFigures loud_tone = tonal_balance(loud, bands_.g);
    std::array<double, kBands> width{}, loud_corr{}, live_corr{};
    Triple all{};
    const double loud_floor = residue_floor(loud), live_floor = residue_floor(bands_.smooth);
    for (int b = 0; b < kBands; ++b) {
      width[b] = width_of(loud[b]);
      loud_corr[b] = correlation_of(loud[b], loud_floor);
      live_corr[b] = correlation_of(bands_.smooth[b], live_floor);
      all.ll += loud[b].ll;
      all.rr += loud[b].rr;
      all.lr += loud[b].lr;
    }
    push_band_values(ring::kLoudTone, loud_tone.tone);
    push_band_values(ring::kLoudWidth, width);
    push_band_values(ring::kLoudCorrelation, loud_corr);
    push_band_values(ring::kLiveCorrelation, live_corr);
    for (int k = 0; k < kDisplay; ++k) {
      const double v =
          live.total > 1e-30
              ? std::max(10.0 * std::log10(std::max(bands_.display[k], 1e-30) / live.total), -120.0)
              : -120.0;
      tap_ring_push(tap_->ring(ring::kDisplay), static_cast<float>(v));
    }
    tap_->set_slot(cell::kLoudFrames, static_cast<float>(used));
    tap_->set_slot(cell::kCorrelation, static_cast<float>(correlation_of(all, loud_floor)));
    tap_->set_slot(cell::kLiveTotalDb,
                   static_cast<float>(live.total > 1e-30 ? 10.0 * std::log10(live.total) : -200.0));
    ++readouts_;
    tap_->set_slot_release(cell::kCounter, static_cast<float>(readouts_));
  }

  void publish_loudness() {
    tap_->set_slot(cell::kMomentary, static_cast<float>(loud_.momentary));
    tap_->set_slot(cell::kShortTerm, static_cast<float>(loud_.short_term));
    tap_->set_slot(cell::kIntegrated, static_cast<float>(loud_.integrated));
    tap_->set_slot(cell::kRange, static_cast<float>(loud_.range));
    tap_->set_slot(cell::kTruePeak, gain_to_db_log10(loud_.tp_max, 1e-9f));
    if (loud_.tp_since > 0.0f) {
      const float v = gain_to_db_log10(loud_.tp_since, 1e-9f);
      if (v > tap_->slot(cell::kTruePeakHold)) tap_->set_slot(cell::kTruePeakHold, v);
    }
    float q = loud_.tp_block;
    for (float p : loud_.tp_ring) q = std::max(q, p);
    tap_->set_slot(cell::kPlr, static_cast<float>(gain_to_db_log10(q, 1e-9f) - loud_.short_term));
    tap_->set_slot(cell::kSeconds, static_cast<float>(static_cast<double>(loud_.block_count) * 0.1));
    tap_->set_slot(cell::kShortTermMax, static_cast<float>(loud_.short_term_max));
    tap_->set_slot(cell::kSamplePeak, gain_to_db_log10(loud_.sample_peak, 1e-9f));
    loud_.tp_since = 0.0f;
    while (history_fed_ < loud_.block_count) {
      tap_ring_push(tap_->ring(ring::kHistory), static_cast<float>(loud_.short_term));
      ++history_fed_;
    }
  }

  void listen(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    const RefAudio* src = reference_ >= 1 ? held_[reference_ - 1] : nullptr;
    const float t = src != nullptr && !offline_ && tap_->slot(cell::kAbRequest) > 0.5f ? 1.0f : 0.0f;
    if (t == 0.0f && fade_ <= 0.0f) {
      tap_->set_slot(cell::kAbWeight, 0.0f);
      return;
    }
    const float fs = rate_;
    const float c_g = std::exp(-1.0f / (0.3f * fs));
    const float step = 1.0f / std::max(1.0f, 0.012f * fs);
    const float c_s = std::exp(-1.0f / (0.003f * fs));
    const float l_ref = src != nullptr ? src->integrated_lufs : -120.0f;
    const float l_mix = static_cast<float>(loud_.integrated > -70.0 ? loud_.integrated : loud_.short_term);
    float target_gain = gain_;
    if (l_ref > -70.0f && l_mix > -70.0f) {
      target_gain = db_to_gain_pow(std::clamp(l_mix - l_ref, -30.0f, 12.0f));
      if (!gain_set_) {
        gain_ = target_gain;
        gain_set_ = true;
      }
    }
    float w = (3.0f - 2.0f * fade_) * fade_ * fade_;
    const size_t m = src != nullptr ? std::min(src->left.size(), src->right.size()) : 0;
    for (size_t i = 0; i < left.size(); ++i) {
      std::array<float, 2> s{0.0f, 0.0f};
      if (m > 0 && ctx.playing) {
        const uint64_t p = (ctx.position + i) % m;
        s = {src->left[p], src->right[p]};
        if (!next_ref_ || *next_ref_ != p) seam_ = {last_out_[0] - s[0], last_out_[1] - s[1]};
        next_ref_ = p + 1;
      } else {
        if (next_ref_) seam_ = last_out_;
        next_ref_.reset();
      }
      std::array<float, 2> o{};
      for (int c = 0; c < 2; ++c) {
        o[c] = s[c] + seam_[c];
        seam_[c] *= c_s;
        if (std::fabs(seam_[c]) < 1e-9f) seam_[c] = 0.0f;
      }
      last_out_ = o;
      gain_ += (target_gain - gain_) * (1.0f - c_g);
      if (fade_ != t) fade_ = std::clamp(fade_ + (t > fade_ ? step : -step), 0.0f, 1.0f);
      w = (3.0f - 2.0f * fade_) * fade_ * fade_;
      left[i] = o[0] * gain_ * w + left[i] * (1.0f - w);
      right[i] = o[1] * gain_ * w + right[i] * (1.0f - w);
    }
    tap_->set_slot(cell::kAbWeight, w);
    tap_->set_slot(cell::kMatchGainDb, gain_to_db_log10(gain_, 1e-9f));
  }

  uint32_t genre_ = 1, reference_ = 0;
  float rate_ = 48000.0f, design_rate_ = 0.0f;
  bool offline_ = false, was_playing_ = false;
  uint64_t stop_position_ = 0;
  float last_request_ = 0.0f;
  uint64_t state_hash_ = ~uint64_t{0};
  std::array<std::optional<std::string>, kPellamMaxReferences> paths_;
  std::shared_ptr<ReferenceSlots> slots_;
  std::array<const RefAudio*, kPellamMaxReferences> held_{};
  float fade_ = 0.0f, gain_ = 1.0f;
  bool gain_set_ = false;
  std::array<float, 2> last_out_{}, seam_{};
  std::optional<uint64_t> next_ref_;
  uint32_t readouts_ = 0;
  uint64_t history_fed_ = 0;
  Loudness loud_;
  Bands bands_;
  std::shared_ptr<Tap> tap_;
};

}  // namespace

std::unique_ptr<Device> pellam_new() { return std::make_unique<PellamMeter>(); }

uint64_t pellam_reference_decodes() { return g_reference_decodes.load(std::memory_order_relaxed); }

uint32_t pellam_take_most_points_per_call() { return g_most_points_per_call.exchange(0); }

}  // namespace vq
