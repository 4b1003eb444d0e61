// Tonal-balance advice: a run of bands on one side of the target becomes a sentence naming the region,
// the amount, the range and what it sounds like.
#include "engine/pellam/advice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vq {

namespace {

// Turns runs of bands that stray from a tonal target into readable sentences and orders such lines
// by weight. Each call to tone_advice_next moves the caller's cursor on, averages the next run and
// skips it if the deviation is mild; otherwise it takes the wording from the region table and the
// range text from format_band_range. Both sorts use the same comparison.
struct Region {
  float below;  // centre limit, Hz
  const char* name;
  const char* verb;
  const char* too_much;
  const char* too_little;
};

// Limits must ascend, because region_of takes the first row whose limit lies above the centre. A
// centre of exactly 200 Hz therefore belongs to the low mids.
constexpr Region kRegions[] = {
    {60.0f, "The sub", "sits", "heavy and rumbly", "light, with less weight on big speakers"},
    {200.0f, "The bass", "sits", "boomy", "thin"},
    {500.0f, "The low mids", "sit", "boxy and muddy", "hollow"},
    {2000.0f, "The mids", "sit", "honky", "scooped and distant"},
    {5000.0f, "The upper mids", "sit", "harsh and pushy", "soft and recessed"},
    {10000.0f, "The presence range", "sits", "bright and splashy", "dull"},
    {INFINITY, "The air", "sits", "brittle", "dark and closed in"},
};

const Region& region_of(float centre) {
  for (const Region& r : kRegions)
    if (r.below > centre) return r;
  // Reached when no limit compares greater, as with an infinite or NaN centre.
  return kRegions[std::size(kRegions) - 1];
}

struct FreqText {
  std::string number, unit;
};

FreqText freq_text(float f) {
  // p is a tenth of the decade f lies in, so rounding to it keeps two significant digits: 1384
  // gives p = 100 and m = 1400, shown as "1.4 kHz". The floor of 1 keeps the logarithm defined for
  // zero and negative input.
  const double p = std::pow(10.0, std::floor(std::log10(std::max(static_cast<double>(f), 1.0))) - 1.0);
  const double m = std::round(f / p) * p;
  char buf[32];
  if (m < 1000.0) {
    std::snprintf(buf, sizeof buf, "%.0f", m);
    return {buf, "Hz"};
  }
  const double x = m / 1000.0;
  std::snprintf(buf, sizeof buf, std::fabs(x - std::round(x)) < 0.05 ? "%.0f" : "%.1f", x);
  return {buf, "kHz"};
}

std::string full(const FreqText& t) { return t.number + " " + t.unit; }

// Whether a should come before b: a larger weight; NaN compares as neither.
bool before(const Advice& a, const Advice& b) { return a.weight > b.weight; }

}  // namespace

std::string format_band_range(float low, float high) {
  const FreqText lo = freq_text(low), hi = freq_text(high);
  if (high >= 15000.0f) return "above " + full(lo);
  if (low <= 32.0f) return "below " + full(hi);
  // When both ends lie on the same side of 1 kHz, the unit is written once, after the upper end.
  if (low >= 1000.0f || high < 1000.0f) return lo.number + "\u2013" + full(hi);
  return full(lo) + "\u2013" + full(hi);
}

std::optional<Advice> tone_advice_next(ToneRuns& t) {
  while (t.next < t.runs.size()) {
    // The cursor advances before any test, so a skipped run is not looked at again.
    const auto [a, b] = t.runs[t.next++];
    const int k = b - a + 1;
    float e = 0.0f, o = 0.0f;
    for (int j = a; j <= b; ++j) {
      e += t.excess[j];
      o += t.levels[j] - t.target->bands[j].mid;
    }
    e /= static_cast<float>(k);
    o /= static_cast<float>(k);
    // Written as negated comparisons so that a NaN average skips the run too.
    if (!(std::fabs(e) >= 0.75f) || !(std::fabs(o) >= 1.5f)) continue;
    const float low = t.centres[a] / t.half_band, high = t.centres[b] * t.half_band;
    // The geometric mean is the middle of the range on a log frequency scale: 200 to 800 Hz
    // centres on 400.
    const Region& r = region_of(std::sqrt(low * high));
    const bool above = e > 0.0f;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.0f", std::max(std::round(std::fabs(o)), 1.0f));
    Advice line;
    line.text = std::string(r.name) + " " + r.verb + " " + amount + " dB " + (above ? "above" : "below") +
                " the target (" + format_band_range(low, high) + "): sounds " +
                (above ? r.too_much : r.too_little) + " next to " + t.target->label + ".";
    // Width counts by its square root: four bands averaging 1 dB of excess weigh 2, the same as
    // one band with 2 dB.
    line.weight = std::sqrt(static_cast<float>(k)) * std::fabs(e);
    line.low_hz = low;
    line.high_hz = high;
    line.above = above;
    line.kind = 0;
    return line;
  }
  return std::nullopt;
}

void advice_sort(std::vector<Advice>& list) { std::stable_sort(list.begin(), list.end(), before); }

void advice_sort_small(std::span<Advice> list) {
  for (size_t i = 1; i < list.size(); ++i) {
    // Only a strictly larger weight moves ahead, so equal weights keep their order.
    for (size_t j = i; j > 0 && before(list[j], list[j - 1]); --j) std::swap(list[j], list[j - 1]);
  }
}

}  // namespace vq
