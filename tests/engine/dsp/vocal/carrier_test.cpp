// The carrier synth's note logic, watched through the vocoder's Tap: chords, midi voices, follow and
// harmony.
#include "engine/dsp/vocal/carrier.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/vocal/vocoder.h"
#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

constexpr std::array<uint8_t, 12> kCMajor = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
constexpr std::array<uint8_t, 12> kBlues = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
constexpr std::array<uint8_t, 12> kChromatic = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

uint32_t classes(std::initializer_list<int> pcs) {
  uint32_t m = 0;
  for (int pc : pcs) m |= 1u << pc;
  return m;
}

TEST(CarrierChord, ShapesOnScalesAndFixedIntervals) {
  struct Case {
    int32_t root;
    uint64_t shape;
    std::array<uint8_t, 12> mask;
    std::vector<int32_t> notes;
  };
  const Case cases[] = {
      {48, 0, kCMajor, {48}},
      {48, 1, kCMajor, {48, 60}},
      {49, 2, kCMajor, {49, 56, 61}},
      {48, 3, kCMajor, {48, 52, 55}},
      {50, 3, kCMajor, {50, 53, 57}},  // D minor from the key's own notes
      {59, 3, kCMajor, {59, 62, 65}},  // B diminished
      {48, 4, kCMajor, {48, 52, 55, 59}},
      {48, 5, kCMajor, {48, 55, 64}},
      {48, 3, kBlues, {48, 53, 55}},      // C, F, G: the 2nd and 4th blues steps
      {48, 3, kChromatic, {48, 52, 55}},  // no usable scale: fixed major triad
      {48, 4, kChromatic, {48, 52, 55, 59}},
      {48, 5, kChromatic, {48, 55, 64}},
      {-5, 3, kCMajor, {-5, -1, 2}},  // notes are not limited to 0..127
      {48, 9, kCMajor, {48}},
  };
  for (const Case& c : cases) {
    const CarrierChord got = carrier_chord(c.root, c.shape, c.mask);
    ASSERT_EQ(got.count, c.notes.size()) << c.root << " shape " << c.shape;
    for (size_t i = 0; i < c.notes.size(); ++i)
      EXPECT_EQ(got.notes[i], c.notes[i]) << c.root << " shape " << c.shape;
  }
}

std::unique_ptr<Device> vocoder(const ParamMap& p) {
  auto d = make_vocoder_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(p);
  return d;
}

TEST(CarrierNotes, ChordModeSnapsTheRootForScaleShapes) {
  struct Case {
    double chord, root, key;
    float lowest;
    uint32_t mask;
  };
  const Case cases[] = {
      {3, 49, 0, 48.0f, classes({0, 4, 7})},  // C# ties between C and D: down to C
      {2, 49, 0, 49.0f, classes({1, 8})},     // a fifth does not snap
      {4, 60, 7, 60.0f, classes({0, 4, 7, 11})},
      {5, 62, 0, 62.0f, classes({2, 9, 5})},  // open D minor: D, A, F + 12
  };
  for (const Case& c : cases) {
    auto d = vocoder(test::params_with(
        "vocoder",
        {{"notes", 1}, {"chord", c.chord}, {"root", c.root}, {"key", c.key}, {"follow_project", 0}}));
    Stereo s(9600);
    test::run(*d, s, {.block = 480});
    EXPECT_FLOAT_EQ(d->tap()->slot(2), c.lowest) << c.chord << " " << c.root;
    EXPECT_EQ(static_cast<uint32_t>(d->tap()->slot(3)), c.mask) << c.chord << " " << c.root;
  }
}

