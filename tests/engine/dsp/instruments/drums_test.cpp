// Drum machine: voice lengths per kit and decay, sample-accurate triggers, velocity, choke, all-notes-off,
// level groups, crossfaded retrigger, reset, the Tap, robustness at several rates and block sizes, and the
// voices side by side against the voice-by-voice renderer while settings change.
#include "engine/dsp/instruments/drums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.h"

namespace vq::test {
namespace {

using Overrides = std::initializer_list<std::pair<const char*, double>>;

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

struct Hit {
  size_t at;  // absolute sample
  uint8_t status, data1, data2;
};

std::unique_ptr<DrumMachine> machine(float rate, Overrides overrides = {}) {
  auto m = drums_new();
  m->set_sample_rate(rate, 1024);
  ParamMap p = builtin_default_params("drums");
  for (const auto& [k, v] : overrides) p[k] = v;
  m->set_params(p);
  return m;
}

// Renders n samples in blocks of `block`, delivering each hit in the block that holds it. `after_block`
// sees the machine after every block (for readouts).
template <typename F>
Stereo render(DrumMachine& m, size_t n, size_t block, const std::vector<Hit>& hits, F after_block) {
  Stereo out(n);
  std::vector<BlockEvent> events;
  for (size_t start = 0; start < n; start += block) {
    const size_t len = std::min(block, n - start);
    events.clear();
    for (const Hit& h : hits) {
      if (h.at >= start && h.at < start + len) {
        events.push_back({static_cast<uint32_t>(h.at - start), h.status, h.data1, h.data2, 3});
      }
    }
    ProcessContext ctx;
    ctx.events = events;
    m.process(std::span<float>(out.l.data() + start, len), std::span<float>(out.r.data() + start, len), ctx);
    after_block(start + len);
  }
  return out;
}

Stereo render(DrumMachine& m, size_t n, size_t block, const std::vector<Hit>& hits) {
  return render(m, n, block, hits, [](size_t) {});
}

Hit note_on(size_t at, uint8_t note, uint8_t velocity = 127) { return {at, 0x99, note, velocity}; }

// Index of the last sample that is not exactly zero, or -1.
long last_sound(const Stereo& s) {
  for (size_t i = s.size(); i-- > 0;) {
    if (s.l[i] != 0.0f || s.r[i] != 0.0f) return static_cast<long>(i);
  }
  return -1;
}

TEST(Drums, FactoryDeviceHasOneAudioRingAndNoLatency) {
  std::unique_ptr<Device> d = make_drums_device();
  std::shared_ptr<Tap> tap = d->tap();
  ASSERT_NE(tap, nullptr);
  ASSERT_EQ(tap->ring_count(), 1u);
  EXPECT_EQ(tap->ring(0).len, Tap::kAudioRing);
  EXPECT_EQ(d->latency(), 0u);
  d->set_sample_rate(96000.0f, 1024);
  EXPECT_EQ(tap->sample_rate(), 96000.0f);
  EXPECT_FLOAT_EQ(tap->meter_rate(), 120.0f);
}

// A voice ends on the sample at which its loudest layer (level x exp(-t / (decay x tau))) falls below
// 1e-4, after at least one click and three clap bursts; the output stage maps silence to exact zeros.
TEST(Drums, EachVoiceSoundsForItsSpecifiedLength) {
  struct Layer {
    double level, tau;
  };
  struct Case {
    uint32_t kit;
    uint8_t note;
    double decay;
    float rate;
    std::vector<Layer> layers;  // body, noise, metal as the kit sets them
    bool clap;
  };
  const std::vector<Case> cases = {
      {0, 36, 1.0, 48000.0f, {{1.0, 0.26}, {0.1, 0.018}}, false},     // kick
      {0, 38, 1.0, 48000.0f, {{0.5, 0.1}, {0.85, 0.15}}, false},      // snare
      {0, 39, 1.0, 48000.0f, {{1.0, 0.16}}, true},                    // clap: bursts, then its tail
      {0, 37, 1.0, 48000.0f, {{0.5, 0.018}, {0.5, 0.012}}, false},    // rim
      {0, 42, 1.0, 48000.0f, {{0.3, 0.03}, {0.75, 0.04}}, false},     // closed hat
      {0, 46, 1.0, 48000.0f, {{0.25, 0.24}, {0.75, 0.3}}, false},     // open hat
      {0, 41, 1.0, 48000.0f, {{0.9, 0.3}, {0.08, 0.03}}, false},      // low tom
      {0, 45, 1.0, 48000.0f, {{0.9, 0.26}, {0.08, 0.03}}, false},     // mid tom
      {0, 48, 1.0, 48000.0f, {{0.9, 0.22}, {0.08, 0.03}}, false},     // high tom
      {0, 49, 1.0, 48000.0f, {{0.55, 0.9}, {0.5, 1.1}}, false},       // crash
      {0, 51, 1.0, 48000.0f, {{0.1, 0.3}, {0.55, 0.7}}, false},       // ride
      {0, 56, 1.0, 48000.0f, {{0.85, 0.13}, {0.12, 0.01}}, false},    // perc
      {1, 36, 1.0, 48000.0f, {{1.0, 0.38}, {0.1, 0.018}}, false},     // Deep kick
      {1, 41, 1.0, 44100.0f, {{0.9, 0.42}, {0.08, 0.03}}, false},     // Deep low tom: body tau x 1.4
      {2, 56, 1.0, 48000.0f, {{0.85, 0.09}, {0.12, 0.01}}, false},    // Electro perc
      {3, 36, 1.0, 96000.0f, {{1.0, 0.208}, {0.1, 0.0135}}, false},   // Dusty kick: body x 0.8
      {0, 42, 2.5, 48000.0f, {{0.3, 0.075}, {0.75, 0.1}}, false},     // decay 2.5
      {0, 37, 0.3, 48000.0f, {{0.5, 0.0054}, {0.5, 0.0036}}, false},  // decay 0.3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kit " + std::to_string(c.kit) + " note " + std::to_string(c.note) + " decay " +
                 std::to_string(c.decay) + " rate " + std::to_string(c.rate));
    const double rate = c.rate;
    const double burst = std::floor(0.011 * rate), click = std::floor(0.0012 * rate);
    double expected = click + 3 * burst + 1;  // counter value at which the voice may stop
    for (const Layer& l : c.layers) {
      const double tau = std::max(l.tau, 0.002);
      expected =
          std::max(expected, (c.clap ? 3 * burst : 0.0) + std::ceil(tau * rate * std::log(l.level * 1e4)));
    }
    auto m = machine(c.rate, {{"kit", c.kit}, {"decay", c.decay}});
    const size_t n = static_cast<size_t>(expected * 1.05) + 2000;
    const Stereo s = render(*m, n, 509, {note_on(100, c.note)});
    const double measured = static_cast<double>(last_sound(s) - 100 + 1);
    EXPECT_NEAR(measured, expected, std::max(3.0, 0.002 * expected));
  }
}

TEST(Drums, NoteStartsExactlyAtItsFrameOffset) {
  for (uint32_t offset : {0u, 1u, 37u, 510u}) {
    SCOPED_TRACE(offset);
    auto m = machine(48000.0f);
    const Stereo s = render(*m, 511, 511, {note_on(offset, 38)});
    for (uint32_t i = 0; i < offset; ++i) ASSERT_EQ(s.l[i], 0.0f) << i;
    EXPECT_NE(s.l[offset], 0.0f);
  }
}

TEST(Drums, OffsetBeyondTheBlockTriggersAtItsEnd) {
  auto m = machine(48000.0f);
  BlockEvent late{900, 0x90, 38, 100, 3};
  ProcessContext ctx;
  ctx.events = std::span<const BlockEvent>(&late, 1);
  Stereo s(256);
  m->process(s.l, s.r, ctx);
  for (float v : s.l) ASSERT_EQ(v, 0.0f);
  ProcessContext empty;
  m->process(s.l, s.r, empty);
  EXPECT_NE(s.l[0], 0.0f) << "the hit sounds from the first sample of the next block";
}

TEST(Drums, VelocityCurveScalesTheVoice) {
  const auto activity = [](uint8_t velocity) {
    auto m = machine(48000.0f);
    float slot = 0.0f;
    render(*m, 64, 64, {note_on(0, 36, velocity)}, [&](size_t) { slot = m->tap()->slot(0); });
    return slot;
  };
  const float full = activity(127);
  ASSERT_GT(full, 0.5f);
  EXPECT_NEAR(activity(64) / full, std::pow(64.0 / 127.0, 1.6), 1e-5);
  EXPECT_NEAR(activity(64) / full, 0.334, 0.001);
}

TEST(Drums, NotesOutsideTheMapAreSilentAndAliasesPlayTheSameVoice) {
  for (uint8_t note : {34, 52, 54, 55, 58, 60}) {
    auto m = machine(48000.0f);
    const Stereo s = render(*m, 4800, 480, {note_on(10, note)});
    EXPECT_EQ(last_sound(s), -1) << int(note);
  }
  const std::pair<uint8_t, uint8_t> aliases[] = {{35, 36}, {40, 38}, {43, 41}, {44, 42}, {47, 45},
                                                 {50, 48}, {57, 49}, {53, 51}, {59, 51}};
  for (const auto& [a, b] : aliases) {
    auto ma = machine(48000.0f), mb = machine(48000.0f);
    const Stereo sa = render(*ma, 4800, 480, {note_on(10, a)});
    const Stereo sb = render(*mb, 4800, 480, {note_on(10, b)});
    EXPECT_EQ(sa.l, sb.l) << int(a) << " vs " << int(b);
    EXPECT_NE(last_sound(sa), -1);
  }
}

TEST(Drums, ClosedHatChokesTheOpenHat) {
  constexpr size_t kClose = 4800, kLen = 48000;
  auto both = machine(48000.0f), alone = machine(48000.0f);
  const Stereo choked = render(*both, kLen, 333, {note_on(0, 46), note_on(kClose, 42)});
  const Stereo closed = render(*alone, kLen, 333, {note_on(kClose, 42)});
  // The fade from 0.999 by 0.995 per sample falls below 1e-4 in about 1840 samples; after that only
  // the closed hat is left.
  for (size_t i = kClose + 1900; i < kLen; ++i) ASSERT_EQ(choked.l[i], closed.l[i]) << i;
  bool differs_during_fade = false;
  for (size_t i = kClose; i < kClose + 1800; ++i) differs_during_fade |= choked.l[i] != closed.l[i];
  EXPECT_TRUE(differs_during_fade);

  // A voice that is not the closed hat leaves the open hat ringing.
  auto other = machine(48000.0f), perc = machine(48000.0f);
  const Stereo rung = render(*other, kLen, 333, {note_on(0, 46), note_on(kClose, 56)});
  const Stereo perc_alone = render(*perc, kLen, 333, {note_on(kClose, 56)});
  EXPECT_NE(rung.l[kClose + 3000], perc_alone.l[kClose + 3000]);
}

TEST(Drums, OpenHatDoesNotChokeTheClosedHat) {
  auto m = machine(48000.0f);
  float closed_activity = 0.0f;
  render(*m, 3072, 512, {note_on(0, 42), note_on(64, 46)},
         [&](size_t) { closed_activity = m->tap()->slot(4); });
  // A choked voice would have died within about 1900 samples.
  EXPECT_GT(closed_activity, 0.0f);
}

TEST(Drums, ClosedHatFlamNeverRaisesTheOpenHatAgain) {
  auto m = machine(48000.0f);
  std::vector<float> open_activity;
  render(*m, 6000, 16, {note_on(0, 46), note_on(2400, 42), note_on(2600, 42), note_on(2800, 44)},
         [&](size_t end) {
           if (end > 2400) open_activity.push_back(m->tap()->slot(5));
         });
  ASSERT_FALSE(open_activity.empty());
  for (size_t i = 1; i < open_activity.size(); ++i) ASSERT_LE(open_activity[i], open_activity[i - 1]) << i;
  EXPECT_EQ(open_activity.back(), 0.0f);
}

TEST(Drums, AllNotesOffFadesEveryVoiceAndOtherEventsDoNothing) {
  struct Case {
    uint8_t status, data1;
    bool fades;
  };
  const Case cases[] = {
      {0xB0, 123, true}, {0xB7, 120, true}, {0xB0, 7, false}, {0x89, 49, false}, {0x99, 49, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.data1));
    auto m = machine(48000.0f);
    const uint8_t velocity = c.status == 0x99 ? 0 : 64;  // a note on of velocity 0 is ignored too
    const Stereo s =
        render(*m, 14400, 480, {note_on(0, 49), note_on(0, 51), {4800, c.status, c.data1, velocity}});
    const long last = last_sound(s);
    if (c.fades) {
      EXPECT_LT(last, 4800 + 1900);
      EXPECT_GT(last, 4800 + 1000);
    } else {
      EXPECT_EQ(last, 14399);
    }
  }
}

