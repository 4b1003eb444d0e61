// Reference-song analysis: loudness figures, the block series, the loud passages and their averaged
// cross-spectra, reduced to the 30 third-octave bands of the meter.
#include "engine/pellam/reference_profile.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <vector>

#include "engine/analysis/loudness.h"
#include "engine/analysis/onsets.h"
#include "engine/assets/audio_decode.h"
#include "engine/dsp/common/levels.h"
#include "engine/pellam/pellam_meter.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Turns a song's samples into one Profile. reference_profile decodes the file and hands two
// channels to measure_profile, which works in a fixed order: peaks and whole-song loudness, a
// series of K-weighted 100 ms blocks, a loud mark for each block, then spectra summed over the
// frames centred on loud blocks. The band and wide-range figures come from those spectra through
// band_sums. A song that is too short, too long or silent comes back as an error in place of a
// Profile.
double round_to(double x, double scale) { return std::round(x * scale) / scale; }
// Expects the mean power summed over both channels, not averaged: 0.01 gives -20 - 0.691 =
// -20.691. Silence stops at -120.
double loudness_of(double m) { return m <= 1e-30 ? -120.0 : std::max(10.0 * std::log10(m) - 0.691, -120.0); }

// Per-bin sums for bins 0 to N / 2: left power, right power and the real part of the
// cross-spectrum. They are not divided by the frame count, since the figures drawn from them are
// ratios.
struct Spectra {
  std::vector<double> ll, rr, lr;
  double bin_width = 1.0;
  size_t last = 0;  // N / 2
};

struct Sums {
  double x = 0, y = 0, z = 0;
};

// Bin i covers (i - 0.5) to (i + 0.5) bin widths and counts by the share of it that lies inside
// lo..hi. With 10 Hz bins and a band of 22 to 48 Hz, bins 2 to 5 weigh 0.3, 1, 1 and 0.3, which is
// 26 Hz in all. The sum starts at bin 1 to leave out DC. Without this sharing, the narrow low
// bands would jump by whole bins.
Sums band_sums(double lo, double hi, const Spectra& s) {
  Sums out;
  const double bw = s.bin_width;
  const size_t first = static_cast<size_t>(std::max(1.0, std::floor(lo / bw - 0.5)));
  if (s.last < first) return out;
  const size_t last = std::min(
      std::max(std::min(static_cast<size_t>(std::max(0.0, std::ceil(hi / bw + 0.5))), s.last), first),
      s.last);
  for (size_t i = first; i <= last; ++i) {
    const double w = std::clamp((std::min((i + 0.5) * bw, hi) - std::max((i - 0.5) * bw, lo)) / bw, 0.0, 1.0);
    out.x += w * s.ll[i];
    out.y += w * s.rr[i];
    out.z += w * s.lr[i];
  }
  return out;
}

double width_figure(const Sums& s) { return side_over_mid_db(s.x, s.y, s.z); }
double correlation_figure(const Sums& s) { return band_correlation(s.x, s.y, s.z); }

// Squared magnitude of the biquad's response at w radians per sample, with the denominator's
// leading coefficient taken as 1.
double stage_power(const Biquad& q, double w) {
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
  const double num = std::norm(double{q.b0} + double{q.b1} * z1 + double{q.b2} * z2);
  const double den = std::norm(1.0 + double{q.a1} * z1 + double{q.a2} * z2);
  return num / std::max(den, 1e-30);
}

// Drops the last extension only: "a.b.wav" becomes "a.b", and ".wav" stays whole because its dot
// comes first.
std::string song_name(const std::string& path) {
  std::string base = std::filesystem::path(path).filename().string();
  if (base.empty()) return "Reference";
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return to_valid_utf8(base);
}

}  // namespace

