// The halftime / stutter / reverse / tape-stop effect on a recording ring.
#include "engine/dsp/rhythm/halftime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 7> kRows = {
    "mode", "length_beats", "slice_beats", "active", "pattern", "mix", "smooth_ms",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

HalftimeStutter::HalftimeStutter() : BoundDevice(2, 0) {
  bound = ParamBinding("halftime", kRows, ParamPolicy::AsGiven);
}

void HalftimeStutter::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  if (!(rate > 0.0f)) return;
  sample_rate_ = rate;
  const auto wanted = static_cast<uint64_t>(std::floor(6.0 * static_cast<double>(rate)));
  uint64_t r = 16;
  while (r < wanted) r <<= 1;
  ring_l_.assign(r, 0.0f);
  ring_r_.assign(r, 0.0f);
  mask_ = r - 1;
  prepare_meters(rate);
  c5_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(0.005 * static_cast<double>(rate), 1.0)));
  reset();
}

void HalftimeStutter::apply_params() {
  const ParamBinding& p = bound;
  mode_ = static_cast<uint8_t>(std::clamp<int64_t>(round_saturate<int64_t>(p[row("mode")]), 0, 3));
  // Comparisons first so that NaN lands on the lower bound.
  const auto hold = [](double v, double lo, double hi) { return v > lo ? (v < hi ? v : hi) : lo; };
  length_beats_ = hold(p[row("length_beats")], 0.25, 8.0);
  slice_beats_ = hold(p[row("slice_beats")], 0.0625, 2.0);
  active_ = p[row("active")] > 0.5;
  pattern_ = static_cast<uint32_t>(std::clamp<int64_t>(round_saturate<int64_t>(p[row("pattern")]), 0, 255));
  mix_ = static_cast<float>(hold(p[row("mix")], 0.0, 1.0));
  smooth_ms_ = static_cast<float>(hold(p[row("smooth_ms")], 1.0, 20.0));
}

void HalftimeStutter::reset() {
  std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
  std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
  write_ = earliest_ = 2 * (mask_ + 1);
  window_ = kNoWindow;
  has_window_ = false;
  fade_.count = 0;
  under_count_ = 0;
  expected_position_ = -1;
  was_playing_ = false;
  free_beats_ = 0.0;
  wet_set_ = false;
}

void HalftimeStutter::start_crossfade(const Play& src, uint32_t length) {
  if (fade_.count == 0) {
    under_count_ = 0;
  } else {
    under_count_ = std::min(under_count_ + 1, under_.size());
    for (size_t j = under_count_ - 1; j > 0; --j) under_[j] = under_[j - 1];
    under_[0] = fade_;
  }
  fade_ = {src.position + src.increment, src.increment, src.gain, length, length};
}

HalftimeStutter::Play HalftimeStutter::play_at(const Shape& shape, double v, double grid, double len,
                                               double t) {
  // A slice is its note value at the tempo, whatever part of the window the ring holds; reverse reads
  // two slices back, so no slice outgrows what the ring holds.
  const double s = std::min(len, std::max(shape.slice_beats / shape.length_beats * grid, 16.0));
  // Halftime and stutter fall ever further behind the recording as the window goes on. Where they would
  // fall more than two of `len` behind (as far back as reverse and the tape stop read), the window plays
  // as a run of shorter ones: halftime over a halving of it, stutter over a power of two of slices.
  const double reach = 2.0 * len;
  switch (shape.mode) {
    case 1: {
      const int64_t k = saturate_cast<int64_t>(std::floor(t / s));
      if (grid <= reach) return {v + t - static_cast<double>(k) * s, 1.0, 1.0f, k};
      double group = 1.0;  // slices that replay one
      while (2.0 * group * s <= reach) group *= 2.0;
      const double first = std::floor(static_cast<double>(k) / group) * group;
      return {v + t - (static_cast<double>(k) - first) * s, 1.0, 1.0f, k};
    }
    case 2: {
      const int64_t k = saturate_cast<int64_t>(std::floor(t / s));
      return {v + 2.0 * static_cast<double>(k) * s - 1.0 - t, -1.0, 1.0f, k};
    }
    case 3: {
      // The stop slows over the window, to land on its end. By then it lags 0.6 of its stretch behind the
      // recording: it stretches at most so far that the lag is two of `len`, as far back as reverse reads.
      const double stop = std::min(grid, 2.0 * len / 0.6);
      const double r = 1.0 - std::clamp(t / stop, 0.0, 1.0);
      const double speed = std::pow(r, 1.5);
      return {v + (1.0 - std::pow(r, 2.5)) * stop / 2.5, speed,
              static_cast<float>(std::min(std::sqrt(speed), 1.0)), 0};
    }
    default: {
      if (grid <= 2.0 * reach) return {v + 0.5 * t, 0.5, 1.0f, 0};
      double part = grid;
      while (part > 2.0 * reach) part *= 0.5;
      const double j = std::floor(t / part);
      return {v + j * part + 0.5 * (t - j * part), 0.5, 1.0f, saturate_cast<int64_t>(j)};
    }
  }
}

