// The Halvin device playing made instruments: pitch, velocity layers and their crossfade, round
// robins, loops and the release curve, release samples, key switches, pitch bend, state, broken
// instruments, instrument changes, and no heap use on the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_map>

#include "engine/catalog.h"
#include "engine/halvin/instrument_library.h"
#include "engine/halvin/sampled_device.h"
#include "tests/engine/halvin/halvin_fixture.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace test;

constexpr double kC4 = 261.6255653;

class Player : public ::testing::Test {
 protected:
  TempDir lib;
  fs::path instrument(const std::string& name, const std::string& json) {
    write_text(lib.path() / name / "instrument.json", json);
    return lib.path() / name;
  }
  fs::path sine(const std::string& file, double hz, double seconds = 2.0) {
    const fs::path p = lib.path() / "samples" / file;
    EXPECT_TRUE(sox_sine(p, hz, seconds)) << "sox";
    return p;
  }
  // One sustained zone around middle C (48..72), rooted at 60 on a C4 sine.
  fs::path c4_keys() {
    const fs::path c4 = sine("c4.wav", kC4);
    return instrument(
        "keys",
        manifest_json("keys", {articulation_json(
                                  "sus", "sustain",
                                  {zone_json(60, 48, 72, {layer_json(1, 127, {take_json(c4.string())})})})}));
  }
};

void expect_same_settings(const SampledDevice& a, const SampledDevice& b) {
  const PlayParams &x = a.settings(), &y = b.settings();
  EXPECT_EQ(x.release_ms, y.release_ms);
  EXPECT_EQ(x.slide_ms, y.slide_ms);
  EXPECT_EQ(x.release_noise, y.release_noise);
  EXPECT_EQ(x.fret_noise, y.fret_noise);
  EXPECT_EQ(x.humanize, y.humanize);
  EXPECT_EQ(x.vel_curve, y.vel_curve);
  EXPECT_EQ(x.string_lock, y.string_lock);
  EXPECT_EQ(x.legato, y.legato);
  EXPECT_EQ(x.chan_strings, y.chan_strings);
  EXPECT_EQ(a.level_gain(), b.level_gain());
}

TEST(SampledRows, EachRowLandsAlikeByIndexAndByMapClampedToItsRange) {
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {
      {"level_db", -40.0}, {"level_db", 6.0},      {"release_ms", 5000.0}, {"legato", 0.0},
      {"slide_ms", 90.0},  {"release_noise", 0.1}, {"fret_noise", 0.9},    {"humanize", 0.3},
      {"vel_curve", -2.0}, {"string_lock", 5.4},   {"chan_strings", 1.0},  {"blend", 0.7},
  };
  const DeviceSpec* spec = builtin_spec("sampled");
  ASSERT_NE(spec, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    uint64_t index = 0;
    while (spec->params[index].name != c.name) ++index;
    SampledDevice by_map, by_index;
    ParamMap changed = builtin_default_params("sampled");
    changed[c.name] = c.value;
    by_map.set_params(changed);
    EXPECT_TRUE(by_index.set_param(index, c.value));
    expect_same_settings(by_index, by_map);
  }
  SampledDevice d;
  d.set_params({{"release_ms", 5000.0}, {"vel_curve", -2.0}, {"string_lock", 5.4}});
  EXPECT_EQ(d.settings().release_ms, 2000.0f);
  EXPECT_EQ(d.settings().vel_curve, -1.0f);
  EXPECT_EQ(d.settings().string_lock, 5u);
  EXPECT_FALSE(d.set_param(spec->params.size(), 1.0)) << "an index past the row is declined";
}

TEST(SampledRows, AMapKeepsTheRowsItDoesNotName) {
  SampledDevice d;
  d.set_params({{"release_ms", 800.0}, {"legato", 0.0}});
  d.set_params({{"humanize", 0.25}});
  EXPECT_EQ(d.settings().release_ms, 800.0f);
  EXPECT_FALSE(d.settings().legato);
  EXPECT_EQ(d.settings().humanize, 0.25f);
  EXPECT_EQ(d.settings().fret_noise, 0.4f) << "never named: the catalog's default";
}