Result<Profile> measure_profile(std::span<const float> left_in, std::span<const float> right_in,
                                double sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  if (static_cast<double>(left_in.size()) < sample_rate)
    return fail("that file is shorter than a second: a reference needs to be a piece of music");
  const size_t n = std::min(left_in.size(), right_in.size());
  // Non-finite samples count as silence, so that no figure turns into NaN.
  std::vector<float> left(left_in.begin(), left_in.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<float> right(right_in.begin(), right_in.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::vector<float>* c : {&left, &right})
    for (float& x : *c) x = std::isfinite(x) ? x : 0.0f;

  Profile p;
  // These defaults remain for bands that lie above Nyquist, which the band loop skips.
  p.band_hz.assign(kPellamBandHz.begin(), kPellamBandHz.end());
  p.spectrum_db.assign(kPellamBands, -120.0f);
  p.width_db.assign(kPellamBands, -60.0f);
  p.correlation.assign(kPellamBands, 1.0f);
  p.duration_s = static_cast<double>(n) / rate;
  p.integrated_lufs = -120;
  p.true_peak_dbtp = -120;
  p.short_term_max_lufs = -120;
  p.width_overall_db = -60;
  p.correlation_overall = 1;
  p.low_side_db = -60;
  p.low_correlation = 1;
  p.short_term_hop_s = 1;

  float peak = 0.0f;
  for (size_t i = 0; i < n; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  if (n < 64 || peak < 1e-6f) return fail("that file is silent");

  const LoudnessStats stats = analyze_profile(left, right, rate);
  p.integrated_lufs = round_to(stats.integrated_lufs, 100);
  p.loudness_range_lu = round_to(stats.loudness_range_lu, 100);
  p.short_term_max_lufs = round_to(stats.short_term_max_lufs, 100);
  const float tp = std::max({true_peak(left), true_peak(right), peak});
  p.true_peak_dbtp = round_to(gain_to_db_log10_wide(tp), 100);
  double squares = 0.0;
  // Mean square over both channels, hence 2n below. A sine of peak 1 in both has a mean square of
  // 0.5 and a crest of about 3.01 dB.
  for (size_t i = 0; i < n; ++i) squares += double{left[i]} * left[i] + double{right[i]} * right[i];
  const double ms = squares / (2.0 * static_cast<double>(n));
  p.crest_db = round_to(gain_to_db_log10_wide(peak) - (ms <= 1e-30 ? -300.0 : 10.0 * std::log10(ms)), 100);

  // Block series of 100 ms and its running sum.
  const size_t hop = std::max<size_t>(1, static_cast<size_t>(rate * 0.1f));
  // Each channel needs its own pair of stages, because the filters carry state from sample to
  // sample.
  KWeighting kl = k_weighting_filter(rate), kr = k_weighting_filter(rate);
  std::vector<double> blocks;
  blocks.reserve(n / hop + 1);
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const float a = kl[1].process(kl[0].process(left[i]));
    const float b = kr[1].process(kr[0].process(right[i]));
    sum += a * a + b * b;
    if (++count == hop) {
      blocks.push_back(sum / static_cast<double>(hop));
      sum = 0.0;
      count = 0;
    }
  }
  // A leftover of more than half a block is kept and divided by its own length; a shorter one is
  // dropped unless it would be the only block. So there is at least one block, which the nb - 1
  // further down relies on.
  if (count > 0 && (count > hop / 2 || blocks.empty()))
    blocks.push_back(sum / static_cast<double>(std::max<size_t>(count, 1)));
  const size_t nb = blocks.size();
  // s[j] - s[i] is the sum of blocks i to j - 1, so a window of any length costs one subtraction.
  std::vector<double> s(nb + 1, 0.0);
  for (size_t i = 0; i < nb; ++i) s[i + 1] = s[i] + blocks[i];

  if (nb < 30) {
    p.short_term_lufs.push_back(
        static_cast<float>(round_to(loudness_of((s[nb] - s[0]) / std::max<size_t>(nb, 1)), 10)));
  } else {
    // Windows of 30 blocks (3 s) step by 10 (1 s), matching short_term_hop_s: 45 blocks give two
    // values, from 0 and from 10.
    for (size_t b = 0; b + 30 <= nb; b += 10)
      p.short_term_lufs.push_back(static_cast<float>(round_to(loudness_of((s[b + 30] - s[b]) / 30.0), 10)));
  }

  std::vector<double> smooth(nb);
  for (size_t k = 0; k < nb; ++k) {
    // Up to 15 blocks on either side of k, cut short at the ends. The min keeps the unsigned
    // subtraction from wrapping near the start.
    const size_t start = k - std::min<size_t>(k, 15), end = std::min(k + 15, nb);
    smooth[k] = loudness_of((s[end] - s[start]) / static_cast<double>(std::max<size_t>(end - start, 1)));
  }
  std::vector<double> above;
  for (double v : smooth)
    if (v > -70.0) above.push_back(v);
  std::sort(above.begin(), above.end());
  // Loud means within 3 dB of the 90th percentile of the smoothed values above -70. With no such
  // value, -123 lies under the -120 floor of loudness_of, so every block counts as loud.
  const double threshold =
      above.empty() ? -123.0 : above[static_cast<size_t>(std::round((above.size() - 1) * 0.9))] - 3.0;
  std::vector<bool> loud(nb);
  size_t loud_blocks = 0;
  for (size_t k = 0; k < nb; ++k) {
    loud[k] = smooth[k] >= threshold;
    loud_blocks += loud[k] ? 1 : 0;
  }
  p.loud_share =
      round_to(static_cast<double>(loud_blocks) / static_cast<double>(std::max<size_t>(nb, 1)), 100);

  // Averaged cross-spectra of the loud frames (every frame when none is loud).
  size_t size = 16384;
  while (0.3f * rate > static_cast<float>(size)) size *= 2;
  while (size > std::max<size_t>(n, 1024)) size /= 2;
  // At 48 kHz the size stays 16384, as 0.3 s is 14400 samples; at 96 kHz 28800 samples raise it to
  // 32768. Dividing by size, not size - 1, makes half-overlapped windows add up to a constant.
  std::vector<float> window(size);
  for (size_t i = 0; i < size; ++i)
    window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                       static_cast<float>(size));
  fftwf_complex* in_l = fftwf_alloc_complex(size);
  fftwf_complex* in_r = fftwf_alloc_complex(size);
  fftwf_complex* out_l = fftwf_alloc_complex(size);
  fftwf_complex* out_r = fftwf_alloc_complex(size);
  fftwf_plan plan_l, plan_r;
  {
    // FFTW's planner is not thread-safe, so making and destroying plans takes the shared lock;
    // executing them does not need it.
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    plan_l = fftwf_plan_dft_1d(static_cast<int>(size), in_l, out_l, FFTW_FORWARD, FFTW_ESTIMATE);
    plan_r = fftwf_plan_dft_1d(static_cast<int>(size), in_r, out_r, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  Spectra spectra;
  spectra.last = size / 2;
  spectra.bin_width = static_cast<double>(rate) / static_cast<double>(size);
  spectra.ll.assign(size / 2 + 1, 0.0);
  spectra.rr.assign(size / 2 + 1, 0.0);
  spectra.lr.assign(size / 2 + 1, 0.0);
  size_t taken = 0;
  // The second pass takes every frame and runs only if the first found no frame centred on a loud
  // block.
  for (int pass = 0; pass < 2 && taken == 0; ++pass) {
    for (size_t start = 0; start < n; start += size / 2) {
      const size_t len = std::min(size, n - start);
      // A partial frame at the end is dropped; only a song shorter than one frame is zero-padded.
      if (len < size && start > 0) break;
      if (pass == 0) {
        // The min covers trailing samples whose short block was dropped.
        const size_t centre = std::min((start + len / 2) / hop, nb - 1);
        if (!loud[centre]) continue;
      }
      for (size_t i = 0; i < size; ++i) {
        const bool inside = i < len;
        in_l[i][0] = inside ? left[start + i] * window[i] : 0.0f;
        in_r[i][0] = inside ? right[start + i] * window[i] : 0.0f;
        in_l[i][1] = in_r[i][1] = 0.0f;
      }
      fftwf_execute(plan_l);
      fftwf_execute(plan_r);
      for (size_t k = 0; k <= size / 2; ++k) {
        const float a = out_l[k][0], b = out_l[k][1], c = out_r[k][0], d = out_r[k][1];
        spectra.ll[k] += a * a + b * b;
        spectra.rr[k] += c * c + d * d;
        spectra.lr[k] += a * c + b * d;
      }
      ++taken;
    }
  }
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftwf_destroy_plan(plan_l);
    fftwf_destroy_plan(plan_r);
  }
  for (fftwf_complex* b : {in_l, in_r, out_l, out_r}) fftwf_free(b);

  const double nyq = 0.5 * rate;
  const KWeighting kw = k_weighting_filter(rate);
  std::array<double, kPellamBands> power{};
  double total = 0.0;
  for (int b = 0; b < kPellamBands; ++b) {
    const double f = kPellamBandHz[b];
    // The edges lie a sixth of an octave either side of the centre, so neighbours meet: 1000 Hz
    // ends at 1122.5, where 1259.9 Hz begins.
    const double lo = f * 0.8908987181403393;
    if (lo >= nyq) continue;
    const double hi = std::min(f * 1.122462048309373, nyq);
    const Sums bs = band_sums(lo, hi, spectra);
    power[b] = (bs.x + bs.y) / 2.0;
    p.width_db[b] = static_cast<float>(round_to(width_figure(bs), 100));
    p.correlation[b] = static_cast<float>(round_to(correlation_figure(bs), 100));
    // A band can start below Nyquist with its centre above it, so the weighting is read no higher
    // than 0.98 of Nyquist. K-weighting enters the total only; power[b] stays unweighted.
    const double w = 2.0 * std::numbers::pi * std::min(f, 0.98 * nyq) / rate;
    total += stage_power(kw[0], w) * stage_power(kw[1], w) * power[b];
  }
  if (total > 1e-30) {
    for (int b = 0; b < kPellamBands; ++b) {
      const double d = power[b] <= 1e-30 ? -300.0 : 10.0 * std::log10(power[b]);
      p.spectrum_db[b] = static_cast<float>(round_to(std::max(d - 10.0 * std::log10(total), -120.0), 100));
    }
  }
  const double top = std::min(nyq, 20000.0);
  p.width_overall_db = round_to(width_figure(band_sums(150.0, top, spectra)), 100);
  p.correlation_overall = round_to(correlation_figure(band_sums(20.0, top, spectra)), 100);
  p.low_side_db = round_to(width_figure(band_sums(20.0, 120.0, spectra)), 100);
  p.low_correlation = round_to(correlation_figure(band_sums(20.0, 120.0, spectra)), 100);
  // Catches a song whose peak passed the earlier test but whose loudness is still under -70 LUFS.
  if (p.integrated_lufs < -70.0) return fail("that file is silent");
  return p;
}

Result<RefEntry> reference_profile(const std::string& path) {
  constexpr std::string_view kTooLong =
      "that file is longer than 10 minutes: a reference song is held whole in memory, so pick one "
      "of up to 10 minutes";
  Result<DecodedAudio> decoded = audio_open_capped(path, kPellamMaxReferenceSeconds);
  if (!decoded) return fail(decoded.error() == kAudioTooLong ? std::string(kTooLong) : decoded.error());
  if (decoded->channels.empty()) return fail("no audio track in file");
  const std::vector<float>& left = decoded->channels[0];
  // A mono song is measured as two equal channels, so it reads -60 dB width and correlation 1.
  // Channels past the second are ignored.
  const std::vector<float>& right = decoded->channels.size() >= 2 ? decoded->channels[1] : left;
  if (static_cast<double>(left.size()) > kPellamMaxReferenceSeconds * decoded->sample_rate)
    return fail(std::string(kTooLong));
  Result<Profile> profile = measure_profile(left, right, decoded->sample_rate);
  if (!profile) return fail(profile.error());
  // The path is stored exactly as given, because the add command finds duplicates by comparing it.
  return RefEntry{path, song_name(path), std::move(*profile)};
}

}  // namespace vq
