// The pitch-correction device driven through the Device interface: latency, retuning, note choice,
// mix, level and robustness.
#include "engine/dsp/vocal/tune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/tap.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::cents;
using test::run;
using test::sine;
using test::zero_cross_hz;

// Drives the pitch corrector through the Device interface and checks both its sound and the values
// on its tap. Tests build a device with prepared, feed it sines, impulses or a synthetic vowel,
// mostly in these uneven block sizes, and then measure the output by zero crossings,
// autocorrelation or peak position. Mode 0 is live with no latency, while mode 1 delays the output
// by the voice's lookahead. On the tap, slot 1 is the target note, slot 3 tells whether the
// shifter runs, slot 5 is the lookahead and slot 6 is the correction in cents.
constexpr size_t kOddBlocks[] = {97, 256, 13, 511, 1};

std::unique_ptr<Device> prepared(float rate, const ParamMap& overrides) {
  auto dev = make_tune_device();
  dev->set_sample_rate(rate, 1024);
  ParamMap p = builtin_default_params("tune");
  // With -1 here the device's own key parameter decides; a value of 0 or more, as in the project
  // key cases, takes over from it.
  p["_pkey"] = -1.0;
  p["_pscale"] = 2.0;
  // Overrides come last so that a test can replace the project key and scale set above as well.
  for (const auto& [k, v] : overrides) p[k] = v;
  dev->set_params(p);
  return dev;
}

// Feeds a mono signal to both channels; returns the left output.
std::vector<float> run_mono(Device& dev, const std::vector<float>& in, const ProcessContext& ctx = {}) {
  std::vector<float> l = in, r = in;
  run(dev, l, r, {.sizes = kOddBlocks, .context = ctx});
  return l;
}

ProcessContext with_events(const std::vector<BlockEvent>& events) {
  ProcessContext ctx;
  ctx.events = events;
  return ctx;
}

// Compares magnitudes, and the first of equal peaks wins. A silent signal gives 0, so the impulses
// in these tests sit at later positions.
size_t peak_index(const std::vector<float>& x) {
  size_t best = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  }
  return best;
}

TEST(TuneLatency, EqualsMeasuredDelayForEveryVoiceRangeAndRate) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (int voice = 0; voice < 4; ++voice) {
      for (int mode = 0; mode < 2; ++mode) {
        auto dev = prepared(rate, {{"mode", mode}, {"voice", voice}});
        const double ms = kTuneVoiceRanges[voice].lookahead_ms;
        // Lookahead in samples, rounded to nearest: the 16 ms of voice 1 are 768 samples at 48000
        // Hz and 706 at 44100 Hz. The live mode must report none.
        const uint32_t want = mode ? static_cast<uint32_t>(std::lround(ms * 0.001 * rate)) : 0u;
        EXPECT_EQ(dev->latency(), want) << rate << " voice " << voice << " mode " << mode;
        std::vector<float> in(4096, 0.0f);
        // A lone impulse has no pitch to correct, so it has to come out at full height, moved only
        // by the reported latency.
        in[100] = 0.8f;
        const std::vector<float> out = run_mono(*dev, in);
        EXPECT_EQ(peak_index(out), 100u + dev->latency()) << rate << " voice " << voice;
        EXPECT_FLOAT_EQ(out[100 + dev->latency()], 0.8f);
      }
    }
  }
}

TEST(TuneLatency, FollowsVoiceChangesAndPublishesLookahead) {
  auto dev = prepared(48000.0f, {{"mode", 1}, {"voice", 1}});
  EXPECT_EQ(dev->latency(), 768u);
  EXPECT_FLOAT_EQ(dev->tap()->slot(5), 768.0f);
  ParamMap p = builtin_default_params("tune");
  p["mode"] = 1;
  p["voice"] = 2;
  // Latency and slot 5 must be up to date as soon as the parameters are set, before any audio is
  // processed.
  dev->set_params(p);
  EXPECT_EQ(dev->latency(), 480u);
  EXPECT_FLOAT_EQ(dev->tap()->slot(5), 480.0f);
  p["mode"] = 0;
  dev->set_params(p);
  EXPECT_EQ(dev->latency(), 0u);
}

// One row of the retuning table: a steady input pitch, the parameters that differ from the
// defaults, and the pitch expected once the correction has settled. Events are note messages for
// the first block and may be empty.
struct RetuneCase {
  const char* what;
  double in_hz;
  ParamMap params;
  double want_hz;
  std::vector<BlockEvent> events;
};