TEST(Drums, LevelsAtMinusSixtyDecibelsSilenceExactly) {
  auto m = machine(48000.0f, {{"snare_db", -60.0}});
  const Stereo s = render(*m, 4800, 480, {note_on(0, 38), note_on(0, 39), note_on(0, 37)});
  EXPECT_EQ(last_sound(s), -1);
  auto k = machine(48000.0f, {{"snare_db", -60.0}});
  const Stereo kick = render(*k, 4800, 480, {note_on(0, 36)});
  EXPECT_EQ(last_sound(kick), 4799) << "other groups keep playing";
  auto g = machine(48000.0f, {{"gain_db", -60.0}});
  const Stereo muted = render(*g, 4800, 480, {note_on(0, 36), note_on(0, 49)});
  EXPECT_EQ(last_sound(muted), -1);
}

TEST(Drums, GroupLevelScalesOnlyItsVoices) {
  // Drive 0 keeps the output stage nearly linear at low level: -12 dB on toms is a quarter of the amplitude.
  const auto rms_of = [](Overrides o, uint8_t note) {
    auto m = machine(48000.0f, o);
    const Stereo s = render(*m, 4800, 480, {note_on(0, note, 40)});
    double e = 0.0;
    for (float v : s.l) e += static_cast<double>(v) * v;
    return std::sqrt(e / 4800.0);
  };
  const double loud = rms_of({{"drive", 0.0}}, 45);
  const double quiet = rms_of({{"drive", 0.0}, {"toms_db", -12.0}}, 45);
  EXPECT_NEAR(quiet / loud, std::pow(10.0, -12.0 / 20.0), 0.01);
  EXPECT_EQ(rms_of({{"drive", 0.0}, {"toms_db", -12.0}}, 38), rms_of({{"drive", 0.0}}, 38));
}

