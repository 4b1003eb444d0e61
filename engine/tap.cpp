// Tap construction, meter decimation and the reader side of the rings.
#include "engine/tap.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/common/lanes.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

uint32_t ring_length_for(uint64_t capacity) {
  // The largest power of two a uint32_t length can hold; no caller comes near it.
  constexpr uint64_t kMax = uint64_t{1} << 31;
  uint64_t len = 2;
  while (len < capacity && len < kMax) len <<= 1;
  return static_cast<uint32_t>(len);
}

// The held value taken over a run as the plain chain `held = v > held ? v : held` (or `<`) takes it, in
// eight independent chains folded at the end: a NaN never replaces the held value and the largest (or
// smallest) value wins in any order, so only the sign of an extreme zero could differ.
template <bool TakeMax>
float extreme_of(const float* v, size_t run, float held) {
  auto pick = [](auto x, auto h) { return TakeMax ? (x > h ? x : h) : (x < h ? x : h); };
  size_t j = 0;
  if (run >= 16) {
    lanes::F4 a = lanes::splat(held), b = a;
    for (; j + 8 <= run; j += 8) {
      a = pick(lanes::load(v + j), a);
      b = pick(lanes::load(v + j + 4), b);
    }
    for (int k = 0; k < 4; ++k) held = pick(b[k], pick(a[k], held));
  }
  for (; j < run; ++j) held = pick(v[j], held);
  return held;
}

}  // namespace

TapRing::TapRing(uint32_t length) : len(ring_length_for(length)) {
  samples = std::make_unique<std::atomic<float>[]>(len);
  for (uint32_t i = 0; i < len; ++i) samples[i].store(0.0f, std::memory_order_relaxed);
}

uint64_t TapRing::read_newest(std::span<float> out) const {
  const uint64_t p = pos.load(std::memory_order_acquire);
  const uint64_t n = out.size();
  // Only the newest min(p, len) values still exist; everything before them reads as zero.
  const uint64_t available = std::min<uint64_t>(p, len);
  const uint64_t zeros = n > available ? n - available : 0;
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(zeros), 0.0f);
  const uint64_t mask = len - 1;
  for (uint64_t k = zeros; k < n; ++k) {
    const uint64_t index = p - n + k;  // never wraps: k >= n - available means index >= p - available
    out[k] = samples[index & mask].load(std::memory_order_relaxed);
  }
  return p;
}

Tap::Tap(std::vector<uint32_t> ring_lengths) {
  rings_.reserve(ring_lengths.size());
  for (uint32_t len : ring_lengths) rings_.push_back(std::make_unique<TapRing>(len));
  for (auto& s : slots_) s.store(0.0f, std::memory_order_relaxed);
}

std::pair<std::vector<Meter>, std::shared_ptr<Tap>> Tap::with_meters(uint32_t meters, uint32_t audio_rings) {
  std::vector<uint32_t> lengths(meters, kMeterPoints);
  lengths.insert(lengths.end(), audio_rings, kAudioRing);
  return {std::vector<Meter>(meters), std::make_shared<Tap>(std::move(lengths))};
}

std::shared_ptr<Tap> Tap::make(uint32_t rings, uint32_t capacity) {
  return std::make_shared<Tap>(std::vector<uint32_t>(rings, ring_length_for(capacity)));
}

void meter_push_block(Meter& meter, TapRing& ring, std::span<const float> values) {
  // As meter_push value by value, a whole window at a time.
  const bool last_value = meter.reset == -std::numeric_limits<float>::infinity();
  float held = meter.held;
  uint32_t count = meter.count;
  const size_t n = values.size();
  for (size_t i = 0; i < n;) {
    const size_t left = meter.decimation > count ? meter.decimation - count : 1;  // values up to the push
    const size_t run = std::min(left, n - i);
    const float* v = values.data() + i;
    if (last_value) {
      held = v[run - 1];
    } else if (meter.take_max) {
      held = extreme_of<true>(v, run, held);
    } else {
      held = extreme_of<false>(v, run, held);
    }
    i += run;
    count += static_cast<uint32_t>(run);
    if (count >= meter.decimation) {
      tap_ring_push(ring, held);
      if (!last_value) held = meter.reset;
      count = 0;
    }
  }
  meter.held = held;
  meter.count = count;
}

uint32_t meter_decimation(float sample_rate) {
  return std::max<uint32_t>(1, round_saturate<uint32_t>(static_cast<double>(sample_rate) / 120.0));
}

uint32_t meters_set_rate(std::span<Meter> meters, Tap& tap, float sample_rate) {
  const uint32_t d = meter_decimation(sample_rate);
  for (Meter& m : meters) m.decimation = d;
  tap.set_sample_rate(sample_rate);
  tap.set_meter_rate(static_cast<float>(static_cast<double>(sample_rate) / d));
  return d;
}

}  // namespace vq