TEST(CarrierNotes, MidiVoicesStealTheOldestAndReleaseOnNoteOff) {
  auto d = vocoder(test::params_with("vocoder", {{"notes", 2}, {"octave", 0}}));
  std::vector<BlockEvent> on;
  for (uint8_t k = 0; k < 9; ++k) on.push_back(BlockEvent{k, 0x91, static_cast<uint8_t>(60 + k), 100, 3});
  Stereo s(256);
  ProcessContext ctx;
  ctx.events = on;
  d->process(std::span<float>(s.l.data(), 256), std::span<float>(s.r.data(), 256), ctx);
  // The control step of the next block publishes what the events did.
  ProcessContext none;
  d->process(std::span<float>(s.l.data(), 32), std::span<float>(s.r.data(), 32), none);
  EXPECT_EQ(static_cast<uint32_t>(d->tap()->slot(3)), classes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FLOAT_EQ(d->tap()->slot(2), 61.0f);

  // Releasing the ninth key silences the voice it took; the stolen note does not come back. The note-off
  // is stamped at the block's end and still counts.
  const BlockEvent off[] = {{32, 0x80, 68, 0, 3}};
  ctx.events = off;
  d->process(std::span<float>(s.l.data(), 32), std::span<float>(s.r.data(), 32), ctx);
  d->process(std::span<float>(s.l.data(), 32), std::span<float>(s.r.data(), 32), none);
  EXPECT_EQ(static_cast<uint32_t>(d->tap()->slot(3)), classes({1, 2, 3, 4, 5, 6, 7}));

  const BlockEvent all_off[] = {{0, 0xB3, 123, 0, 3}};
  ctx.events = all_off;
  d->process(std::span<float>(s.l.data(), 32), std::span<float>(s.r.data(), 32), ctx);
  EXPECT_EQ(d->tap()->slot(3), 0.0f);
  EXPECT_EQ(d->tap()->slot(2), 0.0f);
}

// Sings the notes (MIDI numbers, `seconds` each) into the vocoder and returns slots 1, 2 and 3 after each.
std::vector<std::array<float, 3>> sing(Device& d, std::initializer_list<double> notes, double seconds) {
  std::vector<std::array<float, 3>> out;
  for (double note : notes) {
    const double hz = 440.0 * std::exp2((note - 69.0) / 12.0);
    Stereo s = test::voiced(
        {.rate = 48000.0, .hz = hz, .amp = 0.3f, .frames = static_cast<size_t>(48000.0 * seconds)});
    test::run(d, s, {.block = 240});
    out.push_back({d.tap()->slot(1), d.tap()->slot(2), d.tap()->slot(3)});
  }
  return out;
}

TEST(CarrierNotes, FollowLandsTheSungNoteOnTheKey) {
  auto d = vocoder(test::params_with("vocoder", {{"notes", 0}, {"chord", 0}, {"follow_project", 0}}));
  const auto r = sing(*d, {69.0, 69.45, 62.0}, 0.5);
  EXPECT_NEAR(r[0][0], 69.0f, 0.1f);
  EXPECT_NEAR(r[0][1], 69.0f, 1e-3f);
  EXPECT_EQ(static_cast<uint32_t>(r[0][2]), classes({9}));
  EXPECT_NEAR(r[1][0], 69.45f, 0.1f);
  EXPECT_NEAR(r[1][1], 69.0f, 1e-3f);  // snap 1: on the scale note
  EXPECT_NEAR(r[2][1], 62.0f, 1e-3f);

  auto glide =
      vocoder(test::params_with("vocoder", {{"notes", 0}, {"chord", 0}, {"follow_project", 0}, {"snap", 0}}));
  const auto g = sing(*glide, {69.45}, 0.5);
  EXPECT_NEAR(g[0][1], g[0][0], 0.02f);  // snap 0: the exact sung pitch
}

TEST(CarrierNotes, HarmonyChangesChordOnlyWhenTheMelodyLeavesIt) {
  auto d = vocoder(test::params_with("vocoder", {{"notes", 3}, {"root", 48}, {"follow_project", 0}}));
  const auto r = sing(*d, {64.0, 67.0, 65.0}, 1.0);
  EXPECT_FLOAT_EQ(r[0][1], 48.0f);  // E: C major, the best-rated triad holding E
  EXPECT_EQ(static_cast<uint32_t>(r[0][2]), classes({0, 4, 7}));
  EXPECT_FLOAT_EQ(r[1][1], 48.0f);     // G is in the C chord
  EXPECT_NEAR(r[2][1], 53.0f, 0.01f);  // F leaves it: F major placed at 53
  EXPECT_EQ(static_cast<uint32_t>(r[2][2]), classes({5, 9, 0}));
}

TEST(CarrierNotes, FollowAndHarmonyStaySilentUntilAPitchIsFound) {
  for (double notes : {0.0, 3.0}) {
    auto d = vocoder(test::params_with("vocoder", {{"notes", notes}}));
    Stereo s = test::stereo_noise({.frames = 24000, .amp = 0.001f, .seed = 4});
    test::run(*d, s, {.block = 240});
    EXPECT_EQ(d->tap()->slot(3), 0.0f) << notes;
    EXPECT_EQ(d->tap()->slot(2), 0.0f) << notes;
  }
}

size_t notes_index() {
  const DeviceSpec* spec = builtin_spec("vocoder");
  for (size_t i = 0; i < spec->params.size(); ++i)
    if (spec->params[i].name == "notes") return i;
  ADD_FAILURE() << "no notes parameter";
  return 0;
}

// One block of a sung 200 Hz with these events; the output's RMS.
double sing_block(Vocoder& v, size_t frames, std::span<const BlockEvent> events = {}) {
  Stereo s = test::voiced({.rate = 48000.0, .hz = 200.0, .amp = 0.3f, .frames = frames});
  ProcessContext ctx;
  ctx.events = events;
  v.process(std::span<float>(s.l), std::span<float>(s.r), ctx);
  return test::rms(s.l);
}

// In midi mode only note-offs close voices, and the earlier mode's voices hold no key: the switch itself
// lets them go, through the release and where they sounded, and keeps the voices of keys taken with it.
TEST(CarrierNotes, SwitchingToMidiReleasesTheEarlierModesVoices) {
  struct Case {
    double from, octave;
    std::vector<uint8_t> keys;  // pressed in the block of the switch
  };
  const Case cases[] = {
      {3, 0, {}}, {3, 1, {}}, {0, -1, {}}, {1, 2, {}}, {3, 0, {72}}, {1, -1, {50, 57}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from notes " << c.from << ", octave " << c.octave << ", "
                                    << c.keys.size() << " keys");
    std::unique_ptr<Vocoder> v = vocoder_new();
    v->set_params(
        test::params_with("vocoder", {{"notes", c.from}, {"octave", c.octave}, {"follow_project", 0}}));
    for (int k = 0; k < 100; ++k) sing_block(*v, 240);
    ASSERT_NE(v->tap()->slot(3), 0.0f);
    std::array<float, 8> level, sounding;
    for (size_t i = 0; i < 8; ++i) {
      level[i] = v->voices[i].level;
      sounding[i] = v->voices[i].pitch;
    }

    ASSERT_TRUE(v->set_param(notes_index(), 2.0));
    std::vector<BlockEvent> on;
    for (uint8_t key : c.keys) on.push_back(BlockEvent{0, 0x90, key, 127, 3});
    sing_block(*v, 16, on);
    const float o = 12.0f * static_cast<float>(c.octave);
    for (size_t i = 0; i < 8; ++i) {
      const CarrierVoice& now = v->voices[i];
      if (now.midi_note != 255 || level[i] == 0.0f) continue;
      EXPECT_EQ(now.gate, 0.0f) << "voice " << i;
      EXPECT_GT(now.level, 0.5f * level[i]) << "voice " << i;  // released, not cut
      EXPECT_LT(now.level, level[i]) << "voice " << i;
      EXPECT_NEAR(now.pitch + o, sounding[i], 1e-3f) << "voice " << i;
    }

    double after = 0.0;
    for (int k = 0; k < 100; ++k) sing_block(*v, 240);  // the release runs out
    for (int k = 0; k < 40; ++k) after = std::max(after, sing_block(*v, 240));
    uint32_t held = 0;
    float lowest = INFINITY;
    for (uint8_t key : c.keys) {
      held |= 1u << (key % 12);
      lowest = std::min(lowest, key + o);
    }
    EXPECT_EQ(static_cast<uint32_t>(v->tap()->slot(3)), held);
    EXPECT_EQ(v->tap()->slot(2), c.keys.empty() ? 0.0f : lowest);
    if (c.keys.empty()) {
      EXPECT_LT(after, 1e-5);
    }

    // Host notes sound alone.
    const BlockEvent more[] = {{0, 0x90, 100, 100, 3}, {0, 0x90, 101, 100, 3}};
    sing_block(*v, 240, more);
    sing_block(*v, 240);
    EXPECT_EQ(static_cast<uint32_t>(v->tap()->slot(3)), held | classes({4, 5}));
    EXPECT_EQ(v->tap()->slot(2), std::min(lowest, 100.0f + o));
  }
}

// Leaving midi mode, the chord or sung notes take the voices and the held keys are let go; the voices
// glide on from where they sounded.
TEST(CarrierNotes, SwitchingFromMidiLetsTheKeysGoFromWhereTheySounded) {
  for (const double to : {0.0, 1.0, 3.0}) {
    for (const double octave : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << "to notes " << to << ", octave " << octave);
      std::unique_ptr<Vocoder> v = vocoder_new();
      v->set_params(test::params_with("vocoder", {{"notes", 2}, {"octave", octave}, {"follow_project", 0}}));
      const BlockEvent on[] = {{0, 0x90, 61, 100, 3}, {0, 0x90, 66, 100, 3}, {0, 0x90, 70, 100, 3}};
      sing_block(*v, 240, on);
      for (int k = 0; k < 20; ++k) sing_block(*v, 240);
      std::array<float, 8> sounding;
      for (size_t i = 0; i < 8; ++i) sounding[i] = v->voices[i].pitch + 12.0f * static_cast<float>(octave);

      ASSERT_TRUE(v->set_param(notes_index(), to));
      sing_block(*v, 16);
      for (size_t i = 0; i < 3; ++i) {
        const CarrierVoice& now = v->voices[i];
        EXPECT_EQ(now.midi_note, 255) << "voice " << i;
        EXPECT_NEAR(now.pitch, sounding[i], 0.5f) << "voice " << i;  // glides from where it sounded
      }

      // The keys (C#, F# and A#, outside C major) are gone; the new mode's notes sound.
      for (int k = 0; k < 150; ++k) sing_block(*v, 240);
      const auto mask = static_cast<uint32_t>(v->tap()->slot(3));
      EXPECT_NE(mask, 0u);
      EXPECT_EQ(mask & classes({1, 6, 10}), 0u);
    }
  }
}

