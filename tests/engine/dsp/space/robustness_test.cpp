// Every device of this area stays finite for hostile input and every parameter at its extremes, at
// several rates and odd block sizes, and reports the latency it really has.
#include <gtest/gtest.h>

#include <functional>

#include "engine/dsp/instruments/basic_synth.h"
#include "engine/dsp/modulation/phaser.h"
#include "engine/dsp/rhythm/halftime.h"
#include "engine/dsp/space/echo.h"
#include "engine/dsp/vocal/resonance.h"
#include "engine/dsp/vocal/vocal_rider.h"
#include "engine/tap.h"
#include "tests/engine/dsp/space/space_util.h"

namespace vq {
namespace {

using test::Stereo;

// One row of the device table. Each test calls make for a fresh device, so no state carries over
// from one combination to the next.
struct Kind {
  const char* id;
  std::function<std::unique_ptr<Device>()> make;
  std::vector<uint32_t> ring_lengths;  // the Tap's rings in order
};

// ReportedLatencyIsTheMeasuredDelay picks rows by index (0, 1, 3, 4 and 5) and pairs them with
// parameters by kind name, so a row inserted or moved here has to be matched there.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"delay", make_delay_device, {1024, 1024}},
      {"phaser", make_phaser_device, {1024, 1024}},
      {"synth", make_synth_device, {8192}},
      {"rider", make_rider_device, {1024, 1024, 1024}},
      {"resonance", make_resonance_device, {8192, 8192, 8192}},
      {"halftime", make_halftime_device, {1024, 1024}},
  };
  return k;
}

// Defaults, everything at its minimum, everything at its maximum, then (when `each`) every parameter
// alone at each end.
std::vector<ParamMap> extreme_maps(std::string_view id, bool each) {
  // The spec is dereferenced below, so id has to be a kind the catalog knows.
  const DeviceSpec* spec = builtin_spec(id);
  std::vector<ParamMap> maps = {builtin_default_params(id)};
  ParamMap lo, hi;
  for (const ParamSpec& p : spec->params) {
    lo[std::string(p.name)] = p.min;
    hi[std::string(p.name)] = p.max;
  }
  maps.push_back(lo);
  maps.push_back(hi);
  if (!each) return maps;
  // Two more maps per parameter follow the first three: 10 parameters give 3 + 2 * 10 = 23 maps.
  for (const ParamSpec& p : spec->params) {
    for (const double v : {p.min, p.max}) {
      ParamMap m = builtin_default_params(id);
      m[std::string(p.name)] = v;
      maps.push_back(m);
    }
  }
  return maps;
}

enum class Signal { Silence, Dc, Noise, OneNan };

Stereo make_signal(Signal sig, size_t n) {
  switch (sig) {
    case Signal::Silence:
      return Stereo(n);
    case Signal::Dc: {
      Stereo s(n);
      std::fill(s.l.begin(), s.l.end(), 1.0f);
      std::fill(s.r.begin(), s.r.end(), 1.0f);
      return s;
    }
    case Signal::Noise:
      return test::noise(n, 1.0f);
    case Signal::OneNan: {
      Stereo s = test::noise(n, 1.0f);
      // The NaN goes left and the infinity right, one sample later: n = 14400 puts them at 4800
      // and 4801. The second index needs n to be at least 2.
      s.l[n / 3] = std::numeric_limits<float>::quiet_NaN();
      s.r[n / 3 + 1] = std::numeric_limits<float>::infinity();
      return s;
    }
  }
  return Stereo(n);
}

// Runs in blocks of changing odd sizes; the synth gets notes, bends and controllers on the way.
void drive(Device& d, Stereo& s, size_t seed, bool instrument) {
  // No size exceeds the 1024 the tests pass to set_sample_rate, so a larger one here needs a
  // larger one there.
  static constexpr size_t kBlocks[] = {1, 37, 500, 1024, 129};
  size_t i = 0, b = seed;
  // The caller passes the map index as seed, so transport states vary with the parameters: seed 0
  // is stopped at 30 BPM, seed 1 plays at 300, seed 3 is stopped at 300.
  test::Transport tr{seed % 2 == 0 ? 30.0 : 300.0, seed % 3 != 0, 12345};
  std::vector<BlockEvent> events;
  while (i < s.size()) {
    const size_t n = std::min(kBlocks[b++ % 5], s.size() - i);
    events.clear();
    if (instrument) {
      const auto note = static_cast<uint8_t>((i / 7) % 128);
      events.push_back({0, 0x90, note, 127, 3});
      events.push_back({static_cast<uint32_t>(n / 2), 0xE0, static_cast<uint8_t>(i % 128),
                        static_cast<uint8_t>(b % 128), 3});
      // Offset n is one past the block's last frame. The note lies 64 away from the one just
      // started (note 0 on, note 64 off), so a note-off never matches the note-on of its own
      // block.
      events.push_back({static_cast<uint32_t>(n), 0x80, static_cast<uint8_t>((note + 64) % 128), 0, 3});
      // Controller 123 is MIDI's All Notes Off; it goes out in one block of eleven.
      if (b % 11 == 0) events.push_back({0, 0xB0, 123, 0, 3});
    }
    ProcessContext ctx;
    ctx.events = events;
    ctx.tempo = tr.tempo;
    ctx.playing = tr.playing;
    ctx.position = tr.position;
    d.process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
    // Moves on even while stopped, unlike test::run.
    tr.position += n;
    i += n;
  }
}

