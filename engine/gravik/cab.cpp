// Cabinet kinds, microphone shaping and the minimum-phase impulse of a cabinet curve.
#include "engine/gravik/cab.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <string>

#include "engine/analysis/onsets.h"

namespace vq::gravik {

namespace {

using S = BiquadShape;

// Each row reads frequency in Hz, Q, shape, gain in dB, and the pass filters carry 0 for the gain.
// The sections run in series, so the two low-passes at the end add up to a steeper fall than
// either gives alone.
constexpr std::array<FilterSpec, 7> k1x12 = {{{110, 0.7f, S::HighPass, 0},
                                              {160, 1.4f, S::Peak, 1.5f},
                                              {500, 1, S::Peak, -2},
                                              {2400, 1.2f, S::Peak, 3.5f},
                                              {4200, 2, S::Peak, 2},
                                              {6200, 0.8f, S::LowPass, 0},
                                              {7000, 0.6f, S::LowPass, 0}}};
constexpr std::array<FilterSpec, 6> k2x12 = {{{95, 0.75f, S::HighPass, 0},
                                              {130, 1.2f, S::Peak, 2},
                                              {450, 1, S::Peak, -2.5f},
                                              {2600, 1.2f, S::Peak, 3},
                                              {5600, 0.8f, S::LowPass, 0},
                                              {6500, 0.6f, S::LowPass, 0}}};
constexpr std::array<FilterSpec, 7> k4x12 = {{{78, 1, S::HighPass, 0},
                                              {110, 1.4f, S::Peak, 4.5f},
                                              {420, 0.9f, S::Peak, -4},
                                              {2800, 1.4f, S::Peak, 4},
                                              {3900, 3, S::Peak, -2},
                                              {5000, 0.8f, S::LowPass, 0},
                                              {5600, 0.6f, S::LowPass, 0}}};
constexpr std::array<FilterSpec, 7> k4x10 = {{{42, 0.8f, S::HighPass, 0},
                                              {80, 1, S::Peak, 2},
                                              {380, 0.8f, S::Peak, -2.5f},
                                              {1700, 1, S::Peak, 2.5f},
                                              {3500, 1.5f, S::Peak, 2},
                                              {4800, 0.7f, S::LowPass, 0},
                                              {6000, 0.7f, S::LowPass, 0}}};
constexpr std::array<FilterSpec, 6> k8x10 = {{{36, 0.9f, S::HighPass, 0},
                                              {65, 1, S::Peak, 3.5f},
                                              {330, 0.8f, S::Peak, -3},
                                              {1500, 1, S::Peak, 1.5f},
                                              {3200, 0.7f, S::LowPass, 0},
                                              {4200, 0.7f, S::LowPass, 0}}};

// The order is fixed by use: kAliases stores indices into this table, and KindCurves keeps its
// curves in the same order. A new kind also needs the array sizes here and in KindCurves raised.
// The flag after the blurb marks a bass cabinet, which moves the microphone corner frequencies in
// cab_curve.
const std::array<CabKind, 5> kKinds = {{
    {"1x12_open", "1x12 Open back", "airy, bright, open", false, k1x12},
    {"2x12_open", "2x12 Open back", "wide and even", false, k2x12},
    {"4x12_closed", "4x12 Closed back", "tight lows, big thump", false, k4x12},
    {"4x10_bass", "Bass 4x10", "punchy, clear mids", true, k4x10},
    {"8x10_bass", "Bass 8x10", "huge, round", true, k8x10},
}};

struct Alias {
  std::string_view text;
  // Index into kKinds, not a pointer, so reordering that table silently changes what an alias
  // means.
  size_t kind;
};
// Entries must be written in folded form, because cab_kind compares them with the key after
// fold_kind_name. The key "c412", for example, matches no id, is found here with index 2 and gives
// "4x12_closed".
constexpr std::array<Alias, 12> kAliases = {{{"bass_4x10", 3},
                                             {"bass_8x10", 4},
                                             {"1x12", 0},
                                             {"c112", 0},
                                             {"2x12", 1},
                                             {"c212", 1},
                                             {"4x12", 2},
                                             {"c412", 2},
                                             {"4x10", 3},
                                             {"b410", 3},
                                             {"8x10", 4},
                                             {"b810", 4}}};

// Also the microphone used when the rig's name for it is neither "condenser" nor "ribbon".
constexpr std::array<FilterSpec, 2> kDynamic = {{{5000, 1.1f, S::Peak, 3}, {120, 0.7f, S::LowShelf, -1}}};
constexpr std::array<FilterSpec, 2> kCondenser = {
    {{6000, 0.7f, S::HighShelf, 2}, {900, 0.8f, S::Peak, -0.8f}}};
constexpr std::array<FilterSpec, 2> kRibbon = {
    {{2500, 0.6f, S::HighShelf, -4}, {150, 0.7f, S::LowShelf, 1.5f}}};

// One lazily computed curve per kind; computed on first use (a main-thread rebuild) and then only read.
struct KindCurves {
  std::array<std::array<float, kGridPoints>, 5> curve{};
  KindCurves() {
    for (size_t k = 0; k < kKinds.size(); ++k) {
      for (size_t i = 0; i < kGridPoints; ++i) {
        // The clamp matches the one in cab_curve, so the bare curve and the shaped one share the
        // range -60 to 12 dB.
        curve[k][i] = std::clamp(biquad_cascade_db(kKinds[k].sections, grid_hz(i)), -60.0f, 12.0f);
      }
    }
  }
};

const KindCurves& kind_curves() {
  // The static initialiser runs once even if threads race to it. The object is never deleted, so
  // spans handed out by cab_kind_curve stay valid until the process ends.
  static const KindCurves& curves = *new KindCurves();
  return curves;
}

size_t saturating_round(double v) {
  // Written as a negated test so that NaN gives 0 along with zero and negative values. The cap
  // below keeps llround within its range.
  if (!(v > 0.0)) return 0;
  if (v >= 1e15) return static_cast<size_t>(1e15);
  return static_cast<size_t>(std::llround(v));
}

}  // namespace

float biquad_cascade_db(std::span<const FilterSpec> sections, float hz) {
  // The design rate is fixed at 96 kHz, whatever rate the audio runs at, so a curve depends only
  // on its sections. z1 is the one-sample delay at this frequency and z2 the two-sample delay.
  const double w = 2.0 * std::numbers::pi * static_cast<double>(hz) / 96000.0;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  float sum = 0.0f;
  for (const FilterSpec& f : sections) {
    const BiquadCoeffs c = biquad_design(f.type, 96000.0f, f.freq, f.q, f.gain_db);
    const std::complex<double> num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
    const std::complex<double> den = 1.0 + double(c.a1) * z1 + double(c.a2) * z2;
    // std::norm is the squared magnitude, hence 10 and not 20 in front of the logarithm. Both
    // floors keep the result finite at an exact zero or pole: a section bottoms out at -300 dB.
    // Decibels of sections in series add, and an empty span gives 0 dB.
    const double ratio = std::norm(num) / std::max(std::norm(den), 1e-30);
    sum += static_cast<float>(10.0 * std::log10(std::max(ratio, 1e-30)));
  }
  return sum;
}

std::span<const CabKind> cab_kinds() { return kKinds; }

const CabKind* cab_kind(std::string_view text) {
  KindKey buf;
  const std::string_view key = fold_kind_name(text, buf);
  // Ids are tried before aliases. Either way the result points into kKinds itself, which
  // cab_kind_curve depends on, and text that matches neither gives null.
  for (const CabKind& k : kKinds) {
    if (k.id == key) return &k;
  }
  for (const Alias& a : kAliases) {
    if (a.text == key) return &kKinds[a.kind];
  }
  return nullptr;
}

std::span<const float> cab_kind_curve(const CabKind& kind) {
  // The index comes from the address, so `kind` must be an element of kKinds, as cab_kinds and
  // cab_kind return; a copy of one would give a meaningless index.
  const size_t index = static_cast<size_t>(&kind - kKinds.data());
  return kind_curves().curve[index];
}

std::vector<float> cab_curve(const Chain& chain, std::span<const float> fallback) {
  const CabKind* kind = chain.cab ? cab_kind(*chain.cab) : nullptr;
  // With no cabinet named, or an unknown name, the fallback comes back at its own length and
  // without microphone shaping.
  if (kind == nullptr) return {fallback.begin(), fallback.end()};
  const std::span<const float> base = cab_kind_curve(*kind);
  const std::span<const FilterSpec> mic = chain.mic == "condenser" ? std::span<const FilterSpec>(kCondenser)
                                          : chain.mic == "ribbon"  ? std::span<const FilterSpec>(kRibbon)
                                                                   : std::span<const FilterSpec>(kDynamic);
  // std::clamp lets NaN through, so NaN is replaced first: position 0 here, distance 1 below.
  const float p = static_cast<float>(std::clamp(std::isnan(chain.mic_pos) ? 0.0 : chain.mic_pos, 0.0, 1.0));
  const float d =
      static_cast<float>(std::clamp(std::isnan(chain.mic_dist) ? 1.0 : chain.mic_dist, 1.0, 30.0));
  // Closeness falls from 1 at distance 1 to 0 at distance 30, and sets the low shelf below.
  // Distance 1 gives +3.5 dB, 15.5 gives m = 0.354 and about -0.4 dB, and 30 gives -2.5 dB.
  const float m = std::pow(1.0f - (d - 1.0f) / 29.0f, 1.5f);
  // Position 0 leaves both gains at 0 dB; position 1 darkens the sound by a 9 dB shelf cut and a
  // 2.5 dB dip at 4 kHz.
  const std::array<FilterSpec, 2> position = {
      {{kind->bass ? 1500.0f : 2200.0f, 0.6f, S::HighShelf, -9.0f * p}, {4000, 1.2f, S::Peak, -2.5f * p}}};
  const std::array<FilterSpec, 1> distance = {
      {{kind->bass ? 120.0f : 200.0f, 0.7f, S::LowShelf, 6.0f * m - 2.5f}}};
  std::vector<float> out(kGridPoints);
  for (size_t i = 0; i < kGridPoints; ++i) {
    const float f = grid_hz(i);
    const float shaping =
        biquad_cascade_db(mic, f) + biquad_cascade_db(position, f) + biquad_cascade_db(distance, f);
    out[i] = std::clamp(base[i] + shaping, -60.0f, 12.0f);
  }
  return out;
}

std::vector<float> cab_impulse(std::span<const float> curve, float rate, size_t n) {
  std::vector<float> out(n, 0.0f);
  if (n == 0) return out;
  // Interpolation needs two points, so a shorter curve yields a single unit tap, which passes
  // sound unchanged.
  if (curve.size() < 2) {
    out[0] = 1.0f;
    return out;
  }
  // The transform is at least eight times the impulse length, which limits wrap-around of the
  // cepstrum: 1024 taps use 8192 points, 2048 use 16384.
  size_t size = 8192;
  while (size < 8 * n) size *= 2;
  const size_t k_points = curve.size();
  fftw_complex* buf = fftw_alloc_complex(size);
  fftw_plan fwd = nullptr, inv = nullptr;
  {
    // FFTW's planner is not thread-safe, so making and destroying plans takes the shared lock,
    // while fftw_execute may run outside it. FFTW_ESTIMATE plans without overwriting the buffer.
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fwd = fftw_plan_dft_1d(static_cast<int>(size), buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
    inv = fftw_plan_dft_1d(static_cast<int>(size), buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  const double sr = rate;
  const double nn = static_cast<double>(size);
  for (size_t k = 0; k < size; ++k) {
    // Bins above the middle mirror those below it. The log spectrum is then even, which makes its
    // inverse transform, the cepstrum, real.
    const double f = static_cast<double>(std::min(k, size - k)) * sr / nn;
    // The curve is read at six points an octave from 25 Hz, so 100 Hz lands on point 12.
    // Frequencies off either end hold the end value, and the 10 Hz floor keeps bin 0 out of
    // log2(0).
    const double r = std::clamp(6.0 * std::log2(std::max(f, 10.0) / 25.0), 0.0, double(k_points - 1));
    // Stops one short of the last point so that j + 1 stays in range; at the very end t becomes 1
    // and the last point is used in full.
    const size_t j = std::min(static_cast<size_t>(std::floor(r)), k_points - 2);
    const double t = r - static_cast<double>(j);
    const double v = std::clamp((1.0 - t) * curve[j] + t * curve[j + 1], -80.0, 30.0);
    // Decibels become the natural logarithm of the amplitude, so that the complex exp further down
    // undoes it: -20 dB is stored as -2.303.
    buf[k][0] = v * std::numbers::ln10 / 20.0;
    buf[k][1] = 0.0;
  }
  fftw_execute(inv);
  const size_t half = size / 2;
  for (size_t k = 0; k < size; ++k) {
    double c = buf[k][0] / nn;
    // Folding the cepstrum makes the phase minimal: the first half is doubled, the second cleared,
    // and entries 0 and `half` stay as they are. The magnitude is kept, while the forward
    // transform now yields the matching phase as its imaginary part.
    if (k >= 1 && k < half) c *= 2.0;
    if (k > half) c = 0.0;
    buf[k][0] = c;
    buf[k][1] = 0.0;
  }
  fftw_execute(fwd);
  for (size_t k = 0; k < size; ++k) {
    const std::complex<double> z = std::exp(std::complex<double>(buf[k][0], buf[k][1]));
    buf[k][0] = z.real();
    buf[k][1] = z.imag();
  }
  fftw_execute(inv);
  const size_t q = n / 4;
  for (size_t j = 0; j < n; ++j) {
    double w = 1.0;
    // A raised cosine fades the last quarter so the cut at n is not abrupt. For 1024 taps it
    // starts at tap 768 with weight 1 and is almost 0 at tap 1023.
    if (q > 0 && j >= n - q) {
      w = 0.5 *
          (1.0 + std::cos(std::numbers::pi * static_cast<double>(j - (n - q)) / static_cast<double>(q)));
    }
    // FFTW does not normalise, so each of the two inverse transforms needs its own division by the
    // size.
    out[j] = static_cast<float>(w * buf[j][0] / nn);
  }
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(inv);
  }
  fftw_free(buf);
  return out;
}

size_t cab_tap_count(uint8_t instrument, float rate) {
  // Seconds of impulse; any instrument other than 1 gets the shorter one. At 48 kHz the products
  // fall just under 1024 and 2048, so rounding, not truncation, gives those counts. A zero or NaN
  // rate ends at the minimum of 64.
  const double f = instrument == 1 ? 0.042666666 : 0.021333333;
  return std::max<size_t>(saturating_round(f * static_cast<double>(rate)), 64);
}

size_t cab_tap_count_max(float rate) { return std::max(cab_tap_count(0, rate), cab_tap_count(1, rate)); }

}  // namespace vq::gravik
