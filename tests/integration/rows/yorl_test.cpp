// The Yorl synth played through the project's host: pitch, silence, voice stealing, mono and legato with
// glide, the filter on a saw, the soft clip, a saved state with a user table, and the audio thread's heap
// use while notes, tables, modulation rows and the sample rate change.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/util/json.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/yorl_state.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tools/alloc_counter/alloc_counter.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

double note_hz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

struct Yorl {
  std::unique_ptr<HostedPlugin> plugin = make_plugin("org.velquor.yorl");
  std::vector<HostParamInfo> params;
  std::vector<float> left, right;
  InputEventList pending;

  explicit Yorl(double rate = kRate) {
    if (!plugin) return;
    params = plugin->param_infos();
    EXPECT_TRUE(plugin->activate(rate, 1, kBlock));
  }
  uint32_t id(std::string_view key) const {
    const uint32_t want = param_id_for_name(key);
    for (const auto& p : params)
      if (p.id == want) return p.id;
    ADD_FAILURE() << "no parameter " << key;
    return 0;
  }
  // Applied at the start of the next block.
  void set(std::string_view name, double value) { pending.param_value(0, id(name), value); }
  void note_on(int key, double velocity = 0.8) { pending.note_on(0, static_cast<int16_t>(key), velocity); }
  void note_off(int key) { pending.note_off(0, static_cast<int16_t>(key)); }
  // Renders `seconds`, appending the output; pending events go into the first block.
  void render(double seconds) {
    const auto frames = static_cast<size_t>(seconds * plugin->sample_rate());
    for (size_t done = 0; done < frames;) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - done));
      ASSERT_NE(plugin->process(n, pending), CLAP_PROCESS_ERROR);
      pending.clear();
      const auto l = plugin->output(0, 0);
      const auto r = plugin->output(0, 1);
      left.insert(left.end(), l.begin(), l.begin() + n);
      right.insert(right.end(), r.begin(), r.begin() + n);
      done += n;
      plugin->run_main_thread_callbacks();
    }
  }
  std::span<const float> tail(double seconds) const {
    const auto n = std::min(left.size(), static_cast<size_t>(seconds * plugin->sample_rate()));
    return std::span<const float>(left).last(n);
  }
};

// Magnitude of one frequency over the window (Goertzel), normalised to the amplitude of a sine.
double tone_level(std::span<const float> x, double hz, double rate) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  double re = 0.0, im = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    // A Hann window keeps a strong neighbour from leaking into a weak harmonic.
    const double h =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(x.size()));
    re += x[i] * h * std::cos(w * static_cast<double>(i));
    im -= x[i] * h * std::sin(w * static_cast<double>(i));
  }
  return 4.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

struct PitchCase {
  const char* what;
  int note;
  const char* param;
  double value;
  double hz;
};

TEST(Yorl, DefaultPatchSoundsAtTheNotesPitch) {
  const PitchCase cases[] = {
      {"note 69", 69, nullptr, 0.0, 440.0},
      {"note 60", 60, nullptr, 0.0, 261.6256},
      {"pitch +12 st", 69, "pitch", 12.0, 880.0},
      {"fine -50 cents", 69, "fine", -50.0, 440.0 * std::exp2(-0.5 / 12.0)},
      {"osc1 octave -1", 69, "osc1_octave", -1.0, 220.0},
      {"osc1 semi +7", 60, "osc1_semi", 7.0, note_hz(67)},
  };
  for (const PitchCase& c : cases) {
    Yorl y;
    ASSERT_NE(y.plugin, nullptr);
    if (c.param != nullptr) y.set(c.param, c.value);
    y.note_on(c.note);
    y.render(1.0);
    const double got = crossing_hz(y.tail(0.5), kRate);
    EXPECT_NEAR(got, c.hz, c.hz * 2e-4) << c.what;
  }
}