TEST_F(Player, ANoteSoundsItsZoneSampleAtThePitchOfItsDistanceFromTheRoot) {
  const fs::path folder = c4_keys();
  struct Case {
    int note;
    double hz;
  } cases[] = {{60, kC4}, {67, 392.0}, {72, 2 * kC4}, {55, 196.0}};
  for (const Case& c : cases) {
    Rig rig(state_for(folder));
    const auto out = rig.render(48000, {on(0, c.note)});
    EXPECT_NEAR(crossing_hz(out, 4800, 40000), c.hz, 0.5) << c.note;
  }
  // Outside the keys and more than 12 semitones from every root: silence.
  Rig rig(state_for(folder));
  EXPECT_EQ(rms(rig.render(4800, {on(0, 90)}), 0, 4800), 0.0);
}

// A level or tone a host sends at the first frame after its reset plays as a loaded one once the device
// settles: sent at -36 dB, the first sub-block ramped down from the old level, 27 dB loud.
TEST_F(Player, ValuesSentAfterAResetPlayAsLoadedOnesOnceSettled) {
  const fs::path folder = c4_keys();
  const DeviceSpec* spec = builtin_spec("sampled");
  ASSERT_NE(spec, nullptr);
  const std::pair<const char*, double> cases[] = {{"level_db", -36.0}, {"tone", 1.0}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    ParamMap p = builtin_default_params("sampled");
    p[name] = value;
    Rig loaded(state_for(folder), p);
    loaded.stopped = true;
    loaded.device.reset();
    const auto want = loaded.render(4800, {on(0, 60)});
    ASSERT_GT(rms(want, 0, 4800), 1e-4);

    Rig sent(state_for(folder));
    sent.stopped = true;
    (void)sent.render(4800, {on(0, 60)});
    sent.device.reset();
    size_t row = 0;
    while (row < spec->params.size() && spec->params[row].name != name) ++row;
    ASSERT_TRUE(sent.device.set_param(row, value));
    sent.device.settle();
    EXPECT_EQ(sent.render(4800, {on(0, 60)}), want);
  }
}

TEST_F(Player, VelocityLayersAndTheirEqualPowerCrossfade) {
  const fs::path soft = sine("soft.wav", 200.0), hard = sine("hard.wav", 300.0);
  const fs::path folder = instrument(
      "layers",
      manifest_json("layers",
                    {articulation_json("sus", "sustain",
                                       {zone_json(60, 0, 127,
                                                  {layer_json(1, 64, {take_json(soft.string())}),
                                                   layer_json(65, 127, {take_json(hard.string())})})})}));
  struct Case {
    int vel;
    double soft_weight, hard_weight;
  } cases[] = {{30, 1.0, 0.0},     {58, 1.0, 0.0}, {64, 0.736, 0.677},
               {65, 0.677, 0.736}, {71, 0.0, 1.0}, {120, 0.0, 1.0}};
  for (const Case& c : cases) {
    Rig rig(state_for(folder));
    const auto out = rig.render(24000, {on(0, 60, c.vel)});
    const double gain = (c.vel / 127.0) * 0.45 + 0.55;  // the generic profile's velocity gain
    EXPECT_NEAR(tone_amplitude(out, 4800, 24000, 200.0), 0.5 * gain * c.soft_weight, 0.01) << c.vel;
    EXPECT_NEAR(tone_amplitude(out, 4800, 24000, 300.0), 0.5 * gain * c.hard_weight, 0.01) << c.vel;
  }
}

