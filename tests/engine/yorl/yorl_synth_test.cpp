// The Yorl synth device on its own: parameter roads, table choices and user slots, the route build,
// voice allocation, sustain, the mono stack, the idle rule, determinism and extremes.
#include "engine/yorl/yorl_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/wavetable_cache.h"
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

size_t row_of(std::string_view name) {
  const auto r = yorl_param_index(name);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(0);
}

// A synth at 48 kHz with the catalog's defaults, played in blocks.
struct Play {
  std::unique_ptr<YorlSynth> synth = std::make_unique<YorlSynth>();
  ParamMap map = builtin_default_params("yorl");
  std::vector<BlockEvent> events;
  std::vector<float> left, right;
  uint64_t position = 0;
  double tempo = 120.0;

  explicit Play(float rate = 48000.0f) {
    synth->set_sample_rate(rate, 1024);
    synth->set_params(map);
  }
  void set(std::string_view name, double v) {
    map[std::string(name)] = v;
    synth->set_params(map);
  }
  void on(uint8_t note, uint8_t velocity = 100, uint8_t channel = 0) {
    events.push_back({0, static_cast<uint8_t>(0x90 | channel), note, velocity, 3});
  }
  void off(uint8_t note, uint8_t channel = 0) {
    events.push_back({0, static_cast<uint8_t>(0x80 | channel), note, 0, 3});
  }
  void cc(uint8_t number, uint8_t value) { events.push_back({0, 0xB0, number, value, 3}); }
  // Renders `frames`, the events at the block's start; answers the block's output.
  void block(size_t frames = 256) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    ProcessContext ctx;
    ctx.events = events;
    ctx.position = position;
    ctx.tempo = tempo;
    synth->process(left, right, ctx);
    events.clear();
    position += frames;
  }  // Renders `count` blocks of 256 and answers each block's left, then right, one after another.
  std::vector<float> stereo_blocks(int count) {
    std::vector<float> out;
    for (int b = 0; b < count; ++b) {
      block();
      out.insert(out.end(), left.begin(), left.end());
      out.insert(out.end(), right.begin(), right.end());
    }
    return out;
  }

  void seconds(double s) {
    for (size_t done = 0; done < static_cast<size_t>(s * 48000.0); done += 256) block();
  }
  size_t in_state(uint8_t state) const {
    return static_cast<size_t>(std::count_if(synth->voices().begin(), synth->voices().end(),
                                             [state](const YorlVoice& v) { return v.state == state; }));
  }
  const YorlVoice* voice_of(int note, uint8_t state) const {
    for (const YorlVoice& v : synth->voices())
      if (v.note == note && v.state == state) return &v;
    return nullptr;
  }
};

// How far a run strays from a reference of the same length, and how loud the reference gets.
struct Comparison {
  float worst = 0.0f, loudest = 0.0f;
};
Comparison compare(const std::vector<float>& run, const std::vector<float>& reference) {
  Comparison c;
  for (size_t i = 0; i < run.size() && i < reference.size(); ++i) {
    c.worst = std::max(c.worst, std::fabs(run[i] - reference[i]));
    c.loudest = std::max(c.loudest, std::fabs(reference[i]));
  }
  return c;
}

TEST(YorlSynth, SetParamRoundsWholeRowsAndLeavesMainThreadRowsToTheMap) {
  Play r;
  EXPECT_TRUE(r.synth->set_param(row_of("voices"), 8.0));
  EXPECT_EQ(r.synth->value_as_set(row_of("voices")), 8.0f);
  EXPECT_FALSE(r.synth->set_param(row_of("voices"), 7.5)) << "a fraction goes the way of set_params";
  r.set("voices", 7.5);
  EXPECT_EQ(r.synth->value_as_set(row_of("voices")), 7.5f);
  EXPECT_FALSE(r.synth->set_param(row_of("fx_reverb_size"), 0.9));
  EXPECT_FALSE(r.synth->set_param(row_of("osc1_table"), 5.0));
  EXPECT_FALSE(r.synth->set_param(501, 1.0));
  EXPECT_FALSE(r.synth->set_param(row_of("fx_dist_type"), 3.0)) << "the rack's rows go the way of the map";
  EXPECT_TRUE(r.synth->set_param(row_of("filter1_type"), 3.0));
  EXPECT_EQ(r.synth->value_as_set(row_of("filter1_type")), 3.0f);
  EXPECT_TRUE(r.synth->set_param(row_of("mod1_amt"), 5.0)) << "clamped into -1..1";
  EXPECT_EQ(r.synth->value_as_set(row_of("mod1_amt")), 1.0f);
}

