// Halftime / stutter: window grid, pitch, pattern, slices, reverse, the transport and the ring limit.
#include "engine/dsp/rhythm/halftime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<Device> halftime_with(const ParamMap& m, float rate = 48000.0f) {
  auto d = make_halftime_device();
  if (rate != 48000.0f) d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

TEST(Halftime, WindowLengthFollowsTempoAndIsCutToTheRing) {
  auto d = halftime_with(builtin_default_params("halftime"));
  ProcessContext tr = test::transport(true, 120.0, 0);
  Stereo s(480);
  test::run(*d, s, {.block = 480, .transport = &tr});
  EXPECT_FLOAT_EQ(d->tap()->slot(4), 2.0f);  // 96000 samples
  EXPECT_EQ(d->tap()->slot(5), 0.0f);

  auto longer = halftime_with(test::params_with("halftime", {{"length_beats", 8.0}}));
  ProcessContext slow = test::transport(true, 60.0, 0);
  test::run(*longer, s, {.block = 480, .transport = &slow});
  EXPECT_NEAR(longer->tap()->slot(4), 0.45 * 524287.0 / 48000.0, 1e-5);
  EXPECT_EQ(longer->tap()->slot(5), 1.0f);

  // At 96000 Hz the ring doubles: the limit stays near 4.9 s, and 4 s fits.
  auto fast_rate = halftime_with(test::params_with("halftime", {{"length_beats", 8.0}}), 96000.0f);
  ProcessContext slow96 = test::transport(true, 60.0, 0);
  test::run(*fast_rate, s, {.block = 480, .transport = &slow96});
  EXPECT_NEAR(fast_rate->tap()->slot(4), 0.45 * 1048575.0 / 96000.0, 1e-5);
  EXPECT_EQ(fast_rate->tap()->slot(5), 1.0f);
  ProcessContext at120 = test::transport(true, 120.0, 0);
  auto fits = halftime_with(test::params_with("halftime", {{"length_beats", 8.0}}), 96000.0f);
  test::run(*fits, s, {.block = 480, .transport = &at120});
  EXPECT_FLOAT_EQ(fits->tap()->slot(4), 4.0f);
  EXPECT_EQ(fits->tap()->slot(5), 0.0f);
}

TEST(Halftime, HalvesThePitchAndNeverPlaysAWindowsSecondHalf) {
  for (const float rate : {44100.0f, 48000.0f}) {
    auto d = halftime_with(builtin_default_params("halftime"), rate);
    const auto window = static_cast<size_t>(rate * 2.0);  // 4 beats at 120 BPM
    Stereo s(window * 2);
    for (size_t i = 0; i < s.size(); ++i) {
      // 1 kHz in the first half of every window, 3 kHz in the second half.
      const double f = (i % window) < window / 2 ? 1000.0 : 3000.0;
      s.l[i] = s.r[i] =
          0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate));
    }
    ProcessContext tr = test::transport(true, 120.0, 0);
    test::run(*d, s, {.block = 301, .transport = &tr});
    for (size_t w = 0; w < 2; ++w) {
      const std::span<const float> body(s.l.data() + w * window + 2000, window - 4000);
      EXPECT_NEAR(test::zero_cross_hz(body, rate), 500.0, 0.5) << rate << " window " << w;
    }
  }
}

TEST(Halftime, TouchesOnlyTheWindowsItsPatternSelects) {
  const size_t window = 24000;  // one beat at 120 BPM
  struct Case {
    double pattern, active, mix;
    uint32_t wet_windows;  // bit w: window w is processed
  };
  for (const Case c : {Case{2, 1, 1, 0x202}, Case{136, 1, 1, 0x88}, Case{0, 1, 1, 0}, Case{255, 0, 1, 0},
                       Case{255, 1, 0, 0}}) {
    auto d = halftime_with(test::params_with(
        "halftime", {{"length_beats", 1.0}, {"pattern", c.pattern}, {"active", c.active}, {"mix", c.mix}}));
    const Stereo in = test::stereo_noise({.frames = window * 10, .amp = 0.5f});
    Stereo s = in;
    ProcessContext tr = test::transport(true, 120.0, 0);
    test::run(*d, s, {.block = 256, .transport = &tr});
    for (size_t w = 0; w < 10; ++w) {
      const bool wet = ((c.wet_windows >> w) & 1u) != 0;
      const bool after_wet = w > 0 && ((c.wet_windows >> (w - 1)) & 1u) != 0;
      // The wet level starts at 1 and fades with 5 ms, so the first window and the one after a wet one
      // are compared after 100 ms.
      const size_t from = w * window + ((w == 0 || after_wet) ? 4800 : 0);
      size_t same = 0;
      for (size_t i = from; i < (w + 1) * window; ++i)
        same += (s.l[i] == in.l[i] && s.r[i] == in.r[i]) ? 1 : 0;
      if (wet) {
        EXPECT_LT(same, (window - (from - w * window)) / 10) << c.pattern << " window " << w;
      } else {
        EXPECT_EQ(same, (w + 1) * window - from) << c.pattern << " window " << w;
      }
    }
    EXPECT_EQ(d->tap()->slot(2), 1.0f);  // the last block lies in window 9: step 1
  }
}

