// Spectral-flux onset detection and sung-note closing for the slicer.
#include "engine/analysis/onsets.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "engine/util/saturate.h"

namespace vq {
namespace {

constexpr size_t kFrame = 1024;
constexpr size_t kHop = 256;
constexpr size_t kBins = kFrame / 2 + 1;
constexpr size_t kMeanBefore = 12;  // local mean: 12 frames before, the frame and 11 after
constexpr size_t kMeanAfter = 12;
constexpr size_t kRefineBlock = 32;
// 1280 samples, which is forty refinement blocks.
constexpr size_t kRefineReach = kFrame + kHop;

// Memory from fftwf_malloc must go back through fftwf_free, not delete[].
struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
using FloatBuf = std::unique_ptr<float[], FftwFree>;
using ComplexBuf = std::unique_ptr<fftwf_complex[], FftwFree>;

// fftwf_malloc gives every buffer the same SIMD alignment. The shared plan relies on it, since a
// new-array execute needs arrays aligned like those it was planned with.
FloatBuf alloc_real() { return FloatBuf(static_cast<float*>(fftwf_malloc(sizeof(float) * kFrame))); }
ComplexBuf alloc_complex() {
  return ComplexBuf(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kBins)));
}

// A real-input forward transform gives the same bins 0..512 as the complex one of a real frame.
// Made once and never destroyed; executed with per-call arrays (the new-array execute is thread-safe).
fftwf_plan frame_plan() {
  static const fftwf_plan plan = [] {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    // These buffers serve only for planning and are freed on return; callers pass their own arrays
    // when executing.
    FloatBuf in = alloc_real();
    ComplexBuf out = alloc_complex();
    return fftwf_plan_dft_r2c_1d(static_cast<int>(kFrame), in.get(), out.get(), FFTW_ESTIMATE);
  }();
  return plan;
}

// Dividing by kFrame, not kFrame - 1, makes the window periodic, with its peak of 1.0 at index
// 512.
const std::array<float, kFrame>& hann_window() {
  static const std::array<float, kFrame> w = [] {
    std::array<float, kFrame> a{};
    for (size_t i = 0; i < kFrame; ++i) {
      a[i] =
          static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrame));
    }
    return a;
  }();
  return w;
}

// Start of the 32-sample block in [end - 1280, end) where the difference energy rises most.
uint64_t refine_onset(std::span<const float> x, size_t frame) {
  const size_t n = x.size();
  const size_t end = std::min(frame * kHop + kFrame, n);
  // Never below 1, because the difference reads x[i - 1]. Frame 10 ends at 10 * 256 + 1024 = 3584,
  // so the search starts at 2304.
  const size_t start = end > kRefineReach + 1 ? end - kRefineReach : 1;
  if (start + kRefineBlock > end) return start;
  // The first block is compared with zero, so its whole energy counts as a rise; a later block
  // wins only by rising more.
  double prev = 0.0;
  double best = 0.0;
  size_t onset = start;
  for (size_t b = start; b + kRefineBlock <= end; b += kRefineBlock) {
    double e = 0.0;
    for (size_t i = b; i < b + kRefineBlock; ++i) {
      const double d = static_cast<double>(x[i]) - static_cast<double>(x[i - 1]);
      e += d * d;
    }
    const double rise = e - prev;
    // The strict comparison keeps the earliest of equal rises, and a silent range keeps `start`.
    if (rise > best) {
      best = rise;
      onset = b;
    }
    prev = e;
  }
  return onset;
}

}  // namespace

std::mutex& fftw_planner_mutex() {
  // The planner is shared with all else in the process that uses the system's FFTW (the host itself,
  // other plug-ins), which this lock cannot reach: FFTW's own lock makes every planner call of the
  // process wait for the others.
  static const bool planner_locked = [] {
    // The float and double builds of FFTW have separate planners, so each needs its own call.
    fftwf_make_planner_thread_safe();
    fftw_make_planner_thread_safe();
    return true;
  }();
  (void)planner_locked;
  static std::mutex m;
  return m;
}