TEST(Yorl, SilenceIsExactZerosAndAReleasedNoteReturnsToThem) {
  Yorl y;
  ASSERT_NE(y.plugin, nullptr);
  y.render(0.3);
  for (float v : y.left) ASSERT_EQ(v, 0.0f);
  for (float v : y.right) ASSERT_EQ(v, 0.0f);
  y.set("env1_release_ms", 100.0);
  y.note_on(64);
  y.render(0.5);
  EXPECT_GT(*std::max_element(y.left.begin(), y.left.end()), 0.05f);
  y.note_off(64);
  y.render(1.0);  // 100 ms of release, then the synth falls idle after 0.25 s below 1e-6
  const auto last = y.tail(0.4);
  EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](float v) { return v == 0.0f; }));
  const auto r = std::span<const float>(y.right).last(last.size());
  EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return v == 0.0f; }));
}

TEST(Yorl, TheThirdNoteStealsTheOldestAtTwoVoices) {
  Yorl y;
  ASSERT_NE(y.plugin, nullptr);
  y.set("voices", 2);
  y.note_on(60);
  y.render(0.1);
  y.note_on(64);
  y.render(0.1);
  y.note_on(67);
  y.render(0.4);
  const auto w = y.tail(0.25);
  const double c = tone_level(w, note_hz(60), kRate);
  const double e = tone_level(w, note_hz(64), kRate);
  const double g = tone_level(w, note_hz(67), kRate);
  EXPECT_GT(e, 0.02);
  EXPECT_GT(g, 0.02);
  EXPECT_LT(c, e * 0.01) << "the stolen note 60 still sounds";
}

TEST(Yorl, MonoFallsBackToTheHeldKeyAndLegatoGlides) {
  {
    Yorl y;
    ASSERT_NE(y.plugin, nullptr);
    y.set("mode", 1);
    y.note_on(60);
    y.render(0.2);
    y.note_on(64);
    y.render(0.3);
    const auto both = y.tail(0.2);
    EXPECT_LT(tone_level(both, note_hz(60), kRate), 0.01 * tone_level(both, note_hz(64), kRate));
    y.note_off(64);
    y.render(0.3);
    EXPECT_NEAR(crossing_hz(y.tail(0.2), kRate), note_hz(60), 0.1);
  }
  {
    Yorl y;
    ASSERT_NE(y.plugin, nullptr);
    y.set("mode", 2);
    y.set("glide_ms", 200.0);
    y.note_on(60);
    y.render(0.3);
    EXPECT_NEAR(crossing_hz(y.tail(0.2), kRate), note_hz(60), 0.1) << "the first note glides from nowhere";
    y.note_on(72);
    y.render(0.1);
    const double mid = crossing_hz(y.tail(0.02), kRate);
    EXPECT_GT(mid, note_hz(60) * 1.1);
    EXPECT_LT(mid, note_hz(72) * 0.9);
    y.render(0.4);
    EXPECT_NEAR(crossing_hz(y.tail(0.2), kRate), note_hz(72), 0.2);
  }
}

// The saw is frame 2 of table 0, read exactly at position 2/3.
std::vector<double> saw_harmonics(double cutoff, bool filter_on, std::initializer_list<int> harmonics) {
  Yorl y;
  if (!y.plugin) return {};
  y.set("osc1_pos", 2.0 / 3.0);
  y.set("filter1_on", filter_on ? 1.0 : 0.0);
  y.set("filter1_type", 1);  // lp24
  y.set("filter1_cutoff", cutoff);
  y.note_on(45);
  y.render(0.8);
  std::vector<double> out;
  for (int h : harmonics) out.push_back(tone_level(y.tail(0.5), note_hz(45) * h, kRate));
  return out;
}