TEST(Halftime, StutterRepeatsTheFirstSlice) {
  auto d = halftime_with(test::params_with("halftime", {{"mode", 1.0}}));  // slices of 6000 samples
  const Stereo in = test::stereo_noise({.frames = 48000, .amp = 0.5f});
  Stereo s = in;
  ProcessContext tr = test::transport(true, 120.0, 0);
  test::run(*d, s, {.block = 129, .transport = &tr});
  const size_t slice = 6000, fade = 192;  // 4 ms crossfade at 48000 Hz
  for (size_t k = 1; k < 8; ++k) {
    for (size_t t = k * slice + fade; t < (k + 1) * slice; ++t) ASSERT_EQ(s.l[t], in.l[t - k * slice]) << t;
  }
  // A slice as long as the window plays the input unchanged (away from the window edges).
  auto whole = halftime_with(
      test::params_with("halftime", {{"mode", 1.0}, {"length_beats", 0.25}, {"slice_beats", 2.0}}));
  Stereo w = in;
  ProcessContext tr2 = test::transport(true, 120.0, 0);
  test::run(*whole, w, {.block = 64, .transport = &tr2});
  for (size_t t = 0; t < w.size(); ++t) {
    if (t % 6000 < fade + 1) continue;
    ASSERT_EQ(w.l[t], in.l[t]) << t;
  }
}