// Returns onset positions, not a spectrogram: it computes the flux per frame, normalises it, picks
// local peaks and refines each one on the samples.
std::vector<uint64_t> hann_spectrogram(std::span<const float> x, float rate) {
  const size_t n = x.size();
  const size_t frames = n >= kFrame ? (n - kFrame) / kHop + 1 : 0;
  std::vector<uint64_t> onsets;
  // Four frames need 1024 + 3 * 256 = 1792 samples; anything shorter gives no onsets.
  if (frames < 4) return onsets;

  const fftwf_plan plan = frame_plan();
  if (plan == nullptr) return onsets;
  const auto& window = hann_window();
  FloatBuf in = alloc_real();
  ComplexBuf out = alloc_complex();

  // Log-compressed flux, keeping only the previous frame's compressed magnitudes.
  std::vector<float> flux(frames, 0.0f);
  std::array<float, kBins> prev{};
  std::array<float, kBins> cur{};
  for (size_t j = 0; j < frames; ++j) {
    const float* src = x.data() + j * kHop;
    for (size_t i = 0; i < kFrame; ++i) in[i] = src[i] * window[i];
    fftwf_execute_dft_r2c(plan, in.get(), out.get());
    double sum = 0.0;
    for (size_t k = 0; k < kBins; ++k) {
      const float re = out[k][0];
      const float im = out[k][1];
      // The added 1 makes a silent bin exactly 0 and keeps the logarithm finite.
      cur[k] = std::log(100.0f * std::sqrt(re * re + im * im) + 1.0f);
      // Only rising bins count, so a decaying sound adds nothing. Bin 0 (DC) is left out, and
      // frame 0 has no predecessor, so its flux stays 0.
      if (j > 0 && k > 0) sum += std::max(0.0f, cur[k] - prev[k]);
    }
    flux[j] = static_cast<float>(sum);
    prev = cur;
  }

  float largest = 0.0f;
  for (float f : flux) {
    if (f > largest) largest = f;  // NaN ignored
  }
  // The floor prevents a division by zero on silence. Otherwise the largest flux becomes 1, which
  // gives the fixed 0.04 below its scale.
  const float norm = std::max(1e-6f, largest);
  for (float& f : flux) f /= norm;

  // Minimum distance between onsets in frames: at 48 kHz, 0.06 s is 2880 samples, or 11 whole
  // hops.
  const uint64_t gap =
      std::max<uint64_t>(1, saturate_cast<uint64_t>(0.06 * static_cast<double>(rate)) / kHop);
  bool any = false;
  size_t last = 0;
  // The first and last frames are skipped because the peak test reads both neighbours.
  for (size_t c = 1; c + 1 < frames; ++c) {
    const size_t lo = c >= kMeanBefore ? c - kMeanBefore : 0;
    const size_t hi = std::min(c + kMeanAfter, frames);
    double mean = 0.0;
    for (size_t i = lo; i < hi; ++i) mean += flux[i];
    mean /= static_cast<double>(hi - lo);
    const float f = flux[c];
    // With a local mean of 0.2 the flux must exceed 0.34. Using >= on the left and > on the right
    // reports a flat top once, at its last frame. The negated tests also reject NaN.
    if (!(f > 1.5 * mean + 0.04) || !(f >= flux[c - 1]) || !(f > flux[c + 1])) continue;
    // Distance is measured from the last accepted onset, so the earlier of two close peaks stays
    // even when the later is stronger.
    if (any && c - last < gap) continue;
    any = true;
    last = c;
    onsets.push_back(refine_onset(x, c));
  }
  return onsets;
}

void pick_onsets(const PitchRunContext& ctx, std::optional<PitchRun> run, std::vector<SungNote>& out) {
  if (!run) return;
  const std::vector<float> pitches = std::move(run->pitches);
  const uint64_t first = run->first_frame;
  run.reset();
  const size_t len = pitches.size();
  if (len < ctx.min_frames || len == 0) return;

  // Drops a sixth of the run at each end, at most 8 frames: 30 frames lose 5 per side and keep 20.
  // At least one frame always remains, so the median index below is valid.
  const size_t trim = std::min<size_t>(len / 6, 8);
  const size_t kept = len - 2 * trim;
  std::vector<float> sorted(pitches.begin() + static_cast<std::ptrdiff_t>(trim),
                            pitches.begin() + static_cast<std::ptrdiff_t>(trim + kept));
  // NaN pitches sort last, keeping the ordering strict.
  std::sort(sorted.begin(), sorted.end(),
            [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  // For an even count this is the upper of the two middle values, not their mean.
  const float median = sorted[kept / 2];

  const uint64_t hop = std::max<uint64_t>(ctx.hop, 1);
  // Half the width of a 0.18 s moving average: at 48 kHz and hop 256, 8640 / 256 = 33 frames,
  // halved to 16, so a full window spans 33 frames.
  const size_t half =
      static_cast<size_t>(saturate_cast<uint64_t>(static_cast<double>(ctx.rate) * 0.18) / hop / 2);
  std::vector<float> smooth(len);
  for (size_t i = 0; i < len; ++i) {
    const size_t lo = i >= half ? i - half : 0;
    const size_t hi = std::min(i + half + 1, len);
    double s = 0.0;
    // The average uses the whole run, trimmed frames included, and the window shrinks at the ends.
    // A NaN pitch makes every average that covers it NaN.
    for (size_t k = lo; k < hi; ++k) s += pitches[k];
    smooth[i] = static_cast<float>(s / static_cast<double>(hi - lo));
  }

  bool seen = false;
  float highest = 0.0f;
  float lowest = 0.0f;
  // Drift looks only at the trimmed middle, so slides into and out of the note weigh less. If
  // every average is NaN, both extremes stay 0 and so does the drift.
  for (size_t i = trim; i < trim + kept; ++i) {
    const float v = smooth[i];
    if (std::isnan(v)) continue;
    if (!seen) {
      highest = lowest = v;
      seen = true;
    } else {
      highest = std::max(highest, v);
      lowest = std::min(lowest, v);
    }
  }

  double wobble = 0.0;
  for (size_t i = 0; i < len; ++i) {
    const double d = static_cast<double>(pitches[i]) - static_cast<double>(smooth[i]);
    wobble += d * d;
  }

  SungNote note;
  note.first_frame = first;
  note.end_frame = first + len;
  note.start = first * hop;
  note.end = (first + len) * hop;
  note.note = round_saturate<int32_t>(median);
  note.pitch = median;
  // Signed distance from the rounded note: a median of 69.3 gives note 69 and about 30 cents.
  note.cents = (median - static_cast<float>(note.note)) * 100.0f;
  note.drift_cents = std::max(0.0f, (highest - lowest) * 100.0f);
  note.wobble_cents = static_cast<float>(std::sqrt(wobble / static_cast<double>(len)));
  // Pitches are in semitones, so the RMS is scaled by 100 to give cents.
  note.wobble_cents *= 100.0f;
  out.push_back(note);
}

}  // namespace vq