TEST(Yorl, A24dBLowPassTakesTheSawsUpperHarmonicsAndOpenItLeavesThem) {
  const auto dry = saw_harmonics(20000.0, false, {1, 2, 3, 5, 10, 20});
  const auto closed = saw_harmonics(500.0, true, {1, 2, 3, 5, 10, 20});
  const auto open = saw_harmonics(20000.0, true, {1, 2, 3, 5, 10, 20});
  ASSERT_EQ(dry.size(), 6u);
  EXPECT_NEAR(dry[1] / dry[0], 0.5, 0.05) << "not a saw";
  EXPECT_LT(db(closed[4] / dry[4]), -24.0) << "1100 Hz, an octave above the cut-off";
  EXPECT_LT(db(closed[5] / dry[5]), -45.0) << "2200 Hz, two octaves above";
  EXPECT_GT(db(closed[0] / dry[0]), -1.0) << "110 Hz passes";
  for (size_t i = 0; i < dry.size(); ++i)
    EXPECT_NEAR(db(open[i] / dry[i]), 0.0, 0.5) << "harmonic index " << i;
}

TEST(Yorl, TheSoftClipHoldsTheOutputWithinOneAtPlus24dB) {
  for (const bool clip : {true, false}) {
    Yorl y;
    ASSERT_NE(y.plugin, nullptr);
    y.set("level_db", 24.0);
    y.set("soft_clip", clip ? 1.0 : 0.0);
    for (int n : {48, 55, 60, 64, 67}) y.note_on(n, 1.0);
    y.render(0.5);
    float peak = 0.0f;
    for (size_t i = 0; i < y.left.size(); ++i)
      peak = std::max({peak, std::fabs(y.left[i]), std::fabs(y.right[i])});
    if (clip) {
      EXPECT_LE(peak, 1.0f);
      EXPECT_GT(peak, 0.95f) << "the clip was never reached";
    } else {
      EXPECT_GT(peak, 1.5f);
    }
  }
}

// The effect rack runs on the voices: a reverb keeps sounding after the note has ended, where the plain
// patch is silent.
TEST(Yorl, TheRacksReverbRingsOnAfterTheNote) {
  for (const bool reverb : {false, true}) {
    Yorl y;
    ASSERT_NE(y.plugin, nullptr);
    y.set("env1_release_ms", 20.0);
    if (reverb) {
      y.set("fx_reverb_on", 1.0);
      y.set("fx_reverb_mix", 0.5);
    }
    y.note_on(60);
    y.render(0.3);
    y.note_off(60);
    y.render(0.6);
    const auto after = y.tail(0.4);  // from 0.2 s after the release ended
    double energy = 0.0;
    for (float v : after) energy += static_cast<double>(v) * v;
    if (reverb)
      EXPECT_GT(energy, 1e-6) << "no tail";
    else
      EXPECT_EQ(energy, 0.0);
  }
}

std::vector<uint8_t> with_device_state(const std::vector<uint8_t>& saved, const std::string& device_state) {
  Json doc = Json::parse(saved.begin(), saved.end());
  doc["state"] = device_state;
  const std::string text = doc.dump();
  return {text.begin(), text.end()};
}

TEST(Yorl, AStateWithAUserTableReloadsToTheSameAudio) {
  const auto gnash = yorl_resampled_table("Gnash");
  ASSERT_TRUE(gnash.has_value());
  YorlState state;
  state.user = {std::nullopt, *gnash};
  const auto text = yorl_state_write(state);
  ASSERT_TRUE(text.has_value());

  // A table choice reaches the device a block later (through the main thread): silence first.
  auto play = [](Yorl& y) {
    y.render(0.05);
    y.note_on(57);
    y.render(0.4);
  };
  std::vector<uint8_t> saved;
  std::vector<float> first;
  {
    Yorl y;
    ASSERT_NE(y.plugin, nullptr);
    y.plugin->deactivate();
    const auto base = y.plugin->save_state();
    ASSERT_TRUE(base.has_value());
    ASSERT_TRUE(y.plugin->load_state(with_device_state(*base, *text)));
    ASSERT_TRUE(y.plugin->activate(kRate, 1, kBlock));
    y.set("osc1_table", 161);  // user slot 2
    play(y);
    first = y.left;
    const auto s = y.plugin->save_state();
    ASSERT_TRUE(s.has_value());
    saved = *s;
  }
  Yorl again;
  ASSERT_NE(again.plugin, nullptr);
  again.plugin->deactivate();
  ASSERT_TRUE(again.plugin->load_state(saved));
  ASSERT_TRUE(again.plugin->activate(kRate, 1, kBlock));
  play(again);
  EXPECT_EQ(again.left, first);

  Yorl plain;  // the same note on table 0 sounds different, so the user table was heard
  ASSERT_NE(plain.plugin, nullptr);
  play(plain);
  EXPECT_NE(plain.left, first);
}

