// Comparison targets and the single figures of a mix: band-weighted width, low-end level and tilt.
#include "engine/pellam/targets.h"

#include <algorithm>
#include <cmath>

namespace vq {

namespace {

// Sums per-band levels and widths as power, reads decibel figures off those sums, and builds the
// ranges a mix is held against. low_end_stats does the summing; targets_from_reference runs a
// song's profile through it and puts fixed tolerances around the results, while targets_from_genre
// takes stored percentiles instead. Nothing is kept between calls.
struct SideMid {
  double side = 0, mid = 0;
};

// The result stays within -60 to 20 dB. No mid power, as when no band was counted, reads as -60,
// and the tiny-ratio test avoids the logarithm of zero.
double side_over_mid(const SideMid& s) {
  if (!(s.mid > 0.0)) return -60.0;
  const double q = s.side / s.mid;
  return std::clamp(q <= 1e-30 ? -300.0 : 10.0 * std::log10(q), -60.0, 20.0);
}

double level_of(double sum) { return sum <= 1e-30 ? -120.0 : std::max(10.0 * std::log10(sum), -120.0); }

TargetRange around(double x, float d) {
  const float v = static_cast<float>(x);
  return {v - d, v, v + d};
}

TargetRange middle_three(const Percentiles& p) { return {p[1], p[2], p[3]}; }

}  // namespace

MixStats low_end_stats(std::span<const float> centres, std::span<const float> levels,
                       std::span<const float> widths, double integrated_lufs, double true_peak, double range,
                       double correlation) {
  const size_t n = std::min(centres.size(), levels.size());
  // Missing widths shorten only the width sums; the low-end sums below still run over all n bands.
  const size_t m = std::min(n, widths.size());
  SideMid wide, low;
  for (size_t i = 0; i < m; ++i) {
    const double f = centres[i], s = levels[i];
    // Negated so that a NaN level is skipped too, not only one below -70 dB.
    if (!(s >= -70.0)) continue;
    // r is the side-to-mid power ratio by which p is split: a 0 dB band with width -10 dB gives
    // side 0.091 and mid 0.909.
    const double p = std::pow(10.0, s / 10.0), r = std::pow(10.0, widths[i] / 10.0);
    // Centres from 120 Hz up to 150 Hz count in neither sum.
    SideMid* into = f >= 150.0 && f < 20000.0 ? &wide : (f >= 0.0 && f < 120.0 ? &low : nullptr);
    if (into == nullptr) continue;
    into->side += p * r / (1.0 + r);
    into->mid += p / (1.0 + r);
  }
  double below_120 = 0, below_60 = 0, from_60 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double f = centres[i], e = std::pow(10.0, levels[i] / 10.0);
    if (f >= 0.0 && f < 120.0) below_120 += e;
    if (f >= 0.0 && f < 60.0) below_60 += e;
    if (f >= 60.0 && f < 120.0) from_60 += e;
  }
  MixStats s;
  s.lufs = integrated_lufs;
  s.true_peak = true_peak;
  s.plr = true_peak - integrated_lufs;
  s.lra = range;
  s.correlation = correlation;
  s.width_overall = side_over_mid(wide);
  s.low_side = side_over_mid(low);
  s.low_level = n == 0 ? -120.0 : level_of(below_120);
  // Positive when more power lies below 60 Hz: sums of 0.02 and 0.01 give about -17 - (-20) = 3
  // dB. Both levels stop at -120, so a silent low end gives 0.
  s.sub_tilt = n == 0 ? 0.0 : level_of(below_60) - level_of(from_60);
  return s;
}

Target targets_from_reference(const std::string& name, const Profile& profile) {
  Target t;
  t.name = name;
  t.label = "the reference";
  t.top_hz = 16000.0f;
  t.from_reference = true;
  for (int b = 0; b < kPellamBands; ++b) {
    const float f = kPellamBandHz[b];
    const float mid = static_cast<size_t>(b) < profile.spectrum_db.size() ? profile.spectrum_db[b] : -120.0f;
    // The edges between the two tests get the middle value: a 60 Hz band is allowed 2.5 dB.
    const float tol = (f < 40.0f || f > 12000.0f) ? 3.5f : (f >= 80.0f && f <= 8000.0f) ? 2.0f : 2.5f;
    t.bands[b] = {mid - tol, mid, mid + tol};
    const float w = static_cast<size_t>(b) < profile.width_db.size() ? profile.width_db[b] : -60.0f;
    t.width[b] = {w - 3.0f, w, w + 3.0f};
  }
  const MixStats s =
      low_end_stats(profile.band_hz, profile.spectrum_db, profile.width_db, profile.integrated_lufs,
                    profile.true_peak_dbtp, profile.loudness_range_lu, profile.correlation_overall);
  t.lufs = around(s.lufs, 1.0f);
  t.true_peak = around(s.true_peak, 0.5f);
  t.plr = around(s.plr, 1.0f);
  t.width_overall = around(s.width_overall, 1.5f);
  t.low_side = around(s.low_side, 4.0f);
  t.low_level = around(s.low_level, 1.5f);
  t.sub_tilt = around(s.sub_tilt, 2.0f);
  return t;
}

Target targets_from_genre(const Genre& genre) {
  Target t;
  t.name = genre.name;
  if (genre.id == "all") {
    t.label = "most current releases";
  } else {
    std::string n = genre.name == "Singer-songwriter" ? "singer-songwriter" : genre.name;
    t.label = "most " + n + " releases";
  }
  for (int b = 0; b < kPellamBands; ++b) {
    // A band past the end of the genre's list keeps a range of zeros, unlike the -120 dB a
    // reference falls back to.
    if (static_cast<size_t>(b) < genre.tone.size()) t.bands[b] = middle_three(genre.tone[b]);
    if (static_cast<size_t>(b) < genre.width.size()) t.width[b] = middle_three(genre.width[b]);
  }
  t.top_hz = 12700.0f;
  t.lufs = middle_three(genre.lufs);
  t.true_peak = middle_three(genre.true_peak);
  t.plr = middle_three(genre.plr);
  t.width_overall = middle_three(genre.width_overall);
  t.low_side = middle_three(genre.low_side);
  t.low_level = middle_three(genre.low_level);
  t.sub_tilt = middle_three(genre.sub_tilt);
  t.from_reference = false;
  return t;
}

}  // namespace vq