TEST(Drums, RetriggerHidesTheJumpWithACrossfade) {
  auto single = machine(48000.0f);
  const Stereo one = render(*single, 4000, 500, {note_on(0, 45)});
  // Retrigger where the first hit is loudest.
  size_t k = 1000;
  for (size_t i = 1000; i < 2000; ++i) {
    if (std::fabs(one.l[i]) > std::fabs(one.l[k])) k = i;
  }
  ASSERT_GT(std::fabs(one.l[k - 1]), 0.2f);
  auto twice = machine(48000.0f);
  const Stereo two = render(*twice, 4000, 500, {note_on(0, 45), note_on(k, 45)});
  for (size_t i = 0; i < k; ++i) ASSERT_EQ(two.l[i], one.l[i]);
  const float step = std::fabs(two.l[k] - two.l[k - 1]);
  EXPECT_LT(step, 0.2f * std::fabs(one.l[k - 1]));
}

// A retrigger within the crossfade of the one before carries that fade on. It started from the voice
// alone and dropped what was left of the old fade: steps of 0.43 at 10 samples, 0.09 at 48, on a kick.
TEST(Drums, ARetriggerDuringTheLastOnesCrossfadeGivesNoStep) {
  for (const uint8_t note : {36, 38, 45}) {
    auto single = machine(48000.0f);
    const Stereo twice = render(*single, 3000, 500, {note_on(0, note), note_on(2000, note)});
    // The largest step of the ringing voice and of a single retrigger.
    float usual = 0.0f;
    for (size_t i = 1500; i < 2100; ++i) usual = std::max(usual, std::fabs(twice.l[i] - twice.l[i - 1]));
    for (const size_t gap : {1, 10, 30, 48, 95}) {
      SCOPED_TRACE(testing::Message() << "note " << int{note} << ", gap " << gap);
      auto m = machine(48000.0f);
      const Stereo out =
          render(*m, 3000, 500, {note_on(0, note), note_on(2000, note), note_on(2000 + gap, note)});
      for (size_t i = 0; i < 2000 + gap; ++i) ASSERT_EQ(out.l[i], twice.l[i]) << i;
      const size_t at = 2000 + gap;
      EXPECT_LT(std::fabs(out.l[at] - out.l[at - 1]), 1.5f * usual);
    }
  }
}