TEST(TuneRetune, PullsTowardTheChosenNote) {
  const double a4 = 440.0;
  // Frequency a number of semitones away from A4: st(1) is 466.2 Hz, and st(0.15) is 15 cents
  // sharp of A4. The 452 Hz used in most rows is 46.6 cents sharp, so A4 is nearest where the
  // scale contains it. C# major lacks A, and there A#4 at 53 cents is closer than G#4 at 147.
  auto st = [&](double semis) { return a4 * std::pow(2.0, semis / 12.0); };
  const std::vector<RetuneCase> cases = {
      {"452 Hz in C major", 452.0, {}, 440.0, {}},
      {"452 Hz in C major, mix mode", 452.0, {{"mode", 1}}, 440.0, {}},
      {"in tune stays", 440.0, {}, 440.0, {}},
      {"15 cents sharp within tolerance 20", st(0.15), {{"tolerance", 20}}, st(0.15), {}},
      {"15 cents sharp without tolerance", st(0.15), {}, 440.0, {}},
      {"custom scale with A bypassed", 452.0, {{"scale", 13}, {"note_a", 2}}, 452.0, {}},
      {"above range_high", 452.0, {{"range_high", 60}}, 452.0, {}},
      {"C# major from the key parameter", 452.0, {{"key", 1}}, st(1), {}},
      {"project key C major overrides key", 452.0, {{"key", 1}, {"_pkey", 0}, {"_pscale", 0}}, 440.0, {}},
      {"project key ignored without follow",
       452.0,
       {{"key", 1}, {"_pkey", 0}, {"follow_project", 0}},
       st(1),
       {}},
      {"transpose two semitones", 440.0, {{"transpose", 2}}, st(2), {}},
      {"MIDI E held pulls G to the nearest E", st(-2), {{"midi_target", 1}}, st(-5), {{0, 0x90, 64, 100, 3}}},
  };
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (const RetuneCase& c : cases) {
      auto dev = prepared(rate, c.params);
      const size_t n = static_cast<size_t>(1.2 * rate);
      std::vector<float> l = sine({.rate = rate, .hz = c.in_hz, .frames = n}), r = l;
      ProcessContext ctx;
      // Events go with the first block only.
      dev->process(std::span<float>(l.data(), 64), std::span<float>(r.data(), 64), with_events(c.events));
      // The remainder is copied out so that it can run with an empty context; otherwise the
      // note-on could be repeated.
      std::vector<float> tail_l(l.begin() + 64, l.end()), tail_r(r.begin() + 64, r.end());
      run(*dev, tail_l, tail_r, {.sizes = kOddBlocks, .context = ctx});
      // The first 0.6 s are skipped so that detection and glide have finished before the pitch is
      // measured.
      const double got = zero_cross_hz(tail_l, static_cast<size_t>(0.6 * rate), tail_l.size(), rate);
      EXPECT_NEAR(cents(got, c.want_hz), 0.0, 3.0) << c.what << " at " << rate << ": " << got << " Hz";
    }
  }
}

TEST(TuneRetune, InTuneVoiceComesOutAsTheDelayedInput) {
  for (int mode = 0; mode < 2; ++mode) {
    auto dev = prepared(48000.0f, {{"mode", mode}});
    const std::vector<float> in = sine({.rate = 48000.0, .hz = 440.0, .frames = 48000});
    const std::vector<float> out = run_mono(*dev, in);
    EXPECT_FLOAT_EQ(dev->tap()->slot(3), 1.0f);  // the shifter is running, not bypassed
    const size_t lat = dev->latency();
    double err = 0.0, ref = 0.0;
    for (size_t i = 24000; i < in.size(); ++i) {
      // The input is shifted by the latency before subtracting, so a grain laid down at the wrong
      // place would show as error. The limit is 2 % of the input's RMS.
      const double d = out[i] - in[i - lat];
      err += d * d;
      ref += static_cast<double>(in[i - lat]) * in[i - lat];
    }
    EXPECT_LT(std::sqrt(err / ref), 0.02) << "mode " << mode;
  }
}