void HalftimeStutter::read(double x, float& l, float& r) const {
  const uint64_t lo = std::max(write_ - mask_ + 4, earliest_);
  const uint64_t hi = write_;
  const double lof = static_cast<double>(std::min(lo, hi));
  const double hif = static_cast<double>(std::max(lo, hi));
  x = x > lof ? (x < hif ? x : hif) : lof;  // NaN reads the oldest allowed sample
  const double fl = std::floor(x);
  const auto i = static_cast<uint64_t>(fl);
  const auto f = static_cast<float>(x - fl);
  const auto at = [&](uint64_t pos) { return std::clamp(pos, std::min(lo, hi), std::max(lo, hi)) & mask_; };
  if (f < 1e-6f) {
    const uint64_t k = at(i);
    l = ring_l_[k];
    r = ring_r_[k];
    return;
  }
  const uint64_t k0 = at(i - 1), k1 = at(i), k2 = at(i + 1), k3 = at(i + 2);
  const auto cubic = [f](float p0, float p1, float p2, float p3) {
    return p1 + f * (0.5f * (p2 - p0)) + f * f * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           f * f * f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0));
  };
  l = cubic(ring_l_[k0], ring_l_[k1], ring_l_[k2], ring_l_[k3]);
  r = cubic(ring_r_[k0], ring_r_[k1], ring_r_[k2], ring_r_[k3]);
}

