// Click: a metronome that follows the transport's tempo and meter (or a tempo map), accenting the first
// beat of each bar, with optional subdivisions and four synthesised sounds. Adds to the buffers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// A click on the grid: its sample position and kind (0 bar start, 1 beat, 2 subdivision step).
struct ClickPoint {
  uint64_t position = 0;
  uint8_t kind = 0;
};

// The first click at or after sample position p, from the context's tempo map when it carries one,
// else from its tempo and time signature; none when the grid gives no position at or after p.
// Any thread; no allocation.
std::optional<ClickPoint> click_next(const ProcessContext& ctx, double rate, uint32_t subdivision,
                                     uint64_t p);

// Tap: no meters or rings; slot 0 the kind of the last click started, slot 1 its amplitude (linear).
struct Click final : public BoundDevice<MeteredDevice> {
  struct Voice {
    uint32_t remaining = 0;  // samples
    uint32_t elapsed = 0;
    uint32_t length = 0;
    float amplitude = 0.0f;  // linear
    float frequency = 0.0f;  // Hz
    uint32_t seed = 0;
    uint8_t sound = 0;
  };

  std::array<Voice, 2> voices{};
  uint32_t next_voice = 0;
  float sample_rate = 48000.0f;  // at least 1
  float accent_db = 6.0f;        // 0..12
  uint32_t subdivision = 1;      // 1..4
  float level = 0.5011872f;      // linear, -6 dB
  uint8_t sound = 0;             // 0 Beep, 1 Wood, 2 Tick, 3 Bell
  bool accent = true;

  // Main thread; allocates the Tap. Prefer click_new().
  Click();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Audio thread; no allocation. Adds the clicks to both buffers.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation. Silences both voices.
  void reset() override;

 private:
  // Nothing glides; a change applies to the next click.
  void apply_params() override;
  void start(uint8_t kind);
};

// The click device in its initial state at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> click_new();
std::unique_ptr<Device> make_click_device();

}  // namespace vq