TEST(Yorl, TheAudioThreadNeitherAllocatesNorFreesWhatever) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out under the sanitizers";
  Yorl y;
  ASSERT_NE(y.plugin, nullptr);
  y.render(0.05);
  y.plugin->reset_audio_heap_use();
  for (int n = 0; n < 16; ++n) y.note_on(40 + 3 * n);
  y.set("mod1_src", 5);   // lfo1
  y.set("mod1_dst", 33);  // a destination entry
  y.set("mod1_amt", 0.4);
  y.set("osc1_unison", 4);
  y.set("filter1_on", 1);
  y.render(0.2);
  // Fourteen tables in turn: each rendered on the main thread, taken on the audio thread, and the
  // shell's list of twelve lets go only of tables no device plays.
  for (int t = 1; t <= 14; ++t) {
    y.set("osc1_table", t * 11);
    y.set("mod2_src", t % 22 + 1);
    y.set("mod2_dst", t * 7 % 146 + 1);
    y.set("mod2_amt", -0.3);
    y.render(0.03);
  }
  EXPECT_EQ(y.plugin->audio_heap_use().allocations, 0u);
  EXPECT_EQ(y.plugin->audio_heap_use().frees, 0u);
  y.plugin->deactivate();
  ASSERT_TRUE(y.plugin->activate(96000.0, 1, kBlock));
  y.plugin->reset_audio_heap_use();
  for (int n = 0; n < 16; ++n) y.note_on(50 + n);
  y.render(0.2);
  EXPECT_EQ(y.plugin->audio_heap_use().allocations, 0u);
  EXPECT_EQ(y.plugin->audio_heap_use().frees, 0u);
  EXPECT_TRUE(std::all_of(y.left.begin(), y.left.end(), [](float v) { return std::isfinite(v); }));
}

// A device that has not played yet is already the audio thread's: a table the host picks in the very first
// block, beside a change the device takes only as a whole set, is rendered on the main thread, as later,
// and sounds as the same table chosen before activation does.
TEST(Yorl, ATableChosenInTheFirstBlockIsNotRenderedOnTheAudioThread) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out under the sanitizers";
  const auto choose = [](Yorl& y) {
    y.set("osc1_table", 97);  // a table no instance holds
    y.set("osc1_phase_rand", 0);
    y.set("fx_reverb_mix", 0.3);  // a rack row: the device takes the whole set
  };
  Yorl first;
  ASSERT_NE(first.plugin, nullptr);
  first.plugin->reset_audio_heap_use();
  choose(first);
  first.note_on(60);
  first.render(0.3);
  EXPECT_EQ(first.plugin->audio_heap_use().allocations, 0u);
  EXPECT_EQ(first.plugin->audio_heap_use().frees, 0u);

  Yorl before;
  ASSERT_NE(before.plugin, nullptr);
  before.plugin->deactivate();
  choose(before);
  before.plugin->flush(before.pending);
  before.pending.clear();
  ASSERT_TRUE(before.plugin->activate(kRate, 1, kBlock));
  before.note_on(60);
  before.render(0.3);
  const std::span<const float> a = first.tail(0.05), b = before.tail(0.05);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "the table chosen first did not reach the sound";
}

}  // namespace
}  // namespace vq::rows_test