// A window longer than the ring holds (8 beats below about 98 BPM at 48 kHz) still plays slices of their
// note value. They were shortened with the window, 1843 samples for 2000 at 90 BPM: 34 slices in the time
// of 32, the last off the beat grid.
TEST(Halftime, SlicesKeepTheirNoteValueInAWindowCutToTheRing) {
  struct Case {
    float rate;
    double tempo, length_beats, slice_beats;
  };
  for (const Case c : {Case{48000, 90, 8, 0.0625}, Case{48000, 60, 8, 0.5}, Case{44100, 60, 8, 0.25},
                       Case{96000, 60, 6, 1.0}}) {
    auto d = halftime_with(test::params_with("halftime", {{"mode", 1.0},
                                                          {"length_beats", c.length_beats},
                                                          {"slice_beats", c.slice_beats},
                                                          {"smooth_ms", 1.0}}),
                           c.rate);
    const auto window = static_cast<size_t>(c.rate * c.length_beats * 60.0 / c.tempo);
    const auto slice = static_cast<size_t>(c.rate * c.slice_beats * 60.0 / c.tempo);
    const Stereo in = test::stereo_noise({.frames = 2 * window + 512, .amp = 0.5f});
    Stereo s = in;
    ProcessContext tr = test::transport(true, c.tempo, 0);
    test::run(*d, s, {.block = 512, .transport = &tr});
    EXPECT_EQ(d->tap()->slot(5), 1.0f) << c.rate << " Hz " << c.tempo;  // the window was cut
    // Window 1 replays its first slice, slice after slice, away from each slice's crossfade.
    const size_t fade = std::max<size_t>(static_cast<size_t>(c.rate / 1000.0f), 8) + 1;
    size_t wrong = 0;
    for (size_t t = window; t < 2 * window; ++t) {
      const size_t within = (t - window) % slice;
      if (within < fade) continue;
      if (std::fabs(s.l[t] - in.l[window + within]) > 1e-4f) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c.rate << " Hz " << c.tempo << " BPM, slice " << c.slice_beats;
  }
}

TEST(Halftime, ReversePlaysThePreviousSliceBackwards) {
  auto d = halftime_with(test::params_with("halftime", {{"mode", 2.0}}));
  const Stereo in = test::stereo_noise({.frames = 24000, .amp = 0.5f});
  Stereo s = in;
  ProcessContext tr = test::transport(true, 120.0, 0);
  test::run(*d, s, {.block = 500, .transport = &tr});
  const size_t slice = 6000, fade = 192;
  // Slice 0 of the first window after a reset holds the first recorded sample.
  for (size_t t = 0; t < slice; ++t) ASSERT_EQ(s.l[t], in.l[0]) << t;
  for (size_t k = 1; k < 4; ++k) {
    for (size_t t = k * slice + fade; t < (k + 1) * slice; ++t)
      ASSERT_EQ(s.l[t], in.l[2 * k * slice - 1 - t]) << t;
  }
}

TEST(Halftime, TapeStopSlowsToAHalt) {
  auto d = halftime_with(test::params_with("halftime", {{"mode", 3.0}, {"length_beats", 1.0}}));
  Stereo s = test::stereo_sine({.rate = 48000.0, .hz = 1000.0, .amp = 0.5f, .frames = 24000});
  ProcessContext tr = test::transport(true, 120.0, 0);
  test::run(*d, s, {.block = 256, .transport = &tr});
  // Speed (1 - t / I)^1.5: near full speed at the start, about a third at half way, silent at the end.
  EXPECT_NEAR(test::zero_cross_hz({s.l.data(), 1200}, 48000.0), 1000.0 * std::pow(1.0 - 600.0 / 24000.0, 1.5),
              30.0);
  EXPECT_NEAR(test::zero_cross_hz({s.l.data() + 11400, 1200}, 48000.0), 1000.0 * std::pow(0.5, 1.5), 30.0);
  EXPECT_LT(test::rms({s.l.data() + 23800, 200}), 0.01);
  EXPECT_NEAR(d->tap()->slot(1), 0.4, 1e-3);  // advanced 0.4 of the window by its end
}

// A tape stop in a window longer than the ring holds slows over the whole window. It slowed over the part
// the ring holds and then stayed silent to the window's end: 3.08 s of every 8 s at 60 BPM.
TEST(Halftime, ATapeStopInAWindowCutToTheRingLandsOnTheWindowsEnd) {
  struct Case {
    float rate;
    double tempo;
  };
  for (const Case c : {Case{48000, 60}, Case{44100, 60}, Case{96000, 60}, Case{48000, 90}}) {
    auto d = halftime_with(test::params_with("halftime", {{"mode", 3.0}, {"length_beats", 8.0}}), c.rate);
    const auto window = static_cast<size_t>(c.rate * 8.0 * 60.0 / c.tempo);
    Stereo s = test::stereo_sine({.rate = c.rate, .hz = 1000.0, .amp = 0.5f, .frames = 2 * window});
    ProcessContext tr = test::transport(true, c.tempo, 0);
    test::run(*d, s, {.block = 512, .transport = &tr});
    EXPECT_EQ(d->tap()->slot(5), 1.0f) << c.rate << " Hz " << c.tempo;
    const auto at = [&](double share) {
      return window + static_cast<size_t>(share * static_cast<double>(window));
    };
    const std::span<const float> out(s.l);
    // Half way the speed is (1 / 2)^1.5; at 85 % still 0.15^0.75 of the level, 0.085 RMS; silent at the end.
    EXPECT_NEAR(test::zero_cross_hz(out, at(0.5) - 600, at(0.5) + 600, c.rate), 1000.0 * std::pow(0.5, 1.5),
                30.0)
        << c.rate << " Hz " << c.tempo;
    EXPECT_GT(test::rms(out, at(0.84), at(0.86)), 0.05) << c.rate << " Hz " << c.tempo;
    EXPECT_LT(test::rms(out, 2 * window - 200, 2 * window), 0.01) << c.rate << " Hz " << c.tempo;
  }
}

// Halftime and stutter in a window far longer than the ring holds stay at their own speed and within the
// ring. They lagged ever further behind until the read stood at the ring's oldest sample and the input
// came out unchanged, 10.9 s late: 8.8 % of a halftime window of 8 beats at 20 BPM, 28.5 % of a stutter
// one at 30 BPM.
TEST(Halftime, AWindowFarLongerThanTheRingKeepsItsSpeedAndItsSlices) {
  struct Case {
    int mode;
    double tempo, slice_beats;
  };
  const double reach = 0.9 * 524287.0;  // as far back as reverse reads
  for (const Case c : {Case{0, 20, 0.25}, Case{0, 12, 0.25}, Case{1, 30, 0.25}, Case{1, 20, 2.0}}) {
    const std::string name = "mode " + std::to_string(c.mode) + " at " + std::to_string(c.tempo) + " BPM";
    auto d = halftime_with(test::params_with(
        "halftime",
        {{"mode", c.mode}, {"length_beats", 8.0}, {"slice_beats", c.slice_beats}, {"smooth_ms", 1.0}}));
    const auto window = static_cast<size_t>(48000.0 * 8.0 * 60.0 / c.tempo);
    const double slice = std::min(0.45 * 524287.0, c.slice_beats / 8.0 * static_cast<double>(window));
    // A ramp: each output sample tells the recording position it was read from.
    constexpr double kStep = 1e-7;
    Stereo s(2 * window);
    for (size_t i = 0; i < s.size(); ++i)
      s.l[i] = s.r[i] = static_cast<float>(static_cast<double>(i) * kStep);
    ProcessContext tr = test::transport(true, c.tempo, 0);
    test::run(*d, s, {.block = 512, .transport = &tr});
    ASSERT_EQ(d->tap()->slot(5), 1.0f) << name;
    const double speed = c.mode == 0 ? 0.5 : 1.0;
    size_t far = 0, off_speed = 0, off_slice = 0;
    constexpr size_t kSpan = 32;  // the speed over a few samples, as float ramps round to a tenth of one
    for (size_t t = window + kSpan; t < 2 * window; ++t) {
      const double read = static_cast<double>(s.l[t]) / kStep;
      const double lag = static_cast<double>(t) - read;
      if (lag > reach + 2.0) ++far;
      // Away from the crossfade at each slice's start.
      if (c.mode == 1 && std::fmod(static_cast<double>(t - window), slice) < 100.0) continue;
      const double moved = read - static_cast<double>(s.l[t - kSpan]) / kStep;
      if (std::fabs(moved / static_cast<double>(kSpan) - speed) > 0.05) ++off_speed;
      // Stutter reads a slice of the recording from its start, in step with the slice grid.
      if (c.mode == 1) {
        const double slices = lag / slice;
        if (std::fabs(slices - std::round(slices)) * slice > 1.0) ++off_slice;
      }
    }
    EXPECT_EQ(far, 0u) << name;
    EXPECT_LT(off_speed, window / 1000) << name;
    EXPECT_EQ(off_slice, 0u) << name;
  }
}

TEST(Halftime, FollowsTheTransportAndItsJumps) {
  auto d = halftime_with(test::params_with("halftime", {{"length_beats", 1.0}}));
  // Stopped: its own clock cycles at the host's tempo.
  Stereo s(6000);
  ProcessContext stopped = test::transport(false, 120.0, 0);
  for (int b = 0; b < 14; ++b)
    test::run(*d, s, {.block = 512, .transport = &stopped});  // 84000 samples: 3.5 windows
  EXPECT_EQ(d->tap()->slot(2), 3.0f);
  EXPECT_NEAR(d->tap()->slot(0), 0.5, 1e-3);
  // Playing from a position: the grid comes from the song position.
  ProcessContext playing = test::transport(true, 120.0, 24000 * 13 + 6000);
  test::run(*d, s, {.block = 512, .transport = &playing});
  EXPECT_EQ(d->tap()->slot(2), 5.0f);  // window 13
  EXPECT_NEAR(d->tap()->slot(0), 0.5, 1e-3);
  // A jump back restarts the grid where the host now is.
  playing.position = 100;
  Stereo t(1000);
  test::run(*d, t, {.block = 1000, .transport = &playing});
  EXPECT_EQ(d->tap()->slot(2), 0.0f);
  EXPECT_NEAR(d->tap()->slot(0), 1100.0 / 24000.0, 1e-4);
}

// Play pressed after stopped blocks of any size restarts the grid at the song's beat: after blocks of one
// or two frames the stopped position looked like a continued one, and where the free clock stood in the
// same window as the song that window played on from the free clock's start.
TEST(Halftime, APlayStartRestartsTheGridWhateverTheStoppedBlocks) {
  const ParamMap m = test::params_with("halftime", {{"length_beats", 1.0}});
  const uint64_t at = 12000;  // half a window into the song; the free clock stands a quarter into its first
  const Stereo in = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.5, .frames = 6144 + 48000});
  const auto render = [&](size_t stopped_block) {
    auto d = halftime_with(m);
    Stereo s = in;
    ProcessContext stopped = test::transport(false, 120.0, at);
    for (size_t i = 0; i < 6144; i += stopped_block)
      d->process(std::span<float>(s.l).subspan(i, stopped_block),
                 std::span<float>(s.r).subspan(i, stopped_block), stopped);
    for (size_t k = 0; k < 48000 / 512; ++k) {
      ProcessContext playing = test::transport(true, 120.0, at + k * 512);
      d->process(std::span<float>(s.l).subspan(6144 + k * 512, 512),
                 std::span<float>(s.r).subspan(6144 + k * 512, 512), playing);
    }
    return s;
  };
  const Stereo whole = render(512);
  for (const size_t block : {1, 2}) {
    const Stereo small = render(block);
    float worst = 0.0f;
    for (size_t i = 6144; i < whole.l.size(); ++i)
      worst = std::max(worst, std::fabs(small.l[i] - whole.l[i]));
    EXPECT_LT(worst, 1e-5f) << block;
  }
}