TEST_F(Player, VelocityCurveAndRepeatedKeys) {
  const fs::path a = sine("a.wav", 200.0);
  const fs::path folder = instrument(
      "curve",
      manifest_json("curve", {articulation_json(
                                 "sus", "sustain",
                                 {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(a.string())})})})}));
  struct Case {
    double curve;
    double shaped;  // the velocity 64 after the curve
  } cases[] = {
      {0.0, 64.0}, {-1.0, 127.0 * std::pow(64.0 / 127.0, 2.0)}, {1.0, 127.0 * std::sqrt(64.0 / 127.0)}};
  for (const Case& c : cases) {
    Rig rig(state_for(folder), {{"vel_curve", c.curve}});
    const auto out = rig.render(24000, {on(0, 60, 64)});
    EXPECT_NEAR(tone_amplitude(out, 4800, 24000, 200.0), 0.5 * (c.shaped / 127.0 * 0.45 + 0.55), 0.003)
        << c.curve;
  }
  // A repeated key fades its earlier voice over 25 ms while the new one starts.
  Rig rig(state_for(folder));
  rig.render(4800, {on(0, 60)});
  rig.render(600, {on(0, 60)});  // 12.5 ms in: both sound
  size_t active = 0;
  for (const SampledVoice& v : rig.device.pool().voices) active += v.active ? 1 : 0;
  EXPECT_EQ(active, 2u);
  rig.render(720);  // past 25 ms
  active = 0;
  for (const SampledVoice& v : rig.device.pool().voices) active += v.active ? 1 : 0;
  EXPECT_EQ(active, 1u);
}

TEST_F(Player, RoundRobinsAlternateAndRestartWithANewInstrument) {
  const fs::path a = sine("a.wav", 200.0), b = sine("b.wav", 300.0), c = sine("c.wav", 450.0);
  const fs::path folder = instrument(
      "rr", manifest_json(
                "rr", {articulation_json("sus", "sustain",
                                         {zone_json(60, 0, 127,
                                                    {layer_json(1, 127,
                                                                {take_json(a.string()), take_json(b.string()),
                                                                 take_json(c.string())})})})}));
  Rig rig(state_for(folder));
  const double expected[] = {200.0, 300.0, 450.0, 200.0, 300.0};
  for (double hz : expected) {
    const auto out = rig.render(9600, {on(0, 60), off(9000, 60)});
    EXPECT_NEAR(crossing_hz(out, 960, 8000), hz, 1.0);
    rig.render(24000);  // the release dies away
  }
}

TEST_F(Player, ALoopHoldsTheNoteAndTheReleaseFallsSixtyDecibelsInReleaseMs) {
  const fs::path s = sine("loop.wav", 375.0, 0.5);  // 128 frames per cycle: the loop below is whole cycles
  const fs::path folder = instrument(
      "loop",
      manifest_json(
          "loop",
          {articulation_json(
              "sus", "sustain",
              {zone_json(60, 0, 127,
                         {layer_json(1, 127, {take_json(s.string(), "\"loop_frames\":[4800,19136]")})})})}));
  Rig rig(state_for(folder), {{"release_ms", 200.0}});
  const auto out = rig.render(48000 * 3 + 19200, {on(0, 60, 127), off(48000 * 3, 60)});
  const double held = rms(out, 48000 * 2, 48000 * 2 + 4800);
  EXPECT_NEAR(held, 0.5 / std::sqrt(2.0),
              0.01);  // still at full level two seconds in, well past the 0.5 s file
  // 100 ms into a 200 ms release: -30 dB; at 200 ms: -60 dB.
  const size_t r = 48000 * 3;
  const double at100 = rms(out, r + 4800 - 240, r + 4800 + 240);
  const double at200 = rms(out, r + 9600 - 240, r + 9600 + 240);
  EXPECT_NEAR(20.0 * std::log10(at100 / held), -30.0, 1.0);
  EXPECT_NEAR(20.0 * std::log10(at200 / held), -60.0, 1.5);
  EXPECT_EQ(rms(out, r + 14400, r + 19200), 0.0);  // ended below the floor
}

// A loop starting within its crossfade's length of the file's first frame faded into the silence before
// it on every pass (-19 dB for a loop from frame 0, a single cycle played at -1.4 dB with its harmonics at
// -20 dB). The loops here are whole cycles of a 480 Hz sine.
TEST_F(Player, ALoopNearTheFilesStartHoldsItsLevel) {
  const fs::path s = sine("cycles.wav", 480.0, 0.5);
  for (const char* frames : {"[0,4800]", "[200,4800]", "[0,100]", "[300,400]"}) {
    SCOPED_TRACE(frames);
    const fs::path folder = instrument(
        "near",
        manifest_json(
            "near",
            {articulation_json("sus", "sustain",
                               {zone_json(60, 0, 127,
                                          {layer_json(1, 127,
                                                      {take_json(s.string(), std::string("\"loop_frames\":") +
                                                                                 frames)})})})}));
    Rig rig(state_for(folder));
    const auto out = rig.render(48000 * 2, {on(0, 60, 127)});
    for (size_t at = 24000; at + 100 <= out.size(); at += 100)
      ASSERT_NEAR(rms(out, at, at + 100), 0.5 / std::sqrt(2.0), 0.01) << "at frame " << at;
  }
}