TEST(TuneRetune, ReportsDetectedAndTargetPitch) {
  auto dev = prepared(48000.0f, {});
  const std::vector<float> in = sine({.rate = 48000.0, .hz = 452.0, .frames = 48000});
  run_mono(*dev, in);
  const auto tap = dev->tap();
  // Slot 0 is the detected pitch as a fractional MIDI note: 452 Hz is 69.47. Slot 2 gives its
  // distance from the target in cents, +46.6, and slot 6 the correction with the opposite sign.
  EXPECT_NEAR(tap->slot(0), 69.0 + cents(452.0, 440.0) / 100.0, 0.05);
  EXPECT_FLOAT_EQ(tap->slot(1), 69.0f);
  EXPECT_NEAR(tap->slot(2), cents(452.0, 440.0), 5.0);
  EXPECT_FLOAT_EQ(tap->slot(3), 1.0f);
  EXPECT_NEAR(tap->slot(6), -cents(452.0, 440.0), 3.0);
  EXPECT_NEAR(tap->slot(7), 69.0, 0.05);
  EXPECT_GT(tap->slot(9), 0.8f);
}

TEST(TuneRetune, CorrectionGlidesAtTheRetuneSpeed) {
  // Sampled just after the voice is picked up: 20 ms retune moves slowly, hard tune at once.
  double first_cents[2] = {0, 0};
  for (int hard = 0; hard < 2; ++hard) {
    auto dev = prepared(48000.0f, {{"hard_tune", hard}});
    std::vector<float> l = sine({.rate = 48000.0, .hz = 452.0, .frames = 48000}), r = l;
    size_t pos = 0;
    // Small blocks of 32 find the moment when the shifter starts to within 0.7 ms, so both runs
    // are sampled equally early.
    while (pos < l.size() && dev->tap()->slot(3) == 0.0f) {
      dev->process(std::span<float>(l.data() + pos, 32), std::span<float>(r.data() + pos, 32), {});
      pos += 32;
    }
    ASSERT_LT(pos, l.size());
    // Another 64 samples are 1.3 ms, a small part of the 20 ms glide, yet enough for hard tune to
    // arrive.
    dev->process(std::span<float>(l.data() + pos, 64), std::span<float>(r.data() + pos, 64), {});
    first_cents[hard] = dev->tap()->slot(6);
  }
  EXPECT_GT(first_cents[0], -30.0);  // still gliding toward -47 cents
  EXPECT_NEAR(first_cents[1], -cents(452.0, 440.0), 2.0);
}

// A sung vowel: harmonics falling as 1/k^1.3 through three formant resonators, following `midi` per
// sample, with `breath` of white noise in the source. The formants make the detector jump during a wide
// glide, so the marks are relocked.
std::vector<float> vowel(const std::vector<double>& midi, double rate, double breath = 0.0) {
  struct Resonator {
    double b0, a1, a2, y1 = 0.0, y2 = 0.0;
    Resonator(double hz, double bw, double rate) {
      // The bandwidth sets how close the pole pair lies to the unit circle: 80 Hz at 48000 Hz
      // gives a radius of about 0.995. The radius stays below 1 for a positive bandwidth, so the
      // ringing dies away.
      const double r = std::exp(-std::numbers::pi * bw / rate);
      a1 = -2.0 * r * std::cos(2.0 * std::numbers::pi * hz / rate);
      a2 = r * r;
      b0 = 1.0 - r;
    }
    double run(double x) {
      const double y = b0 * x - a1 * y1 - a2 * y2;
      // The older output has to be saved before the newer one is overwritten.
      y2 = y1;
      y1 = y;
      return y;
    }
  } f1(700, 80, rate), f2(1220, 90, rate), f3(2600, 120, rate);
  std::vector<float> out(midi.size());
  const std::vector<float> air = test::noise({.frames = midi.size(), .amp = breath, .seed = 99});
  double phase = 0.0;
  for (size_t i = 0; i < midi.size(); ++i) {
    const double hz = 440.0 * std::exp2((midi[i] - 69.0) / 12.0);
    // Phase is summed per sample rather than computed from the index, so a changing pitch bends
    // the wave without jumps. Wrapping to one cycle does not disturb the harmonics, as they are
    // whole multiples of it.
    phase += hz / rate;
    phase -= std::floor(phase);
    double x = air[i];
    // Harmonics stop below 8 kHz, well under half of the rates used: a 220 Hz note gets 36 of
    // them.
    for (int k = 1; k * hz < 8000.0; ++k)
      x += std::sin(2.0 * std::numbers::pi * k * phase) / std::pow(k, 1.3);
    out[i] = static_cast<float>(0.05 * (f1.run(x) + 0.6 * f2.run(x) + 0.3 * f3.run(x)));
  }
  return out;
}