// A host that rounds its song position to a sample or so either way plays as one that counts exactly:
// each such block restarted the window.
TEST(Halftime, ASampleOfRoundingInTheSongPositionIsNoJump) {
  const ParamMap m = test::params_with("halftime", {{"length_beats", 1.0}});
  auto exact = halftime_with(m), rounding = halftime_with(m);
  const Stereo in = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.5, .frames = 512 * 200});
  Stereo a = in, b = in;
  const int64_t wobble[] = {0, 1, 0, -1, 1, -1};  // never more than two apart from one block to the next
  for (size_t k = 0; k < 200; ++k) {
    const uint64_t at = 4800 + k * 512;
    ProcessContext e = test::transport(true, 120.0, at);
    ProcessContext r =
        test::transport(true, 120.0, static_cast<uint64_t>(static_cast<int64_t>(at) + wobble[k % 6]));
    exact->process(std::span<float>(a.l).subspan(k * 512, 512), std::span<float>(a.r).subspan(k * 512, 512),
                   e);
    rounding->process(std::span<float>(b.l).subspan(k * 512, 512),
                      std::span<float>(b.r).subspan(k * 512, 512), r);
  }
  for (size_t i = 0; i < a.l.size(); ++i) ASSERT_EQ(a.l[i], b.l[i]) << i;
}