TEST_F(Player, AVeryHighNoteKeepsPlayingItsShortLoop) {
  const fs::path s = sine("short.wav", 480.0, 0.1);
  const fs::path folder = instrument(
      "high",
      manifest_json(
          "high",
          {articulation_json(
              "sus", "sustain",
              {zone_json(0, 0, 127,
                         {layer_json(1, 127, {take_json(s.string(), "\"loop_frames\":[1000,1100]")})})})}));
  Rig rig(state_for(folder));
  // Note 127 on a zone rooted at 0 reads about 1552 frames per output frame: more than the loop's 100.
  const auto out = rig.render(48000, {on(0, 127)});
  EXPECT_GT(rms(out, 40000, 48000), 0.01);
}

TEST_F(Player, ReleaseSamplesFollowTheNoteOffScaledByReleaseNoise) {
  const fs::path body = sine("body.wav", 200.0), rel = sine("rel.wav", 600.0, 0.3);
  const fs::path folder = instrument(
      "rel",
      manifest_json(
          "rel",
          {articulation_json("sus", "sustain",
                             {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(body.string())})})}),
           articulation_json("sus-release", "release",
                             {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(rel.string())})})},
                             "\"for\":\"sus\"")}));
  for (double noise : {1.0, 0.0}) {
    Rig rig(state_for(folder), {{"release_noise", noise}, {"release_ms", 20.0}});
    const auto out = rig.render(24000, {on(0, 60), off(4800, 60)});
    EXPECT_NEAR(tone_amplitude(out, 0, 4800, 600.0), 0.0, 0.005);
    // Velocity 64 gives 0.777 gain; the release voice plays at release_noise times that.
    EXPECT_NEAR(tone_amplitude(out, 7200, 16800, 600.0), 0.5 * noise, 0.02) << noise;
  }
}

TEST_F(Player, KeySwitchesChooseTheArticulationAndMakeNoSound) {
  const fs::path a = sine("a.wav", 200.0), b = sine("b.wav", 300.0);
  const fs::path folder = instrument(
      "ks",
      manifest_json(
          "ks", {articulation_json("arco", "sustain",
                                   {zone_json(60, 30, 127, {layer_json(1, 127, {take_json(a.string())})})},
                                   "\"keyswitch\":24"),
                 articulation_json("pizz", "sustain",
                                   {zone_json(60, 30, 127, {layer_json(1, 127, {take_json(b.string())})})},
                                   "\"keyswitch\":25")}));
  Rig rig(state_for(folder));
  const auto ks = rig.render(4800, {on(0, 25), off(2400, 25)});
  EXPECT_EQ(rms(ks, 0, 4800), 0.0);
  EXPECT_EQ(rig.device.articulation(), 1u);
  const auto out = rig.render(24000, {on(0, 60)});
  EXPECT_NEAR(crossing_hz(out, 2400, 20000), 300.0, 1.0);
  // A saved articulation, matched without regard to case, is what a new instrument starts with.
  Rig saved(state_for(folder, "PIZZ"));
  saved.render(512);
  EXPECT_EQ(saved.device.articulation(), 1u);
}