TEST(Space2Robustness, NoNonFiniteOutputAnywhere) {
  for (const Kind& k : kinds()) {
    const bool instrument = builtin_spec(k.id)->instrument;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
      // Only 48 kHz gets the single-parameter maps; the other rates run the first three.
      const std::vector<ParamMap> maps = extreme_maps(k.id, rate == 48000.0f);
      for (size_t m = 0; m < maps.size(); ++m) {
        for (const Signal sig : {Signal::Silence, Signal::Dc, Signal::Noise, Signal::OneNan}) {
          auto d = k.make();
          d->set_sample_rate(rate, 1024);
          d->set_params(maps[m]);
          Stereo s = make_signal(sig, static_cast<size_t>(rate * 0.3));
          drive(*d, s, m, instrument);
          ASSERT_TRUE(test::all_finite(s))
              << k.id << " at " << rate << " map " << m << " signal " << static_cast<int>(sig);
          auto tap = d->tap();
          ASSERT_NE(tap, nullptr);
          // Tap slots are checked apart from the audio, since a meter can hold a NaN while the
          // output is finite.
          for (int slot = 0; slot < 8; ++slot)
            ASSERT_TRUE(std::isfinite(tap->slot(slot))) << k.id << " slot " << slot;
        }
      }
    }
  }
}

TEST(Space2Robustness, ReportedLatencyIsTheMeasuredDelay) {
  // Each device set to pass its input straight through (as far as it can), then an impulse goes in.
  const std::vector<std::pair<Kind, ParamMap>> cases = {
      {kinds()[0], test::params_with("delay", {{"mix", 0.0}})},
      {kinds()[1], test::params_with("phaser", {{"mix", 0.0}})},
      {kinds()[3], test::params_with("rider", {{"range_db", 0.0}})},
      {kinds()[4], test::params_with("resonance", {{"mix", 0.0}})},
      {kinds()[5], test::params_with("halftime", {{"mix", 0.0}})},
  };
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (const auto& [kind, map] : cases) {
      auto d = kind.make();
      d->set_sample_rate(rate, 1024);
      d->set_params(map);
      Stereo warm(static_cast<size_t>(rate * 0.2));  // lets the halftime wet level fade out
      test::Transport tr{120.0, true, 0};
      // Both runs share tr, so the impulse run continues from the song position the warm-up
      // reached.
      test::run(*d, warm, 333, &tr);
      const size_t at = 1000;
      // The 5000 frames from the impulse on bound what can be measured: a longer latency would
      // push the peak out of the buffer. As 3 * 333 = 999, the impulse is the second frame of the
      // fourth block.
      Stereo s = test::impulse(at + 5000, at);
      test::run(*d, s, 333, &tr);
      const size_t peak = test::argmax_abs(s.l, 0, s.size());
      EXPECT_EQ(peak, at + d->latency()) << kind.id << " at " << rate;
      // A height of one shows that the peak is the whole impulse, not a smeared or scaled
      // remainder.
      EXPECT_NEAR(s.l[peak], 1.0f, 1e-4f) << kind.id << " at " << rate;
    }
  }
}

TEST(Space2Robustness, FactoryShapesAndEmptyBlocks) {
  for (const Kind& k : kinds()) {
    auto d = k.make();
    // Taken before set_sample_rate and read after it, so the final check also requires the device
    // to update this same Tap.
    auto tap = d->tap();
    // Has to stop the test on a mismatch, because the loop below indexes rings by the expected
    // count.
    ASSERT_EQ(tap->ring_count(), k.ring_lengths.size()) << k.id;
    for (size_t r = 0; r < k.ring_lengths.size(); ++r) EXPECT_EQ(tap->ring(r).len, k.ring_lengths[r]) << k.id;
    EXPECT_NE(tap, k.make()->tap()) << k.id;  // each device its own Tap
    d->set_sample_rate(44100.0f, 1024);
    d->set_params(builtin_default_params(k.id));
    d->process({}, {}, ProcessContext{});  // an empty block touches no audio
    for (size_t r = 0; r < tap->ring_count(); ++r) EXPECT_EQ(tap->ring(r).pos.load(), 0u) << k.id;
    EXPECT_EQ(tap->sample_rate(), 44100.0f) << k.id;
  }
}

}  // namespace
}  // namespace vq