// Far into a song the windows stay on its beats: the sum of a beat step per sample, kept from block to
// block, drifted from the host's exact position (a third of a millibeat in 30 s at 192 kHz 100 hours in),
// and a step per block still 7 samples an hour.
TEST(Halftime, FarIntoASongTheWindowsStayOnItsBeats) {
  auto d = halftime_with(test::params_with("halftime", {{"length_beats", 1.0}}));
  constexpr double kRate = 192000.0;
  d->set_sample_rate(static_cast<float>(kRate), 512);
  const uint64_t start = uint64_t{100} * 3600 * 192000;
  Stereo s(512);
  uint64_t at = start;
  for (int k = 0; k < 112500; ++k, at += 512) {  // five minutes
    ProcessContext playing = test::transport(true, 120.0, at);
    playing.sample_rate = kRate;
    d->process(s.l, s.r, playing);
  }
  // The phase of the block's last frame, from the position the host gives.
  const double beats = static_cast<double>(at - 1) / kRate * 2.0;
  EXPECT_NEAR(d->tap()->slot(0), beats - std::floor(beats), 2e-6);
}

// A crossfade that starts while another runs (a host's loop wrapping a few milliseconds after a window
// starts, or slices shorter than the fade) lets the running one fade on: it was cut off, a step of up to
// 0.76 on a sine whose own steps stay under 0.015.
TEST(Halftime, ACrossfadeOverARunningOneDoesNotClick) {
  struct Case {
    int mode;
    double from;         // beat where the host jumps back to beat 4 plus the same fraction
    double slice_beats;  // and the slice length
    double tempo;
  } cases[] = {
      {0, 16.002, 0.25, 120.0},  {1, 16.001, 0.25, 120.0}, {1, 16.004, 0.25, 120.0},
      {2, 16.002, 0.25, 120.0},  {3, 16.003, 0.25, 120.0}, {1, 13.37, 0.0625, 280.0},
      {2, 14.51, 0.0625, 300.0},
  };
  for (const Case& c : cases) {
    auto d = halftime_with(test::params_with(
        "halftime", {{"mode", c.mode}, {"slice_beats", c.slice_beats}, {"smooth_ms", 20.0}}));
    const double per_beat = 60.0 / c.tempo * 48000.0;
    const auto jump_at = static_cast<uint64_t>(std::llround(c.from * per_beat));
    const uint64_t back_to =
        static_cast<uint64_t>(std::llround(4.0 * per_beat)) + jump_at % static_cast<uint64_t>(per_beat);
    ProcessContext ctx = test::transport(true, c.tempo, 0);
    std::vector<float> out;
    uint64_t frame = 0;
    size_t jumped = 0;
    while (out.size() < jump_at + 48000) {
      size_t n = 256;
      if (jumped == 0 && ctx.position < jump_at && ctx.position + n > jump_at) n = jump_at - ctx.position;
      if (jumped == 0 && ctx.position == jump_at) {
        ctx.position = back_to;
        jumped = out.size();
      }
      std::vector<float> l(n), r(n);
      for (size_t i = 0; i < n; ++i)
        l[i] = r[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 *
                                                         static_cast<double>(frame + i) / 48000.0));
      d->process(l, r, ctx);
      out.insert(out.end(), l.begin(), l.end());
      frame += n;
      ctx.position += n;
    }
    ASSERT_GT(jumped, 0u);
    double worst = 0.0;
    for (size_t i = 1; i < out.size(); ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(out[i] - out[i - 1])));
    EXPECT_LT(worst, 0.04) << "mode " << c.mode << " from beat " << c.from;
  }
}