TEST(YorlSynth, ADestinationGlidesWhileANoteSoundsAndLandsAtOnceInSilence) {
  Play r;
  const size_t cutoff = row_of("filter1_cutoff");
  ASSERT_TRUE(r.synth->set_param(cutoff, 500.0));
  EXPECT_EQ(r.synth->live_value(cutoff), 500.0f) << "nothing sounds: at once";
  ASSERT_TRUE(r.synth->set_param(cutoff, 20000.0));
  r.on(60);
  r.block(64);
  ASSERT_TRUE(r.synth->set_param(cutoff, 500.0));
  EXPECT_EQ(r.synth->value_as_set(cutoff), 500.0f);
  r.block(576);  // 12 ms: one time constant of the normalised position
  const float expected = yorl_norm_to_value(
      cutoff,
      yorl_value_to_norm(cutoff, 500.0f) +
          (yorl_value_to_norm(cutoff, 20000.0f) - yorl_value_to_norm(cutoff, 500.0f)) * std::exp(-1.0f));
  EXPECT_NEAR(r.synth->live_value(cutoff), expected, expected * 0.05f);
  r.block(48000 / 4);
  EXPECT_EQ(r.synth->live_value(cutoff), 500.0f);
}

// Settling lands a glide under a sounding note and keeps the note; a level sent at the first frame and
// settled plays the first note as the level loaded with the device does (no ramp from the old gain).
TEST(YorlSynth, SettleLandsTheGlidesAndKeepsTheVoices) {
  Play r;
  const size_t cutoff = row_of("filter1_cutoff");
  ASSERT_TRUE(r.synth->set_param(cutoff, 20000.0));
  r.on(60);
  r.block(64);
  ASSERT_TRUE(r.synth->set_param(cutoff, 500.0));
  r.block(64);
  ASSERT_NE(r.synth->live_value(cutoff), 500.0f) << "gliding";
  const size_t sounding = r.in_state(kVoiceHeld);
  ASSERT_GT(sounding, 0u);
  r.synth->settle();
  EXPECT_EQ(r.synth->live_value(cutoff), 500.0f);
  EXPECT_EQ(r.in_state(kVoiceHeld), sounding);

  Play loaded, sent;
  loaded.set("level_db", -30.0);
  loaded.synth->reset();
  sent.synth->reset();
  ASSERT_TRUE(sent.synth->set_param(row_of("level_db"), -30.0));
  sent.synth->settle();
  loaded.on(60);
  sent.on(60);
  loaded.block(512);
  sent.block(512);
  ASSERT_GT(*std::max_element(loaded.left.begin(), loaded.left.end()), 1e-4f);
  EXPECT_EQ(loaded.left, sent.left);
  EXPECT_EQ(loaded.right, sent.right);
}

TEST(YorlSynth, TableValuesPickFactoryTablesUserSlotsOrTheSubTable) {
  Play r;
  const Wavetable* sub = r.synth->osc_table(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->number, 0u);
  const auto kept = yorl_factory_table(7);
  r.set("osc1_table", 7.9);
  EXPECT_EQ(r.synth->osc_table(0), kept.get());
  r.set("osc1_table", 400.0);  // clamped to 162: user slot 3, empty
  EXPECT_EQ(r.synth->osc_table(0), sub);
  r.set("osc1_table", -5.0);
  EXPECT_EQ(r.synth->osc_table(0), sub);

  YorlState two;
  two.user = {*yorl_resampled_table("Gnash"), *yorl_resampled_table("Rivet_Gun")};
  r.set("osc2_table", 161);
  EXPECT_EQ(r.synth->osc_table(1), sub) << "no tables loaded yet";
  r.synth->load_state(yorl_state_write(two));
  ASSERT_NE(r.synth->user_table(1), nullptr);
  r.synth->set_params(r.map);  // the same map: the new tables reach the oscillators now
  EXPECT_EQ(r.synth->osc_table(1), r.synth->user_table(1));
}

TEST(YorlSynth, AfterTheFirstBlockATableIsTakenOnlyWhenAlive) {
  Play r;
  r.block(64);
  r.set("osc1_table", 150);  // nobody holds it: the oscillator keeps what it has
  EXPECT_EQ(r.synth->osc_table(0)->number, 0u);
  const auto held = yorl_factory_table(150);
  r.synth->set_params(r.map);
  EXPECT_EQ(r.synth->osc_table(0), held.get());
}

TEST(YorlSynth, TheUserFingerprintSeesTheSlotOfEachTable) {
  const UserTable a = *yorl_resampled_table("Gnash");
  const UserTable b = *yorl_resampled_table("Rivet_Gun");
  using Slots = std::vector<std::optional<UserTable>>;
  const Slots first = {a, std::nullopt, std::nullopt};
  const Slots moved = {std::nullopt, a, std::nullopt};
  const Slots ab = {a, b, std::nullopt};
  const Slots ba = {b, a, std::nullopt};
  EXPECT_NE(yorl_user_fingerprint(first), yorl_user_fingerprint(moved));
  EXPECT_NE(yorl_user_fingerprint(ab), yorl_user_fingerprint(ba));
  EXPECT_EQ(yorl_user_fingerprint(ab), yorl_user_fingerprint(Slots{a, b, std::nullopt}));

  Play r;
  YorlState s;
  s.user = first;
  r.synth->load_state(yorl_state_write(s));
  const Wavetable* built = r.synth->user_table(0);
  ASSERT_NE(built, nullptr);
  r.synth->load_state(yorl_state_write(s));
  EXPECT_EQ(r.synth->user_table(0), built) << "the same tables are not built again";
  s.user = moved;
  r.synth->load_state(yorl_state_write(s));
  EXPECT_EQ(r.synth->user_table(0), nullptr);
  EXPECT_NE(r.synth->user_table(1), nullptr);
}