TEST(Drums, ResetSilencesAndRestartsTheNoiseFromItsSeed) {
  auto m = machine(48000.0f);
  const Stereo first = render(*m, 2400, 480, {note_on(0, 39), note_on(0, 49)});
  m->reset();
  const Stereo quiet = render(*m, 480, 480, {});
  EXPECT_EQ(last_sound(quiet), -1);
  m->reset();
  const Stereo again = render(*m, 2400, 480, {note_on(0, 39), note_on(0, 49)});
  EXPECT_EQ(first.l, again.l);
}

TEST(Drums, KitChangesApplyToTheStudioSettings) {
  EXPECT_FLOAT_EQ(drum_kit_voice(3, DrumVoice::Kick).noise_cutoff, 1860.0f);
  EXPECT_FLOAT_EQ(drum_kit_voice(2, DrumVoice::Hat).metal_base, 44.8f);
  EXPECT_EQ(drum_kit_voice(2, DrumVoice::Snare).noise_mode, 2);
  EXPECT_FLOAT_EQ(drum_kit_voice(1, DrumVoice::TomMid).end_hz, 126.0f * 0.85f);
  EXPECT_FLOAT_EQ(drum_kit_voice(2, DrumVoice::TomHigh).start_hz, 300.0f * 1.9f);
  EXPECT_FLOAT_EQ(drum_kit_voice(9, DrumVoice::Kick).start_hz, 130.0f) << "kit index clamps to Dusty";
  // The kit parameter rounds half away from zero: 0.5 is Deep.
  auto m = machine(48000.0f, {{"kit", 0.5}});
  EXPECT_EQ(m->kit, 1u);
}