// A mode or slice length changed mid-window moves the played position: the old stream fades out as at
// any jump. It was cut at once, a step of up to 0.72 on a sine whose own steps stay under 0.015.
TEST(Halftime, AModeOrSliceChangeWhilePlayingDoesNotClick) {
  struct Case {
    int mode_from, mode_to;
    double slice_from, slice_to;
  } cases[] = {
      {0, 1, 0.25, 0.25}, {0, 2, 0.25, 0.25},  {0, 3, 0.25, 0.25}, {3, 2, 0.25, 0.25},
      {1, 2, 0.25, 0.25}, {1, 1, 0.25, 0.375}, {2, 2, 0.5, 0.375},
  };
  for (const Case& c : cases) {
    const auto params = [&](int mode, double slice) {
      return test::params_with("halftime", {{"mode", mode}, {"slice_beats", slice}, {"smooth_ms", 20.0}});
    };
    auto d = halftime_with(params(c.mode_from, c.slice_from));
    ProcessContext ctx = test::transport(true, 120.0, 0);
    const uint64_t change_at = 2 * 96000 + 30011;  // a window's middle, inside a slice
    std::vector<float> out;
    while (out.size() < change_at + 48000) {
      size_t n = 256;
      if (ctx.position < change_at && ctx.position + n > change_at) n = change_at - ctx.position;
      if (ctx.position == change_at) d->set_params(params(c.mode_to, c.slice_to));
      std::vector<float> l(n), r(n);
      for (size_t i = 0; i < n; ++i)
        l[i] = r[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 *
                                                         static_cast<double>(ctx.position + i) / 48000.0));
      d->process(l, r, ctx);
      out.insert(out.end(), l.begin(), l.end());
      ctx.position += n;
    }
    double worst = 0.0;
    for (size_t i = change_at - 4800; i < out.size(); ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(out[i] - out[i - 1])));
    EXPECT_LT(worst, 0.04) << "mode " << c.mode_from << " to " << c.mode_to << ", slice " << c.slice_from
                           << " to " << c.slice_to;
  }
}

}  // namespace
}  // namespace vq