// The saved articulation "short" is one articulation's id and another's name: the id is what plays,
// heard by the pitch of the note.
TEST_F(Player, ASavedArticulationIsAnIdBeforeItIsAName) {
  const double hz[] = {200.0, 300.0, 450.0, 600.0};
  std::vector<std::string> arts;
  const char* fields[][2] = {
      {"sustain", "Sustain"}, {"long", "Short"}, {"short", "Long"}, {"stac", "Staccato"}};
  for (size_t i = 0; i < 4; ++i) {
    const fs::path s = sine("art" + std::to_string(i) + ".wav", hz[i]);
    arts.push_back(articulation_json(fields[i][0], "sustain",
                                     {zone_json(60, 30, 127, {layer_json(1, 127, {take_json(s.string())})})},
                                     std::string("\"name\":\"") + fields[i][1] + "\""));
  }
  const fs::path folder = instrument("col", manifest_json("col", arts));
  const struct {
    std::string saved;
    size_t index;
  } cases[] = {{"short", 2}, {"Long", 1}, {"SHORT", 2}, {"staccato", 3}, {"sustain", 0}};
  for (const auto& c : cases) {
    Rig rig(state_for(folder, c.saved));
    const auto out = rig.render(24000, {on(0, 60)});
    EXPECT_EQ(rig.device.articulation(), c.index) << c.saved;
    EXPECT_NEAR(crossing_hz(out, 2400, 20000), hz[c.index], 1.0) << c.saved;
  }
}

TEST_F(Player, PitchBendMovesEverySoundingVoiceAndCentreRestoresIt) {
  const fs::path c4 = sine("c4.wav", kC4, 3.0);
  const fs::path folder = instrument(
      "bend",
      manifest_json("bend", {articulation_json(
                                "sus", "sustain",
                                {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(c4.string())})})})}));
  Rig rig(state_for(folder));
  const auto out = rig.render(72000, {on(0, 60), {24000, 0xE0, 0x7F, 0x7F}, {48000, 0xE0, 0x00, 0x40}});
  EXPECT_NEAR(crossing_hz(out, 2400, 23000), kC4, 0.3);
  EXPECT_NEAR(crossing_hz(out, 26400, 47000), kC4 * std::exp2(2.0 * 8191.0 / 8192.0 / 12.0), 0.3);
  EXPECT_NEAR(crossing_hz(out, 50400, 71000), kC4, 0.3);
}

TEST_F(Player, TheSavedStateNamesTheInstrumentAndARestoredInstanceRendersTheSame) {
  const fs::path a = sine("a.wav", 220.0);
  const fs::path folder = instrument(
      "same",
      manifest_json("same", {articulation_json(
                                "sus", "sustain",
                                {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(a.string())})})})}));
  EnvOverride env("VELQUOR_INSTRUMENTS_DIR", lib.path().string());
  const SampledState saved = sampled_state_read(state_for(folder));
  ASSERT_EQ(instrument_resolve(saved), folder);
  const std::vector<Event> notes = {on(100, 60, 90), on(3000, 64, 40), off(20000, 60), off(30000, 64)};
  Rig first(state_for(folder));
  Rig second(sampled_state_write(saved));
  EXPECT_EQ(first.render(48000, notes), second.render(48000, notes));
  // The folder gone but its name in the library: found by name.
  Rig by_name(std::string(R"({"instrument":"/moved/away/same"})"));
  EXPECT_EQ(by_name.device.folder(), folder);
}

TEST_F(Player, ABrokenInstrumentGivesSilenceAndASentence) {
  const fs::path folder = instrument("broken", R"({"id":"broken","articulations":[{"id":"x"}]})");
  Rig rig(state_for(folder));
  EXPECT_EQ(rms(rig.render(4800, {on(0, 60)}), 0, 4800), 0.0);
  EXPECT_EQ(rig.device.tap()->slot(0), 0.5f);
  const LoadStatus st = load_status(rig.device.target().wanted_key.load());
  ASSERT_EQ(st.state, LoadStatus::State::Failed);
  EXPECT_TRUE(st.message.starts_with((folder / "instrument.json").string() +
                                     " is not a valid instrument: missing field `kind` at line 1 column "))
      << st.message;
}

TEST_F(Player, ANewInstrumentFadesTheOldNotesWithinTwelveMilliseconds) {
  const fs::path a = sine("a.wav", 200.0), b = sine("b.wav", 300.0);
  const auto inst = [&](const std::string& name, const fs::path& s) {
    return instrument(
        name,
        manifest_json(name, {articulation_json(
                                "sus", "sustain",
                                {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(s.string())})})})}));
  };
  const fs::path one = inst("one", a), two = inst("two", b);
  Rig rig(state_for(one));
  rig.render(4800, {on(0, 60)});
  rig.device.load_state(state_for(two));
  load_wait(const_cast<LoadTarget&>(rig.device.target()));
  const auto out = rig.render(24000, {on(2400, 60)});
  EXPECT_GT(rms(out, 0, 96), 0.05);      // the old note fades out
  EXPECT_LT(rms(out, 600, 2400), 1e-6);  // and is gone after 12.5 ms
  EXPECT_NEAR(crossing_hz(out, 4800, 23000), 300.0, 1.0);
}