// The period with the first clear peak of the normalised autocorrelation over [from, to).
double period_of(const std::vector<float>& x, size_t from, size_t to, size_t min_lag, size_t max_lag) {
  // Correlation divided by the mean energy of both windows: 1 for an exact repeat, whatever the
  // level. One lag beyond each end is computed as well, because the peak test reads both
  // neighbours; min_lag must therefore be at least 1.
  std::vector<double> nsdf(max_lag + 2, 0.0);
  for (size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
    double r = 0.0, e = 0.0;
    for (size_t i = from; i + lag < to; ++i) {
      r += static_cast<double>(x[i]) * x[i + lag];
      e += static_cast<double>(x[i]) * x[i] + static_cast<double>(x[i + lag]) * x[i + lag];
    }
    nsdf[lag] = e > 0.0 ? 2.0 * r / e : 0.0;
  }
  const double best = *std::max_element(nsdf.begin() + min_lag, nsdf.begin() + max_lag + 1);
  for (size_t lag = min_lag; lag <= max_lag; ++lag) {
    // A wave also repeats at twice and three times its period, so the first peak within 90 % of
    // the best is taken rather than the highest.
    if (nsdf[lag] >= 0.9 * best && nsdf[lag] >= nsdf[lag - 1] && nsdf[lag] >= nsdf[lag + 1]) return lag;
  }
  return 0.0;
}

TEST(TuneRetune, FollowsALegatoLeapDownTwoOctaves) {
  // C5 glides to C3 in 60 ms without a break: the marks are relocked onto a period more than twice
  // the old one, and the grains must take it up rather than keep the old one (which sang D4).
  const double rate = 48000.0;
  for (const auto& [from, to] : {std::pair{72.0, 48.0}, std::pair{69.0, 45.0}}) {
    std::vector<double> midi(static_cast<size_t>(0.6 * rate), from);
    for (size_t i = 0; i < static_cast<size_t>(0.06 * rate); ++i) {
      // An eased glide that starts and ends with zero slope, so the pitch has no corner at either
      // end. Halfway from 72 to 48 it passes 60.
      const double g = i / (0.06 * rate);
      midi.push_back(from + (to - from) * (3.0 - 2.0 * g) * g * g);
    }
    midi.resize(midi.size() + static_cast<size_t>(1.2 * rate), to);
    auto dev = prepared(static_cast<float>(rate), {{"voice", 1}});
    const std::vector<float> out = run_mono(*dev, vowel(midi, rate));
    EXPECT_NEAR(dev->tap()->slot(0), to, 0.3) << from << " to " << to;
    EXPECT_FLOAT_EQ(dev->tap()->slot(1), static_cast<float>(to)) << from << " to " << to;
    const double want = rate / (440.0 * std::exp2((to - 69.0) / 12.0));
    // The window is the 200 ms before the last 25 ms. C3 has a period of 367 samples there, while
    // D4 at 163 is also inside the searched lags, so a wrong note would be found and reported.
    const size_t end = out.size() - 1200;
    EXPECT_NEAR(period_of(out, end - 9600, end, 100, 600), want, 0.02 * want) << from << " to " << to;
  }
}

TEST(TuneRetune, BreathyNoteNearAMidpointKeepsOneNoteAndAStraightPitch) {
  // B4 plus 55 cents sits 5 cents above the middle of B4 and C5 in C major; the breath scatters every
  // single mark-to-mark distance by far more than those 5 cents.
  const double rate = 48000.0;
  const size_t block = 240;
  for (int mode = 0; mode < 2; ++mode) {
    for (double breath : {0.0, 0.15}) {
      auto dev = prepared(static_cast<float>(rate), {{"mode", mode}});
      std::vector<float> l = vowel(std::vector<double>(static_cast<size_t>(2.0 * rate), 71.55), rate, breath);
      std::vector<float> r = l;
      int changes = 0;
      float note = 0.0f, worst = 0.0f;
      for (size_t pos = 0; pos + block <= l.size(); pos += block) {
        dev->process(std::span<float>(l.data() + pos, block), std::span<float>(r.data() + pos, block), {});
        // The first 0.4 s are left out, while the note is still being picked up.
        if (pos < static_cast<size_t>(0.4 * rate)) continue;
        const float now = dev->tap()->slot(1);
        // Zero means that no note has been recorded yet, so the first reading does not count as a
        // change.
        if (note != 0.0f && now != note) ++changes;
        note = now;
        // Distance from C5 in semitones; it is multiplied by 100 for the limit in cents.
        worst = std::max(worst, std::fabs(dev->tap()->slot(7) - 72.0f));
      }
      EXPECT_EQ(note, 72.0f) << "mode " << mode << " breath " << breath;
      EXPECT_EQ(changes, 0) << "mode " << mode << " breath " << breath;
      // The read-out of the corrected pitch: live it follows each grain's own period, as the sound does.
      if (mode == 1 || breath == 0.0) {
        EXPECT_LT(100.0f * worst, 8.0f) << "mode " << mode << " breath " << breath;
      }
    }
  }
}