TEST(Drums, ToneBrightensNoiseAndMetal) {
  // Zero crossings per second as a brightness measure of the closed hat.
  const auto crossings = [](double tone) {
    auto m = machine(48000.0f, {{"tone", tone}});
    const Stereo s = render(*m, 2400, 480, {note_on(0, 42)});
    int count = 0;
    for (size_t i = 1; i < s.size(); ++i) count += (s.l[i - 1] < 0.0f) != (s.l[i] < 0.0f);
    return count;
  };
  EXPECT_LT(crossings(-1.0), crossings(0.0));
  EXPECT_LT(crossings(0.0), crossings(1.0));
}

TEST(Drums, TapCarriesTheMonoOutput) {
  auto m = machine(48000.0f);
  const Stereo s = render(*m, 1000, 1000, {note_on(0, 38)});
  std::vector<float> ring(1000);
  m->tap()->ring(0).read_newest(ring);
  for (size_t i = 0; i < ring.size(); ++i) ASSERT_EQ(ring[i], (s.l[i] + s.r[i]) * 0.5f) << i;
  EXPECT_GT(m->tap()->slot(1), 0.0f);
  EXPECT_EQ(m->tap()->slot(0), 0.0f) << "an idle voice reads 0";
}

TEST(Drums, StaysFiniteAtEveryParameterCornerRateAndBlockSize) {
  const DeviceSpec* spec = builtin_spec("drums");
  ASSERT_NE(spec, nullptr);
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (size_t block : {size_t{1}, size_t{77}, size_t{1024}}) {
      for (int corner = 0; corner < 2; ++corner) {
        auto m = drums_new();
        m->set_sample_rate(rate, 1024);
        ParamMap p;
        for (const ParamSpec& row : spec->params) p[std::string(row.name)] = corner == 0 ? row.min : row.max;
        m->set_params(p);
        std::vector<Hit> hits;
        for (uint8_t note = 30; note < 64; ++note) hits.push_back(note_on(note * 13u, note, 127));
        hits.push_back({3000, 0xB0, 123, 0});
        hits.push_back(note_on(3500, 46));
        hits.push_back(note_on(3501, 42));
        const Stereo s = render(*m, static_cast<size_t>(rate * 0.2f), block, hits);
        for (size_t i = 0; i < s.size(); ++i) {
          ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << rate << " " << block << " " << i;
        }
        for (int v = 0; v < kDrumVoiceCount; ++v) {
          EXPECT_GE(m->tap()->slot(v), 0.0f);
          EXPECT_LE(m->tap()->slot(v), 1.0f);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// The voices side by side keep what they work out from their settings between calls: a change of any
// of those settings while the voices ring must sound at once, exactly as the voice-by-voice renderer
// (which works everything out at each call) plays it.
TEST(Drums, VoicesSideBySideFollowSettingsThatChangeWhileTheyRing) {
  struct Change {
    const char* name;
    void (*apply)(DrumRenderSettings&, std::array<DrumVoiceParams, kDrumVoiceCount>&);
  };
  const Change changes[] = {
      {"decay", [](DrumRenderSettings& s, auto&) { s.decay = 0.3f; }},
      {"tone", [](DrumRenderSettings& s, auto&) { s.tone = 0.8f; }},
      {"rate", [](DrumRenderSettings& s, auto&) { s.rate = 44100.0f; }},
      {"tune", [](DrumRenderSettings& s, auto&) { s.tune = 1.5f; }},
      {"voice time constants",
       [](DrumRenderSettings&, auto& p) {
         for (DrumVoiceParams& v : p) {
           v.body_tau *= 0.5f;
           v.noise_tau *= 2.0f;
           v.metal_tau *= 0.25f;
           v.pitch_tau *= 3.0f;
         }
       }},
      {"noise filter",
       [](DrumRenderSettings&, auto& p) {
         for (DrumVoiceParams& v : p) {
           v.noise_cutoff *= 0.5f;
           v.noise_q = 4.0f;
         }
       }},
  };
  for (const Change& change : changes) {
    std::array<DrumVoiceParams, kDrumVoiceCount> params;
    std::array<float, kDrumVoiceCount> levels;
    for (int v = 0; v < kDrumVoiceCount; ++v) {
      params[v] = drum_kit_voice(2, static_cast<DrumVoice>(v));
      levels[v] = 0.7f;
    }
    DrumRenderSettings s;
    std::array<DrumVoiceState, kDrumVoiceCount> grouped, single;
    for (int v = 0; v < kDrumVoiceCount; ++v) {
      drum_idle(grouped[v]);
      drum_trigger(grouped[v], 0.9f);
    }
    single = grouped;
    constexpr uint32_t kBlock = 48;
    std::vector<float> gl(kBlock), gr(kBlock), sl(kBlock), sr(kBlock);
    for (int block = 0; block < 12; ++block) {
      if (block == 4) change.apply(s, params);
      std::fill(gl.begin(), gl.end(), 0.0f);
      std::fill(gr.begin(), gr.end(), 0.0f);
      std::fill(sl.begin(), sl.end(), 0.0f);
      std::fill(sr.begin(), sr.end(), 0.0f);
      drum_voices_render(grouped, params, levels, s, gl.data(), gr.data(), kBlock);
      for (int v = 0; v < kDrumVoiceCount; ++v)
        drum_voice_render(single[v], params[v], levels[v], s, sl.data(), sr.data(), kBlock);
      for (uint32_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(gl[i], sl[i]) << change.name << ": block " << block << ", frame " << i;
        ASSERT_EQ(gr[i], sr[i]) << change.name << ": block " << block << ", frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vq::test
