// The tempo-synced rhythm effect of kind "halftime": records its input into a ring and, window by window
// on the beat grid, plays it at half speed, as a repeated first slice, as reversed slices or slowing to a
// halt. A pattern of eight bits and a switch pick the windows; jumps are crossfaded. No latency.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak, 1 output peak; slots 0 phase in the window, 1 read position in the window,
// 2 pattern step (0..7), 3 wet level, 4 how much of the window the ring holds (s), 5 = 1 when that is less
// than the window, 6 the window's length on the beat grid (s).
class HalftimeStutter final : public BoundDevice<MeteredDevice> {
 public:
  static constexpr int64_t kNoWindow = std::numeric_limits<int64_t>::min();

  // Main thread; allocates the Tap (the rings come with set_sample_rate).
  HalftimeStutter();

  // Main thread; allocates the two recording rings of at least 6 s.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths; reads tempo, song position and playing.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;

 private:
  struct Play {
    double position;
    double increment;
    float gain;
    int64_t slice;
  };
  // What the played position depends on besides the window: a change of any of them mid-window is a jump.
  struct Shape {
    uint8_t mode = 0;
    double slice_beats = 0.25;
    double length_beats = 4.0;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const { return {mode_, slice_beats_, length_beats_}; }
  // `grid` the window's length on the beat grid, `len` how much of it the ring holds (samples).
  static Play play_at(const Shape& shape, double v, double grid, double len, double t);
  void read(double x, float& l, float& r) const;
  // A crossfade from `src` over `length` samples; one still running fades on beneath it.
  void start_crossfade(const Play& src, uint32_t length);

  std::vector<float> ring_l_, ring_r_;
  uint64_t mask_ = 0;
  uint64_t write_ = 0;
  uint64_t earliest_ = 0;
  double length_beats_ = 4.0;
  double slice_beats_ = 0.25;
  int64_t window_ = kNoWindow;
  double window_start_ = 0.0;
  double window_grid_ = 0.0;  // samples, on the beat grid
  double window_len_ = 0.0;   // samples of it the ring holds: how far back it may start, its longest slice
  int64_t slice_ = 0;
  Shape played_;  // what the last sample was played with
  double free_beats_ = 0.0;
  int64_t expected_position_ = -1;
  bool was_playing_ = false;
  double last_beats_ = 0.0;
  // Where a carried run of blocks began, its beat step per frame and its frames since.
  double anchor_beats_ = 0.0, anchor_step_ = 0.0;
  uint64_t anchor_frames_ = 0;
  float wet_ = 1.0f;
  bool wet_set_ = false;  // the first frame after a reset starts at its target: no glide from full wet
  float c5_ = 0.0f;
  float sample_rate_ = 48000.0f;
  uint32_t pattern_ = 255;
  float mix_ = 1.0f;
  float smooth_ms_ = 4.0f;
  // A crossfade's source: where it reads, its gain, and the samples of its fade still to come.
  struct Fading {
    double position = 0.0;
    double increment = 0.0;
    float gain = 0.0f;
    uint32_t count = 0;
    uint32_t length = 8;
    float angle() const {
      return static_cast<float>(count) / static_cast<float>(length) * (std::numbers::pi_v<float> / 2.0f);
    }
  };
  Fading fade_;  // the newest crossfade's source, fading out while the playback fades in
  // The sources of crossfades that a newer one caught running, newest first: each goes on fading out
  // beneath the one after it, so that a jump just after a window's start, or slices shorter than the
  // fade, cut none off at once. Past the last, the oldest (the quietest) is let go.
  std::array<Fading, 3> under_{};
  size_t under_count_ = 0;
  bool active_ = true;
  bool has_window_ = false;
  bool affected_ = false;
  bool too_long_ = false;
  uint8_t mode_ = 0;
};

// Prepares the device for a sample rate (its set_sample_rate). Main thread; allocates.
void halftime_prepare(HalftimeStutter& device, float sample_rate);

// The halftime row's device, prepared at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_halftime_device();

}  // namespace vq