TEST(TuneMidi, HeldNotesShowAndAllNotesOffClearsThem) {
  for (uint8_t cc : {uint8_t{120}, uint8_t{123}}) {
    auto dev = prepared(48000.0f, {{"midi_target", 1}});
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    // Notes 64 and 76 are both E and share bit 4, while 67 is G, bit 7. The G arrives on another
    // MIDI channel.
    const std::vector<BlockEvent> on = {{0, 0x90, 64, 90, 3}, {5, 0x91, 67, 90, 3}, {9, 0x90, 76, 90, 3}};
    dev->process(l, r, with_events(on));
    EXPECT_FLOAT_EQ(dev->tap()->slot(8), static_cast<float>((1 << 4) | (1 << 7)));
    // The G is released on a different channel than it was played on, and the lower E by a note-on
    // with velocity 0. Both must count as releases, and the shared E bit must survive because the
    // upper E is still down.
    const std::vector<BlockEvent> off = {{0, 0x80, 67, 0, 3}, {0, 0x90, 64, 0, 3}};
    dev->process(l, r, with_events(off));
    EXPECT_FLOAT_EQ(dev->tap()->slot(8), static_cast<float>(1 << 4));  // E5 still held
    // The controller comes on yet another channel and still has to clear the held notes.
    const std::vector<BlockEvent> all_off = {{0, 0xB3, cc, 0, 3}};
    dev->process(l, r, with_events(all_off));
    EXPECT_FLOAT_EQ(dev->tap()->slot(8), 0.0f) << "CC " << int(cc);
  }
}

TEST(TuneMix, ZeroMixIsTheDelayedInputBitForBit) {
  for (int mode = 0; mode < 2; ++mode) {
    auto dev = prepared(48000.0f, {{"mix", 0}, {"mode", mode}});
    const std::vector<float> in = sine({.rate = 48000.0, .hz = 452.0, .frames = 24000});
    const std::vector<float> out = run_mono(*dev, in);
    const size_t lat = dev->latency();
    for (size_t i = 0; i < in.size(); ++i) {
      // Until the delay line has filled, the output is exact silence.
      const float want = i >= lat ? in[i - lat] : 0.0f;
      ASSERT_EQ(out[i], want) << "sample " << i << " mode " << mode;
    }
  }
}

TEST(TuneLevel, FirstBlockAlreadyAtTheOutputLevel) {
  auto dev = prepared(48000.0f, {{"output_db", -24}});
  std::vector<float> l(64, 0.5f), r(64, 0.5f);
  dev->process(l, r, {});
  // The first sample is already at 0.5 * 0.063 = 0.032; a glide from unity gain would start near
  // 0.5.
  EXPECT_NEAR(l[0], 0.5 * std::pow(10.0, -24.0 / 20.0), 1e-6);
  EXPECT_NEAR(l[63], 0.5 * std::pow(10.0, -24.0 / 20.0), 1e-6);
}

TEST(TuneLevel, LaterLevelChangesGlide) {
  auto dev = prepared(48000.0f, {});
  std::vector<float> l(64, 0.5f), r(64, 0.5f);
  dev->process(l, r, {});
  ParamMap p = builtin_default_params("tune");
  p["output_db"] = -24;
  dev->set_params(p);
  // The first block was processed in place, so the input has to be restored.
  std::fill(l.begin(), l.end(), 0.5f);
  dev->process(l, r, {});
  // After audio has played, a new level may not jump: the first sample stays near the old 0.5
  // while the last is already lower.
  EXPECT_GT(l[0], 0.45f);
  EXPECT_LT(l[63], l[0]);
}