void HalftimeStutter::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const double sr = sample_rate_;
  const double tempo = ctx.tempo >= 1.0 ? ctx.tempo : 1.0;  // NaN too
  double u;
  bool carried = false;  // the block goes on from where the last one left off
  if (ctx.playing) {
    u = (static_cast<double>(ctx.beat_position()) / sr) * tempo / 60.0;
    if (expected_position_ >= 0) {
      // A play start is a new grid: a stopped host's position stands still, and after stopped blocks of a
      // frame or two it fell within the slack of a continued one.
      if (was_playing_ && !position_jumped(ctx.position, static_cast<uint64_t>(expected_position_))) {
        if (std::fabs(u - last_beats_) < 0.001) {
          u = last_beats_;
          carried = true;
        }
      } else {
        window_ = kNoWindow;
      }
    }
  } else {
    u = free_beats_;
  }
  expected_position_ = static_cast<int64_t>(std::min<uint64_t>(ctx.position + n, INT64_MAX));
  was_playing_ = ctx.playing;
  if (ring_l_.empty()) {  // never prepared: pass the audio through
    if (!ctx.playing) free_beats_ = u;
    last_beats_ = u;
    return;
  }
  const double wanted = sr * length_beats_ * 60.0 / tempo;
  const double limit = 0.45 * static_cast<double>(mask_);
  too_long_ = wanted > limit;
  const double new_len = std::min(wanted, limit);
  const double b = tempo / 60.0 / sr;
  const uint32_t xf_len = std::max<uint32_t>(saturate_cast<uint32_t>(std::floor(smooth_ms_ * 0.001 * sr)), 8);
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  const Shape shape = this->shape();
  double phase = 0.0;
  const double u0 = u;
  double play_pos = 0.0;

  for (size_t i = 0; i < n; ++i) {
    const float dry_l = bounded_or_zero(left[i]);
    const float dry_r = bounded_or_zero(right[i]);
    ring_l_[write_ & mask_] = dry_l;
    ring_r_[write_ & mask_] = dry_r;
    const double x = u / length_beats_;
    const int64_t win = saturate_cast<int64_t>(std::floor(x + 1e-9));
    phase = std::clamp(x - static_cast<double>(win), 0.0, 1.0);
    const double wc = static_cast<double>(write_);
    const auto bit = static_cast<uint32_t>(win & 7);
    if (win == window_) {
      affected_ = active_ && ((pattern_ >> bit) & 1u) != 0;
    } else {
      if (has_window_)
        start_crossfade(play_at(played_, window_start_, window_grid_, window_len_, wc - window_start_ - 1.0),
                        xf_len);
      window_ = win;
      window_grid_ = wanted;
      window_len_ = new_len;
      // Where the beat grid says the window started, but never further back than the ring holds.
      window_start_ = std::max(wc - std::min(wanted * phase, new_len), static_cast<double>(earliest_));
      slice_ = 0;
      played_ = shape;
      has_window_ = true;
      affected_ = active_ && ((pattern_ >> bit) & 1u) != 0;
    }
    const double t = wc - window_start_;
    const Play now = play_at(shape, window_start_, window_grid_, window_len_, t);
    // A new slice, or a mode or slice length changed mid-window: the old stream fades out.
    if (now.slice != slice_ || !(played_ == shape)) {
      start_crossfade(play_at(played_, window_start_, window_grid_, window_len_, t - 1.0), xf_len);
      slice_ = now.slice;
      played_ = shape;
    }
    play_pos = now.position;
    float yl, yr;
    read(now.position, yl, yr);
    yl *= now.gain;
    yr *= now.gain;
    if (fade_.count > 0) {
      const float a = fade_.angle();
      float sl, sr_;
      read(fade_.position, sl, sr_);
      const float ca = std::cos(a);
      if (under_count_ > 0) {
        // Each source fades in over the ones beneath it, whose own fades go on: summed from the oldest up.
        float bl, br;
        read(under_[under_count_ - 1].position, bl, br);
        bl *= under_[under_count_ - 1].gain;
        br *= under_[under_count_ - 1].gain;
        for (size_t j = under_count_; j-- > 0;) {
          float al = sl, ar = sr_, g = fade_.gain;
          if (j > 0) {
            read(under_[j - 1].position, al, ar);
            g = under_[j - 1].gain;
          }
          const float b = under_[j].angle();
          const float cb = std::cos(b) * g, sb = std::sin(b);
          bl = al * cb + bl * sb;
          br = ar * cb + br * sb;
        }
        const float sa = std::sin(a);
        yl = yl * ca + bl * sa;
        yr = yr * ca + br * sa;
        for (size_t j = 0; j < under_count_; ++j) {
          under_[j].position += under_[j].increment;
          if (--under_[j].count == 0) under_count_ = j;  // gone, and every older one with it
        }
      } else {
        const float sa = std::sin(a) * fade_.gain;
        yl = yl * ca + sl * sa;
        yr = yr * ca + sr_ * sa;
      }
      fade_.position += fade_.increment;
      if (--fade_.count == 0) under_count_ = 0;
    }
    const float target = affected_ ? mix_ : 0.0f;
    if (!wet_set_) {
      wet_ = target;
      wet_set_ = true;
    }
    if (std::fabs(target - wet_) < 1e-7f) {
      wet_ = target;
    } else {
      wet_ += (target - wet_) * c5_;
    }
    const float out_l = dry_l + (yl - dry_l) * wet_;
    const float out_r = dry_r + (yr - dry_r) * wet_;
    left[i] = out_l;
    right[i] = out_r;
    meter_push(meters[0], in_ring, std::max(std::fabs(dry_l), std::fabs(dry_r)));
    meter_push(meters[1], out_ring, std::max(std::fabs(out_l), std::fabs(out_r)));
    ++write_;
    u = u0 + b * static_cast<double>(i + 1);
  }

  if (n > 0) {
    tap_shared->set_slot(0, static_cast<float>(phase));
    tap_shared->set_slot(1, static_cast<float>((play_pos - window_start_) / std::max(window_grid_, 1.0)));
    tap_shared->set_slot(2, static_cast<float>(window_ & 7));
    tap_shared->set_slot(3, wet_);
    tap_shared->set_slot(4, static_cast<float>(window_len_ / sr));
    tap_shared->set_slot(5, too_long_ ? 1.0f : 0.0f);
    tap_shared->set_slot(6, static_cast<float>(window_grid_ / sr));
  }
  if (!ctx.playing) free_beats_ = u;
  // A carried run counts its frames from where it began, at one tempo: a beat step added per sample, or
  // per block, rounded one way far into a song, and the grid drifted from the song's beats (96 samples at
  // 192 kHz 100 hours in, and 7 an hour per block).
  if (carried && b == anchor_step_) {
    anchor_frames_ += n;
  } else {
    anchor_beats_ = u0;
    anchor_step_ = b;
    anchor_frames_ = n;
  }
  last_beats_ = anchor_beats_ + anchor_step_ * static_cast<double>(anchor_frames_);
}

void halftime_prepare(HalftimeStutter& device, float sample_rate) { device.set_sample_rate(sample_rate, 0); }

std::unique_ptr<Device> make_halftime_device() {
  auto device = std::make_unique<HalftimeStutter>();
  halftime_prepare(*device, 48000.0f);
  return device;
}

}  // namespace vq