TEST(YorlSynth, SlotsCompileIntoVoiceAndGlobalRoutes) {
  const auto dst = yorl_mod_destinations();
  auto index_of = [&](std::string_view name) {
    const size_t r = row_of(name);
    return static_cast<double>(std::find(dst.begin(), dst.end(), r) - dst.begin() + 1);
  };
  struct Case {
    double src, dst, amt;
    size_t voice, global;
  } cases[] = {
      {9, index_of("level_db"), 0.5, 0, 1},
      {9, index_of("fx_reverb_mix"), -0.2, 0, 1},
      {5, index_of("filter1_cutoff"), 0.3, 1, 0},
      {9, index_of("filter1_cutoff"), 0.0, 0, 0},  // no depth
      {0, index_of("filter1_cutoff"), 0.3, 0, 0},  // no source
      {9, 0, 0.3, 0, 0},                           // no destination
  };
  for (const Case& c : cases) {
    Play r;
    r.set("mod1_src", c.src);
    r.set("mod1_dst", c.dst);
    r.set("mod1_amt", c.amt);
    EXPECT_EQ(r.synth->voice_route_count(), c.voice) << c.src << " " << c.dst << " " << c.amt;
    EXPECT_EQ(r.synth->global_route_count(), c.global) << c.src << " " << c.dst << " " << c.amt;
  }
}

TEST(YorlSynth, PolyStealsTheOldestReleasedThenTheOldestHeld) {
  {
    Play r;
    r.set("voices", 2);
    r.on(60);
    r.on(62);
    r.on(64);
    r.block(64);  // 1.3 ms: the stolen voice is still fading
    EXPECT_NE(r.voice_of(60, kVoiceStolen), nullptr);
    EXPECT_NE(r.voice_of(62, kVoiceHeld), nullptr);
    EXPECT_NE(r.voice_of(64, kVoiceHeld), nullptr);
    r.block(48 * 3);  // the 4 ms steal fade has ended
    EXPECT_EQ(r.voice_of(60, kVoiceStolen), nullptr);
  }
  {
    Play r;
    r.set("voices", 2);
    r.on(60);
    r.off(60);
    r.on(62);
    r.on(64);
    r.block(64);
    EXPECT_NE(r.voice_of(60, kVoiceStolen), nullptr) << "the released voice goes first";
    EXPECT_NE(r.voice_of(62, kVoiceHeld), nullptr);
  }
}

// One poly voice: a new note steals the sounding one, and within its 4 ms fade the mode goes to mono. The
// next note re-targets the fading voice, which comes back up to full level: it plays as loud as the same
// note started from rest (it stayed where its fade had got to, 1.6 to 9.6 dB low for its whole life).
TEST(YorlSynth, AVoiceReTargetedWhileFadingOutComesBackToFullLevel) {
  const auto level = [](const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
  };
  const auto tail = [&](Play& p) {
    std::vector<float> out;
    for (int b = 0; b < 750; ++b) {  // 0.5 s
      p.block(32);
      out.insert(out.end(), p.left.begin(), p.left.end());
    }
    return level(out);
  };
  Play rest;
  rest.set("mode", 1);
  rest.on(64);
  for (int b = 0; b < 1500; ++b) rest.block(32);
  const double reference = tail(rest);
  ASSERT_GT(reference, 0.01);
  for (int gap : {0, 1, 3, 5}) {  // blocks of 32 frames between the steal and the mode change
    SCOPED_TRACE(gap);
    Play p;
    p.set("voices", 1);
    p.on(60);
    for (int b = 0; b < 1500; ++b) p.block(32);
    p.on(62);
    p.block(32);
    ASSERT_NE(p.voice_of(60, kVoiceStolen), nullptr);
    for (int b = 0; b < gap; ++b) p.block(32);
    p.set("mode", 1);
    p.on(64);
    p.block(32);
    p.off(62);
    for (int b = 0; b < 1499; ++b) p.block(32);
    EXPECT_NEAR(20.0 * std::log10(tail(p) / reference), 0.0, 0.1);
  }
}

TEST(YorlSynth, TheSustainPedalReleasesOnlyTheMarkedVoices) {
  Play r;
  r.on(60);
  r.cc(64, 127);
  r.off(60);
  r.block();
  EXPECT_EQ(r.in_state(kVoiceHeld), 1u);
  r.on(60);  // a second voice; the mark is cleared
  r.cc(64, 0);
  r.block();
  EXPECT_EQ(r.in_state(kVoiceHeld), 2u);
  r.off(60);
  r.block();
  EXPECT_EQ(r.in_state(kVoiceHeld), 0u);
  EXPECT_EQ(r.in_state(kVoiceReleased), 2u);

  Play all;
  all.on(50);
  all.on(53);
  all.cc(64, 127);
  all.cc(123, 0);
  all.block();
  EXPECT_EQ(all.in_state(kVoiceHeld), 0u);
  all.on(55);
  all.off(55);
  all.block();
  EXPECT_EQ(all.voice_of(55, kVoiceHeld), nullptr) << "the pedal was cleared";
}