// The synth's samples one voice after another, as written out for a single voice: the lanes it runs the
// voices in must give exactly these samples and phases.
float reference_saw(float t, float d) {
  float blep = 0.0f;
  if (t < d) {
    const float u = t / d;
    blep = 2.0f * u - u * u - 1.0f;
  } else if (t > 1.0f - d) {
    const float u = (t - 1.0f) / d;
    blep = u * u + 2.0f * u + 1.0f;
  }
  return 2.0f * t - 1.0f - blep;
}

float reference_wrap(float t) { return t >= 1.0f ? t - 1.0f : t; }

float reference_sample(Vocoder& v) {
  float sum = 0.0f;
  for (CarrierVoice& c : v.voices) {
    if (c.level == 0.0f) continue;
    float s = 0.0f;
    for (uint32_t k = 0; k < v.unison; ++k) {
      const float t = c.phases[k], d = c.increments[k];
      if (v.settings.wave == 1) {
        s += (reference_saw(t, d) - reference_saw(reference_wrap(t + 0.5f), d)) * 0.5f;
      } else if (v.settings.wave == 2) {
        s += (reference_saw(t, d) - reference_saw(reference_wrap(t + 0.1f), d)) * 0.85f;
      } else {
        s += reference_saw(t, d);
      }
      c.phases[k] = reference_wrap(t + d);
    }
    sum += c.level * s;
  }
  return sum * v.normaliser * 0.4f;
}