TEST(TuneRobustness, FiniteOutputForHostileInputAndExtremeParameters) {
  const DeviceSpec* spec = builtin_spec("tune");
  ASSERT_NE(spec, nullptr);
  std::vector<ParamMap> maps;
  ParamMap lo, hi;
  for (const ParamSpec& ps : spec->params) {
    lo[std::string(ps.name)] = ps.min;
    hi[std::string(ps.name)] = ps.max;
  }
  maps.push_back(lo);
  maps.push_back(hi);
  // Starts from the maxima and changes three entries, to reach a combination that neither of the
  // plain extremes covers.
  ParamMap hard = hi;
  hard["scale"] = 2;
  hard["formant_follow"] = 1;
  hard["vib_depth"] = 100;
  maps.push_back(hard);
  const size_t n = 24000;
  std::vector<std::vector<float>> inputs = {std::vector<float>(n, 0.0f), std::vector<float>(n, 1.0f),
                                            test::noise({.frames = n, .seed = 7}),
                                            sine({.rate = 48000.0, .hz = 220.0, .amp = 1.0, .frames = n})};
  std::vector<float> with_nan = sine({.rate = 48000.0, .hz = 300.0, .frames = n});
  // Two bad samples far apart, so the device has to cope with the second after the first.
  with_nan[5000] = std::nanf("");
  with_nan[9000] = INFINITY;
  inputs.push_back(with_nan);
  for (float rate : {44100.0f, 96000.0f}) {
    for (const ParamMap& m : maps) {
      for (const auto& in : inputs) {
        // A fresh device per input keeps what a NaN may leave behind from deciding the next
        // result.
        auto dev = make_tune_device();
        dev->set_sample_rate(rate, 1024);
        dev->set_params(m);
        std::vector<float> l = in, r = in;
        run(*dev, l, r, {.sizes = kOddBlocks});
        // The whole output is checked, including the blocks in which the bad samples arrive.
        EXPECT_TRUE(test::all_finite(l) && test::all_finite(r));
      }
    }
  }
}

TEST(TuneRealtime, ProcessResetAndParamsDoNotAllocate) {
  auto dev = prepared(48000.0f, {{"mode", 1}});
  ParamMap p = builtin_default_params("tune");
  p["mode"] = 1;
  p["voice"] = 2;
  std::vector<float> l = sine({.rate = 48000.0, .hz = 452.0, .frames = 48000}), r = l;
  // The device, map and buffers exist before the probe starts. What follows covers a voice change
  // that shortens the latency from 768 to 480 samples and a reset between two runs.
  AllocationProbe probe;
  run(*dev, l, r, {.sizes = kOddBlocks});
  dev->set_params(p);
  dev->reset();
  run(*dev, l, r, {.sizes = kOddBlocks});
  EXPECT_EQ(probe.allocations(), 0u);
}

TEST(TuneReset, ReturnsToDryAndKeepsLatency) {
  auto dev = prepared(48000.0f, {{"mode", 1}});
  // Voiced audio first fills the delay line and starts the shifter, so the reset has something to
  // clear. Leftover sound would then outweigh the impulse or move the peak.
  run_mono(*dev, sine({.rate = 48000.0, .hz = 452.0, .frames = 24000}));
  dev->reset();
  EXPECT_EQ(dev->latency(), 768u);
  std::vector<float> in(2048, 0.0f);
  in[10] = 1.0f;
  const std::vector<float> out = run_mono(*dev, in);
  EXPECT_EQ(peak_index(out), 10u + 768u);
  EXPECT_FLOAT_EQ(dev->tap()->slot(3), 0.0f);
}

TEST(TuneFactoryShape, TapHasFourMeterRingsAtTheRate) {
  auto dev = make_tune_device();
  auto tap = dev->tap();
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->ring_count(), 4u);
  EXPECT_FLOAT_EQ(tap->sample_rate(), 48000.0f);
  EXPECT_FLOAT_EQ(tap->meter_rate(), 120.0f);
  dev->set_sample_rate(44100.0f, 1024);
  // The tap was fetched before the rate change, so this also requires that the same tap object is
  // updated. At 44100 Hz the meter period is 367.5 samples rounded to 368.
  EXPECT_NEAR(tap->meter_rate(), 44100.0 / 368.0, 1e-3);
}

}  // namespace
}  // namespace vq