TEST_F(Player, TheAudioThreadNeitherAllocatesNorFreesWhileInstrumentsLoadSwitchAndPlay) {
  const fs::path a = sine("a.wav", 200.0), b = sine("b.wav", 300.0, 4.0);
  const fs::path one = instrument(
      "one",
      manifest_json("one",
                    {articulation_json(
                        "sus", "sustain",
                        {zone_json(60, 0, 127,
                                   {layer_json(1, 127, {take_json(a.string()), take_json(b.string())})})})}));
  const fs::path two = instrument(
      "two",
      manifest_json("two", {articulation_json(
                               "sus", "sustain",
                               {zone_json(60, 0, 127, {layer_json(1, 127, {take_json(b.string())})})})}));
  SampledDevice dev;
  dev.set_sample_rate(48000.0f, 1024);
  dev.load_state(state_for(one));  // not waited for: the job runs while we process
  std::vector<float> l(512), r(512);
  const auto block = [&](std::vector<BlockEvent> ev) {
    ProcessContext ctx;
    ctx.events = ev;
    AllocationProbe probe;
    dev.process(l, r, ctx);
    return probe.allocations() + probe.frees();
  };
  std::vector<BlockEvent> notes = {{10, 0x90, 60, 100, 3}, {200, 0x90, 64, 80, 3}, {400, 0x80, 60, 0, 3}};
  std::vector<BlockEvent> none;
  uint64_t heap_calls = 0;
  for (int i = 0; i < 400; ++i) heap_calls += block(i % 7 == 0 ? notes : none);
  dev.load_state(state_for(two));
  for (int i = 0; i < 400; ++i) heap_calls += block(i % 5 == 0 ? notes : none);
  // Back to the first while the second's notes sound: a switch within the fade cuts the oldest voices.
  load_wait(const_cast<LoadTarget&>(dev.target()));
  heap_calls += block(notes);
  dev.load_state(state_for(one));
  for (int i = 0; i < 100; ++i) heap_calls += block(i % 3 == 0 ? notes : none);
  EXPECT_EQ(heap_calls, 0u);
  load_wait(const_cast<LoadTarget&>(dev.target()));
  EXPECT_EQ(block(notes), 0u);
  EXPECT_EQ(dev.tap()->slot(0), 1.0f);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

using namespace test;

// Six strings E A D G B E, 20 frets, one zone for every note.
class Fretted : public Player {
 protected:
  fs::path guitar() {
    const fs::path s = sine("g.wav", 220.0, 1.0);
    return instrument(
        "guitar",
        manifest_json(
            "guitar",
            {articulation_json("sus", "sustain",
                               {zone_json(57, 0, 127, {layer_json(1, 127, {take_json(s.string())})})})},
            R"("profile":"fretted","fretted":{"frets":20,"strings":[{"name":"E","open":40},{"name":"A","open":45},)"
            R"({"name":"D","open":50},{"name":"G","open":55},{"name":"B","open":59},{"name":"E","open":64}]})"));
  }
  static int string_of_newest(const Rig& rig) {
    const SampledVoice* newest = nullptr;
    for (const SampledVoice& v : rig.device.pool().voices) {
      if (v.active && (newest == nullptr || v.serial > newest->serial)) newest = &v;
    }
    return newest ? newest->string : -1;
  }
};

TEST_F(Fretted, LegatoPlaysTheTransitionAndReleasingReturnsToTheHeldNote) {
  const fs::path body = sine("body.wav", 220.0, 2.0), hammer = sine("hammer.wav", 880.0, 2.0);
  const std::string strings =
      R"("profile":"fretted","fretted":{"frets":20,"strings":[{"name":"E","open":40},{"name":"A","open":45},)"
      R"({"name":"D","open":50},{"name":"G","open":55},{"name":"B","open":59},{"name":"E","open":64}]})";
  const fs::path folder = instrument(
      "legato",
      manifest_json(
          "legato",
          {articulation_json("sus", "sustain",
                             {zone_json(57, 0, 127, {layer_json(1, 127, {take_json(body.string())})})}),
           articulation_json("hammer", "legato",
                             {zone_json(57, 0, 127, {layer_json(1, 127, {take_json(hammer.string())})})},
                             R"("for":"sus","via":"hammer")")},
          strings));
  // With the transport stopped too: notes a tenth of a second apart are no chord, whatever the song position.
  for (const bool stopped : {false, true}) {
    Rig played(state_for(folder));
    played.stopped = stopped;
    played.render(4800, {on(0, 45)});
    const auto hammered = played.render(9600, {on(0, 47)});
    // The hammer-on sounds the transition's sample (880 Hz rooted at 57, played at 47), not a new pluck.
    EXPECT_NEAR(crossing_hz(hammered, 2400, 9600), 880.0 * std::exp2((47 - 57) / 12.0), 1.0) << stopped;
  }
  Rig rig(state_for(folder));
  rig.render(4800, {on(0, 45)});
  auto out = rig.render(9600, {on(0, 47)});
  out = rig.render(9600, {off(0, 47)});
  // Letting go of 47 pulls off back to the held 45 through the transition articulation.
  EXPECT_NEAR(crossing_hz(out, 2400, 9600), 880.0 * std::exp2((45 - 57) / 12.0), 1.0);

  // Without a transition, slide_ms glides the ringing voice to the new pitch.
  const fs::path plain = instrument(
      "plain", manifest_json("plain",
                             {articulation_json(
                                 "sus", "sustain",
                                 {zone_json(57, 0, 127, {layer_json(1, 127, {take_json(body.string())})})})},
                             strings));
  Rig glide(state_for(plain), {{"slide_ms", 100.0}});
  glide.render(4800, {on(0, 45)});
  out = glide.render(19200, {on(0, 47)});
  EXPECT_NEAR(crossing_hz(out, 9600, 19200), 220.0 * std::exp2((47 - 57) / 12.0), 0.5);
  size_t sounding = 0;
  for (const SampledVoice& v : glide.device.pool().voices) sounding += v.active ? 1 : 0;
  EXPECT_EQ(sounding, 1u);  // the same voice, gliding
}

// A slide struck while the last one still moves ends on its own note, however many follow on.
TEST_F(Fretted, ASlideStruckMidSlideEndsOnItsNote) {
  const fs::path body = sine("body.wav", 220.0, 2.0);
  const fs::path folder = instrument(
      "one_string",
      manifest_json(
          "one_string",
          {articulation_json("sus", "sustain",
                             {zone_json(57, 0, 127, {layer_json(1, 127, {take_json(body.string())})})})},
          R"("profile":"fretted","fretted":{"frets":20,"strings":[{"name":"A","open":45}]})"));
  struct Case {
    std::vector<int> notes;
    size_t apart;  // frames between the legato notes
  } cases[] = {
      {{47, 49}, 2400},      // the second 50 ms into the first 100 ms slide
      {{47, 49, 50}, 1920},  // a run, 40 ms apart
      {{50, 48}, 2400},      // turning back down mid-slide
      {{47, 49}, 9600},      // the first slide over before the second
  };
  for (const Case& c : cases) {
    Rig rig(state_for(folder), {{"slide_ms", 100.0}});
    rig.render(4800, {on(0, 45)});
    std::vector<Event> events;
    for (size_t i = 0; i < c.notes.size(); ++i) events.push_back(on(i * c.apart, c.notes[i]));
    const auto out = rig.render(28800, events);
    const int last = c.notes.back();
    EXPECT_NEAR(crossing_hz(out, 19200, 28800), 220.0 * std::exp2((last - 57) / 12.0), 0.5)
        << last << " " << c.apart;
  }
}

TEST_F(Fretted, StringChoiceLockAndChannels) {
  const fs::path folder = guitar();
  struct Case {
    ParamMap params;
    uint8_t status;
    int note, string;
  } cases[] = {
      {{}, 0x90, 45, 1},                       // open A beats string 0 at fret 5
      {{}, 0x90, 47, 1},                       // fret 2 on A, near the hand at 3
      {{{"string_lock", 1.0}}, 0x90, 67, 5},   // the last string
      {{{"string_lock", 1.0}}, 0x90, 50, 2},   // below that string: placed automatically
      {{{"chan_strings", 1.0}}, 0x90, 64, 5},  // channel 1 plays the last string
      {{{"chan_strings", 1.0}}, 0x91, 60, 4},  // channel 2 the one before
  };
  for (const Case& c : cases) {
    Rig rig(state_for(folder), c.params);
    rig.render(512, {{0, c.status, static_cast<uint8_t>(c.note), 100}});
    EXPECT_EQ(string_of_newest(rig), c.string) << c.note;
  }
  // The hand moves to the fret played, which the panel reads from slot 4.
  Rig rig(state_for(folder));
  rig.render(512, {on(0, 52)});
  EXPECT_EQ(rig.device.tap()->slot(4), 2.0f);  // fret 2 on D, nearest the hand at 3
  rig.render(48000, {on(47000, 67)});          // the high E at fret 3 (0.36 + 1) beats B at fret 8 (0.96 + 6)
  EXPECT_EQ(rig.device.tap()->slot(4), 3.0f);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

TEST(SampledDeviceHandBack, AReplacedInstrumentsLastReferenceIsFreedOnTheMainThread) {
  SampledDevice dev;
  dev.set_sample_rate(48000.0f, 1024);
  auto& target = const_cast<LoadTarget&>(dev.target());
  std::vector<float> l(256), r(256);
  const auto block = [&] {
    AllocationProbe probe;
    dev.process(l, r, ProcessContext{});
    return probe.frees();
  };
  auto first = std::make_shared<const LoadedInstrument>();
  const std::weak_ptr<const LoadedInstrument> watch = first;
  target.instrument.store(std::move(first));
  EXPECT_EQ(block(), 0u);  // playing it
  target.instrument.store(std::make_shared<const LoadedInstrument>());
  EXPECT_EQ(block(), 0u);  // the first is now the previous one, held by the device alone
  target.instrument.store(std::make_shared<const LoadedInstrument>());
  EXPECT_EQ(block(), 0u);  // dropped from the audio thread: parked, not freed
  EXPECT_FALSE(watch.expired());
  dev.load_state(std::nullopt);  // main thread
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// A loader publishing instrument after instrument while the audio thread plays: the device follows the
// publications in order and is playing the last one at its first block after the loader stops.
TEST(SampledDeviceHandBack, FollowsEveryPublicationWhileItPlays) {
  SampledDevice dev;
  dev.set_sample_rate(48000.0f, 1024);
  auto& target = const_cast<LoadTarget&>(dev.target());
  constexpr size_t kCount = 3000;
  std::vector<InstrumentPtr> published;  // kept alive here, so no block frees one
  std::unordered_map<const LoadedInstrument*, size_t> order;
  for (size_t i = 0; i < kCount; ++i) {
    published.push_back(std::make_shared<const LoadedInstrument>());
    order[published.back().get()] = i;
  }
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (const InstrumentPtr& inst : published) target.instrument.store(inst);
    done.store(true, std::memory_order_release);
  });
  std::vector<float> l(32), r(32);
  long last_seen = -1;
  bool in_order = true;
  while (!done.load(std::memory_order_acquire)) {
    dev.process(l, r, ProcessContext{});
    if (dev.playing()) {
      const long at = static_cast<long>(order.at(dev.playing().get()));
      in_order = in_order && at >= last_seen;
      last_seen = at;
    }
  }
  loader.join();
  dev.process(l, r, ProcessContext{});
  EXPECT_TRUE(in_order) << "went back to an earlier instrument";
  ASSERT_TRUE(dev.playing());
  EXPECT_EQ(dev.playing().get(), published.back().get());
  dev.load_state(std::nullopt);  // the parked ones are let go of on this thread
}

}  // namespace
}  // namespace vq