TEST(CarrierSynth, VoicesInLanesPlayExactlyAsOneVoiceAfterAnother) {
  struct Case {
    uint64_t wave;
    uint32_t unison;
    std::vector<int> sounding;  // voices with a level; the others are silent
    float spread = 0.0411f;  // the increments grow by this from voice to voice and oscillator to oscillator
  };
  const Case cases[] = {
      {0, 5, {0, 1, 2}},                 // super saw, a triad: the four-lane path
      {0, 1, {0, 1, 2, 3, 4, 5, 6, 7}},  // eight voices: the eight-lane path
      {1, 3, {1, 3, 6}},                 // square, a voice above the first four
      {2, 5, {0, 2, 4, 5, 7}},           // pulse
      {0, 3, {}},                        // silence
      // Notes in the voice's range, whose phases mostly stay far from the wrap for a whole run, with
      // the runs that come near it between.
      {0, 5, {0, 1, 2}, 0.0007f},
      {0, 5, {0, 1, 2, 3, 4, 5, 6, 7}, 0.0007f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wave " << c.wave << ", spread " << c.spread << ", " << c.unison
                                    << " oscillators, " << c.sounding.size() << " voices");
    std::unique_ptr<Vocoder> lanes = vocoder_new();
    lanes->settings.wave = c.wave;
    lanes->unison = c.unison;
    lanes->normaliser = 0.37f;
    for (size_t i = 0; i < lanes->voices.size(); ++i) {
      CarrierVoice& voice = lanes->voices[i];
      voice.level = 0.0f;
      for (uint32_t k = 0; k < 5; ++k) voice.increments[k] = 0.003f + c.spread * static_cast<float>(i + k);
    }
    for (int i : c.sounding)
      lanes->voices[static_cast<size_t>(i)].level = 0.25f + 0.1f * static_cast<float>(i);
    std::unique_ptr<Vocoder> plain = vocoder_new();
    plain->settings.wave = c.wave;
    plain->unison = c.unison;
    plain->normaliser = lanes->normaliser;
    plain->voices = lanes->voices;

    // Runs of every length a control block can leave, long enough for every oscillator to wrap.
    for (size_t run = 1, played = 0; played < 600; run = run % 16 + 1) {
      float got[16];
      carrier_synth_block(*lanes, got, run);
      for (size_t j = 0; j < run; ++j) {
        const float want = reference_sample(*plain);
        ASSERT_EQ(std::bit_cast<uint32_t>(got[j]), std::bit_cast<uint32_t>(want))
            << "frame " << played + j << ": " << got[j] << " against " << want;
      }
      played += run;
    }
    for (size_t i = 0; i < lanes->voices.size(); ++i) {
      for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(lanes->voices[i].phases[k], plain->voices[i].phases[k])
            << "voice " << i << ", oscillator " << k;
      }
    }
  }
}

}  // namespace
}  // namespace vq