// A key let go under the pedal and struck again is down: in mono and legato the pedal coming up ended the
// voice all the same, with one or two keys held.
TEST(YorlSynth, ThePedalComingUpSparesAMonoKeyStruckAgain) {
  // Under the pedal: 60 on and off, then these keys struck and held; the pedal then comes up.
  const std::vector<uint8_t> held[] = {{60}, {62, 60}};
  for (int mode : {1, 2}) {
    for (const std::vector<uint8_t>& keys : held) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << keys.size() << " keys held");
      Play r;
      r.set("mode", mode);
      r.cc(64, 127);
      r.on(60);
      r.off(60);
      for (uint8_t k : keys) r.on(k);
      r.cc(64, 0);
      r.block();
      EXPECT_NE(r.voice_of(60, kVoiceHeld), nullptr);
      if (keys.size() < 2) continue;
      r.off(60);
      r.block();
      EXPECT_NE(r.voice_of(62, kVoiceHeld), nullptr) << "back to the key still down";
    }
  }
}

TEST(YorlSynth, MonoKeepsTheNewest32KeysAndLegatoDoesNotRetrigger) {
  Play r;
  r.set("mode", 1);
  for (int n = 0; n < 33; ++n) r.on(static_cast<uint8_t>(30 + n));
  r.block();
  for (int n = 32; n >= 1; --n) {
    r.off(static_cast<uint8_t>(30 + n));
    r.block(64);
    const YorlVoice& v = r.synth->voices()[0];
    if (n > 1) {
      EXPECT_EQ(v.note, 30 + n - 1);
      EXPECT_EQ(v.state, kVoiceHeld);
    } else {
      EXPECT_NE(v.state, kVoiceHeld) << "the first key fell off the stack";
    }
  }

  Play legato;
  legato.set("mode", 2);
  legato.on(60);
  legato.seconds(0.5);
  const uint8_t stage = legato.synth->voices()[0].env[0].stage;
  EXPECT_EQ(stage, kEnvDecay + (stage == kEnvSustain ? 1 : 0));
  legato.on(64);
  legato.block(64);
  EXPECT_EQ(legato.synth->voices()[0].env[0].stage, stage) << "no new attack";
  EXPECT_EQ(legato.synth->voices()[0].note, 64);
}

// A route on the glide time paces the glide as the modulated time itself would: macro4 at m with depth
// a glides like glide_ms set to the row's value at its position + a x m, with no route at all.
TEST(YorlSynth, AModulatedGlideTimeSetsHowLongTheGlideTakes) {
  constexpr double kBaseMs = 40.0;
  const RangeEntry& range = range_table()[row_of("glide_ms")];
  double lo = 0.0, hi = 1.0;  // the position of kBaseMs on the row's curve
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (range_value(range, static_cast<float>(mid)) < kBaseMs ? lo : hi) = mid;
  }
  const auto dst = yorl_mod_destinations();
  const double glide_dst =
      static_cast<double>(std::find(dst.begin(), dst.end(), row_of("glide_ms")) - dst.begin() + 1);
  // The ms from the second key until the voice sits on its note, in 64-frame blocks.
  auto glide_taken = [](Play& r) {
    r.seconds(0.2);  // the macro settles before any note
    r.on(48);
    r.block(64);
    r.on(60);
    size_t blocks = 0;
    while (r.synth->voices()[0].pitch != 60.0f && blocks < 4000) {
      r.block(64);
      ++blocks;
    }
    return static_cast<double>(blocks) * 64.0 / 48.0;
  };
  const struct {
    double macro, amount;
  } cases[] = {{0.0, 0.4}, {0.5, 0.4}, {1.0, 0.4}, {1.0, -0.15}, {1.0, -0.4}};
  for (const auto& c : cases) {
    Play routed;
    routed.set("mode", 1);
    routed.set("glide_ms", kBaseMs);
    routed.set("macro4", c.macro);
    routed.set("mod1_src", 18);  // macro4
    routed.set("mod1_dst", glide_dst);
    routed.set("mod1_amt", c.amount);
    Play direct;
    direct.set("mode", 1);
    direct.set("glide_ms", range_value(range, static_cast<float>(lo + c.amount * c.macro)));
    const double want = glide_taken(direct);
    EXPECT_NEAR(glide_taken(routed), want, 64.0 / 48.0)
        << "macro4 " << c.macro << " depth " << c.amount << ": glide_ms "
        << direct.synth->value_as_set(row_of("glide_ms"));
  }
}

// A note's first chunk has no chunk before it, yet a route on an envelope time must hold from its first
// sample: the routed note follows, millisecond by millisecond, a note whose attack is set to the row's
// value at its position + depth x source. A route whose source gives 0 changes no sample.
TEST(YorlSynth, ARoutedAttackTimeHoldsFromTheFirstSample) {
  const size_t attack = row_of("env1_attack_ms");
  const auto dst = yorl_mod_destinations();
  const double attack_dst = static_cast<double>(std::find(dst.begin(), dst.end(), attack) - dst.begin() + 1);
  constexpr size_t kMs = 48;
  constexpr size_t kSpan = 20;  // ms compared
  // Peak of each ms of a note of velocity 127 from its start.
  auto peaks = [](Play& r) {
    r.on(69, 127);
    std::vector<float> out;
    for (size_t m = 0; m < kSpan; ++m) {
      r.block(kMs);
      float p = 0.0f;
      for (size_t j = 0; j < kMs; ++j) p = std::max({p, std::fabs(r.left[j]), std::fabs(r.right[j])});
      out.push_back(p);
    }
    return out;
  };
  Play settled;
  settled.set("env1_attack_ms", 0.0);
  const std::vector<float> settled_peaks = peaks(settled);
  const float full_level = *std::max_element(settled_peaks.begin(), settled_peaks.end());
  ASSERT_GT(full_level, 0.05f);

  using Setup = void (*)(Play&);
  const struct {
    const char* what;
    double base_ms, amount;
    uint8_t source;
    double source_value;
    Setup setup;
  } cases[] = {
      {"macro1 on base 0", 0.0, 0.5, 15, 1.0, [](Play& r) { r.set("macro1", 1.0); }},
      {"macro1 on base 2", 2.0, 0.5, 15, 1.0, [](Play& r) { r.set("macro1", 1.0); }},
      {"velocity on base 0", 0.0, 0.5, 9, 1.0, [](Play&) {}},
      {"velocity on base 2", 2.0, 0.5, 9, 1.0, [](Play&) {}},
      // A per-voice square starts at +1, though its output so far reads 0.
      {"per-voice lfo1 on base 2", 2.0, 0.4, 5, 1.0,
       [](Play& r) {
         r.set("lfo1_poly", 1.0);
         r.set("lfo1_shape", 4.0);
         r.set("lfo1_rate", 0.01);
       }},
      {"macro1 at 0 on base 2", 2.0, 0.5, 15, 0.0, [](Play& r) { r.set("macro1", 0.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Play routed;
    routed.set("env1_attack_ms", c.base_ms);
    c.setup(routed);
    routed.set("mod1_src", c.source);
    routed.set("mod1_dst", attack_dst);
    routed.set("mod1_amt", c.amount);
    Play direct;
    c.setup(direct);
    const float moved = static_cast<float>(yorl_value_to_norm(attack, static_cast<float>(c.base_ms)) +
                                           c.amount * c.source_value);
    direct.set("env1_attack_ms", c.source_value == 0.0 ? c.base_ms : yorl_norm_to_value(attack, moved));
    const std::vector<float> got = peaks(routed);
    const std::vector<float> want = peaks(direct);
    if (c.source_value == 0.0) {
      EXPECT_EQ(got, want) << "a route that adds nothing changes no sample";
      continue;
    }
    EXPECT_LT(got[0], 0.03f * full_level)
        << "the first ms of a " << direct.synth->value_as_set(attack) << " ms attack";
    size_t m = 0;
    while (m < kSpan && std::fabs(got[m] - want[m]) <= 0.02f * want[m] + 1e-6f) ++m;
    const size_t at = std::min(m, kSpan - 1);
    EXPECT_EQ(m, kSpan) << "ms " << m << " peaks at " << got[at] << ", the set attack's at " << want[at];
  }
}

// The mode moved while keys are down: every key still ends what it started, and a key let go in poly
// mode is never fallen back to in mono mode.
TEST(YorlSynth, KeysEndTheirNotesAcrossAModeChange) {
  for (double mode : {1.0, 2.0}) {
    SCOPED_TRACE(mode);
    Play chord;
    chord.on(60);
    chord.on(64);
    chord.on(67);
    chord.block();
    chord.set("mode", mode);
    chord.off(60);
    chord.off(64);
    chord.off(67);
    chord.block();
    EXPECT_EQ(chord.in_state(kVoiceHeld), 0u) << "a poly voice outlived its key";

    Play pedal;
    pedal.on(60);
    pedal.on(64);
    pedal.block();
    pedal.set("mode", mode);
    pedal.cc(64, 127);
    pedal.off(60);
    pedal.off(64);
    pedal.block();
    EXPECT_EQ(pedal.in_state(kVoiceHeld), 2u) << "the pedal holds them";
    pedal.cc(64, 0);
    pedal.block();
    EXPECT_EQ(pedal.in_state(kVoiceHeld), 0u);

    Play back;
    back.set("mode", mode);
    back.on(60);
    back.block();
    back.set("mode", 0);
    back.off(60);
    back.block();
    back.set("mode", mode);
    back.on(64);
    back.off(64);
    back.block();
    EXPECT_EQ(back.in_state(kVoiceHeld), 0u) << "fell back to a key no longer down";
  }
}

// Two MPE fingers on one pitch, each on a channel of its own: letting one go leaves the other sounding,
// and the pedal holds each by its own key. A voice that mono play moved onto another channel's key ends
// with that key, in mono and in poly mode.
TEST(YorlSynth, AKeyEndsTheVoicesItHoldsOnItsOwnChannel) {
  Play mpe;
  mpe.on(60, 100, 2);
  mpe.on(60, 100, 3);
  mpe.block();
  ASSERT_EQ(mpe.in_state(kVoiceHeld), 2u);
  mpe.off(60, 2);
  mpe.block();
  EXPECT_EQ(mpe.in_state(kVoiceHeld), 1u) << "the other finger's note ended too";
  mpe.off(60, 3);
  mpe.block();
  EXPECT_EQ(mpe.in_state(kVoiceHeld), 0u);

  for (double after : {1.0, 0.0}) {
    SCOPED_TRACE(after);
    Play moved;
    moved.set("mode", 1);
    moved.on(60, 100, 2);
    moved.on(64, 100, 5);
    moved.block();
    moved.set("mode", after);
    moved.on(64, 100, 5);  // the key again: in poly mode a voice of its own beside the moved one
    moved.block();
    moved.off(64, 5);
    moved.off(60, 2);
    moved.block();
    EXPECT_EQ(moved.in_state(kVoiceHeld), 0u) << "a voice outlived the key that held it";
  }

  Play pedal;  // the pedal holds each finger's note by its own key
  pedal.cc(64, 127);
  pedal.on(60, 100, 2);
  pedal.off(60, 2);
  pedal.on(60, 100, 3);
  pedal.block();
  pedal.cc(64, 0);
  pedal.block();
  EXPECT_EQ(pedal.in_state(kVoiceHeld), 1u) << "the pedal let go of the first finger's note";
  pedal.off(60, 3);
  pedal.block();
  EXPECT_EQ(pedal.in_state(kVoiceHeld), 0u);

  Play mono;  // letting go of one finger falls back to the other, on the same pitch
  mono.set("mode", 1);
  mono.on(60, 100, 2);
  mono.on(60, 100, 3);
  mono.off(60, 3);
  mono.block();
  EXPECT_EQ(mono.in_state(kVoiceHeld), 1u) << "the first finger still holds its pitch";
  mono.off(60, 2);
  mono.block();
  EXPECT_EQ(mono.in_state(kVoiceHeld), 0u);
}

TEST(YorlSynth, IdleAfterAQuarterSecondOrSixWithATailEffectAndNeverWhenFrozen) {
  struct Case {
    const char* what;
    const char* on;
    const char* also;  // the reverb's mix 0 keeps its tail silent: the limit alone keeps it awake
    double idle_by;    // seconds after the release ends
    double awake_at;   // a time at which it must still be awake
  } cases[] = {
      {"plain", nullptr, nullptr, 0.3, 0.2},
      {"reverb", "fx_reverb_on", "fx_reverb_mix", 6.1, 5.9},
      {"frozen shimmer", "fx_shimmer_on", "fx_shimmer_freeze", -1.0, 8.0},
  };
  for (const Case& c : cases) {
    Play r;
    r.set("env1_release_ms", 1.0);
    if (c.on != nullptr) r.set(c.on, 1.0);
    if (c.also != nullptr) r.set(c.also, std::string_view(c.also) == "fx_reverb_mix" ? 0.0 : 1.0);
    r.on(60);
    r.block(512);
    r.off(60);
    r.block(256);  // the release ends
    EXPECT_EQ(r.in_state(kVoiceFree), kYorlVoices) << c.what;
    r.seconds(c.awake_at);
    EXPECT_FALSE(r.synth->idle()) << c.what;
    if (c.idle_by > 0.0) {
      r.seconds(c.idle_by - c.awake_at);
      EXPECT_TRUE(r.synth->idle()) << c.what;
      EXPECT_EQ(r.synth->tap()->slot(kYorlSlotIdle), 1.0f) << c.what;
    }
  }
}

TEST(YorlSynth, TheProcessingLoadOfEightVoicesReadsAboveASilentSynth) {
  // The two take turns in calls of mixed length, so that whatever else the machine does falls on both.
  Play silent, playing;
  playing.set("osc1_unison", 8);
  for (uint8_t n : {48, 52, 55, 60, 64, 67, 71, 72}) playing.on(n);
  uint32_t state = 0x2545f491u;
  for (size_t frames = 0; frames < 96000;) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const size_t n = 1 + state % 1024;
    silent.block(n);
    playing.block(n);
    if (frames == 0) {
      EXPECT_GT(playing.synth->tap()->slot(kYorlSlotCpu), 0.0f);  // the first call is timed
    }
    frames += n;
  }
  EXPECT_GT(playing.synth->tap()->slot(kYorlSlotCpu), 4.0f * silent.synth->tap()->slot(kYorlSlotCpu));
}

TEST(YorlSynth, TheSameNotesGiveTheSameSamplesAndResetStartsOver) {
  auto play = [](Play& r) {
    std::vector<float> out;
    r.set("osc1_unison", 5);
    r.set("noise_on", 1);
    r.on(57);
    r.on(64);
    for (int b = 0; b < 20; ++b) {
      r.block();
      out.insert(out.end(), r.left.begin(), r.left.end());
    }
    return out;
  };
  Play a, b;
  const auto first = play(a);
  EXPECT_EQ(first, play(b));
  a.synth->reset();
  EXPECT_EQ(first, play(a)) << "reset restores the seeds";
}

// A host may report a tempo no song has for a while. A tempo-synced LFO on the level of a held chord,
// shared or one per voice, keeps it finite meanwhile and playing as before once the song's tempo is back.
TEST(YorlSynth, ASyncedLfoOnTheSoundOutlastsATempoNoSongHas) {
  for (const bool poly : {false, true}) {
    for (const double odd : {1e300, 3.5e38, 1e39, 1e-300, 1e-30}) {
      SCOPED_TRACE(poly ? "per voice" : "shared");
      Play p;
      ASSERT_TRUE(yorl_mod_apply(p.map, "lfo1", "osc1_level", 1.0, std::nullopt).ok());
      p.set("lfo1_sync", 7);  // 1/4
      p.set("lfo1_poly", poly ? 1.0 : 0.0);
      p.on(57);
      p.on(64);
      float before = 0.0f, after = 0.0f;
      bool finite = true;
      // A stretch at the odd tempo between two at 120 BPM, each longer than the LFO's 0.5 s cycle.
      for (int b = 0; b < 220; ++b) {
        p.tempo = b >= 100 && b < 120 ? odd : 120.0;
        p.block();
        float peak = 0.0f;
        for (size_t i = 0; i < p.left.size(); ++i) {
          finite = finite && std::isfinite(p.left[i]) && std::isfinite(p.right[i]);
          peak = std::max({peak, std::fabs(p.left[i]), std::fabs(p.right[i])});
        }
        if (b >= 10 && b < 100) before = std::max(before, peak);
        if (b >= 125) after = std::max(after, peak);
      }
      EXPECT_TRUE(finite) << odd;
      ASSERT_GT(before, 0.05f) << odd;
      EXPECT_GT(after, 0.8f * before) << odd;
    }
  }
}

// Without a rack and with the filters off, filter 1, direct and dry all reach the output unchanged, so
// switching routes while a note plays must not change a sample either.
TEST(YorlSynth, RoutesAgreeWithoutFiltersOrRackEvenWhenSwitchedMidNote) {
  auto play = [](std::initializer_list<double> routes) {
    Play r;
    r.set("sub_on", 1);
    std::vector<float> out;
    bool first = true;
    for (const double route : routes) {
      r.set("osc1_route", route);
      r.set("sub_route", route);
      if (first) r.on(52);
      first = false;
      for (int b = 0; b < 4; ++b) {
        r.block(100);
        out.insert(out.end(), r.left.begin(), r.left.end());
      }
    }
    return out;
  };
  const auto reference = play({0, 0, 0, 0});
  EXPECT_EQ(play({3, 3, 3, 3}), reference) << "direct";
  EXPECT_EQ(play({4, 4, 4, 4}), reference) << "dry";
  EXPECT_EQ(play({0, 4, 3, 4}), reference) << "switched";
}

// A source routed direct and then switched off or routed away leaves nothing behind it, in parallel
// routing and in serial with filter 2 sharing: the direct bus kept its last chunk and the mix went on
// adding it, a 3 kHz buzz (a 16-frame loop) on every later note until the device was rebuilt.
TEST(YorlSynth, ASourceLeavingTheDirectBusLeavesNothingBehind) {
  struct Case {
    const char* what;
    double routing, filter2, balance;
    const char* change;  // sub_on to 0, or sub_route to filter 1
  };
  const Case cases[] = {{"parallel, sub off", 1, 0, 0.5, "sub_on"},
                        {"parallel, sub to filter 1", 1, 0, 0.5, "sub_route"},
                        {"serial, filter 2 sharing, sub off", 0, 1, 0.2, "sub_on"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto render = [&](double first_route) {
      Play p;
      p.set("osc1_on", 0);
      p.set("routing", c.routing);
      p.set("filter2_on", c.filter2);
      p.set("filter_balance", c.balance);
      p.set("sub_on", 1);
      p.set("sub_route", first_route);
      p.on(48);
      p.seconds(0.2);
      p.set(c.change, 0);
      p.off(48);
      p.on(60);
      std::vector<float> out;
      for (int b = 0; b < 40; ++b) {
        p.block();
        out.insert(out.end(), p.left.begin(), p.left.end());
      }
      return out;
    };
    const std::vector<float> after_direct = render(3);
    if (c.change == std::string_view("sub_on")) {
      // Every source is off now.
      EXPECT_EQ(*std::max_element(after_direct.begin(), after_direct.end()), 0.0f);
      EXPECT_EQ(*std::min_element(after_direct.begin(), after_direct.end()), 0.0f);
    } else {
      EXPECT_EQ(after_direct, render(0));  // as a sub that was on filter 1 all along
    }
  }
}

// A voice filter turned off and back on during a held note starts empty, as one never on before: kept
// from when it went off, its old state rang into the note (a louder peak, a doubled click).
TEST(YorlSynth, AFilterTurnedBackOnStartsEmpty) {
  struct Case {
    const char* what;
    size_t filter;  // 1 or 2
    double type, cutoff, res, morph;
  };
  const Case cases[] = {{"filter 1 peak", 1, 6, 400, 0.9, 1.0},
                        {"filter 1 lp12", 1, 0, 800, 0.9, 0.0},
                        {"filter 2 ladder", 2, 7, 600, 0.8, 0.0},
                        {"filter 2 comb", 2, 8, 300, 0.9, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "filter" + std::to_string(c.filter) + "_";
    const auto render = [&](bool on_before) {
      Play p;
      p.set("osc1_route", static_cast<double>(c.filter - 1));
      p.set(name + "type", c.type);
      p.set(name + "cutoff", c.cutoff);
      p.set(name + "res", c.res);
      p.set(name + "morph", c.morph);
      p.set(name + "on", on_before ? 1 : 0);
      p.on(45);
      p.seconds(0.3);
      p.set(name + "on", 0);
      p.seconds(0.2);
      p.set(name + "on", 1);
      return p.stereo_blocks(40);
    };
    const Comparison diff = compare(render(true), render(false));
    EXPECT_GT(diff.loudest, 0.01f);  // the note sounds through the filter
    EXPECT_LT(diff.worst, 1e-6f);
  }
}

// Mono Below turned to 0 while a wide chord plays and back up on a later note: its side filter starts
// empty, as one never on. Kept, the chord's side signal came back as a click at 150 Hz.
TEST(YorlSynth, MonoBelowTurnedBackUpStartsEmpty) {
  const auto render = [](bool on_before) {
    Play p;
    p.set("osc1_unison", 8);
    p.set("osc1_width", 2);
    p.set("osc1_detune", 1);
    p.set("mono_below", on_before ? 150 : 0);
    for (uint8_t n : {36, 43, 55}) p.on(n, 127);
    p.seconds(0.5);
    p.set("mono_below", 0);
    p.seconds(0.3);
    for (uint8_t n : {36, 43, 55}) p.off(n);
    p.seconds(1.5);
    p.on(72, 40);
    p.seconds(0.2);
    p.set("mono_below", 150);
    return p.stereo_blocks(40);
  };
  const Comparison c = compare(render(true), render(false));
  EXPECT_GT(c.loudest, 0.01f);  // the later note sounds
  EXPECT_LT(c.worst, 1e-6f);
}

// The vector reading of the oscillators gives the baseline build's samples, morphing frames included.
TEST(YorlSynth, BothBuildsOfTheOscillatorGiveTheSameSamples) {
  const auto dst = yorl_mod_destinations();
  const double pos_entry =
      static_cast<double>(std::find(dst.begin(), dst.end(), row_of("osc1_pos")) - dst.begin() + 1);
  auto play = [&] {
    Play r;
    r.set("osc1_table", 0);
    r.set("osc1_unison", 7);
    r.set("osc1_pos", 0.4);
    r.set("mod1_src", 5);
    r.set("mod1_dst", pos_entry);
    r.set("mod1_amt", 0.5);
    r.set("lfo1_rate", 9);
    r.on(45);
    r.on(81);
    std::vector<float> out;
    for (int b = 0; b < 40; ++b) {
      r.block(b % 2 == 0 ? 100 : 37);
      out.insert(out.end(), r.left.begin(), r.left.end());
      out.insert(out.end(), r.right.begin(), r.right.end());
    }
    return out;
  };
  const auto wide = play();
  const Isa before = limit_isa(Isa::baseline);
  const auto base = play();
  limit_isa(before);
  EXPECT_EQ(wide, base);
}

TEST(YorlSynth, TheControlStepFollowsTheRate) {
  for (const auto& [rate, step] :
       {std::pair{44100.0f, 16u}, {48000.0f, 16u}, {96000.0f, 32u}, {192000.0f, 64u}}) {
    Play r(rate);
    EXPECT_EQ(r.synth->control_step(), step) << rate;
    EXPECT_TRUE(r.synth->idle());
  }
}

TEST(YorlSynth, EveryRowAtItsExtremesGivesFiniteOutput) {
  const auto rows = yorl_param_table();
  Play r;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const double v : {rows[i].min, rows[i].max}) {
      ParamMap map = builtin_default_params("yorl");
      map[std::string(rows[i].name)] = v;
      // The row's own effect must reach the sound: switch on what it belongs to.
      for (const char* on : {"osc2_on", "sub_on", "noise_on", "filter1_on", "filter2_on"}) map[on] = 1.0;
      r.synth->reset();
      r.synth->set_params(map);
      r.on(36);
      r.on(96);
      for (int b = 0; b < 4; ++b) {
        r.block(128);
        for (size_t j = 0; j < r.left.size(); ++j)
          ASSERT_TRUE(std::isfinite(r.left[j]) && std::isfinite(r.right[j])) << rows[i].name << " = " << v;
      }
    }
  }
}

}  // namespace
}  // namespace vq
