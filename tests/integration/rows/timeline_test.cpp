// The song's timeline as hosts give it: a song whose tempo changes, told by its beats alone or, as most
// hosts do, by its beats and its seconds. Synced rows follow the song's beats either way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/events.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kChangeBeat = 10.5;  // 120 BPM up to here, 90 after: the seconds then lie off the beats

uint32_t id_of(HostedPlugin& plugin, const std::string& name) {
  for (const HostParamInfo& p : plugin.param_infos())
    if (p.name == name) return p.id;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

struct Song {
  std::vector<float> left;
  size_t change = 0;  // the first frame after the tempo change
};

// Plays `blocks` blocks of the song into a fresh instance of `row` with `settings`, a note held from
// the second block for instruments, a tone with a beat of its own for effects.
Song play(const std::string& row, const std::vector<std::pair<std::string, double>>& settings, bool seconds,
          int blocks) {
  Song song;
  auto plugin = make_plugin("org.velquor." + row);
  if (!plugin) return song;
  EXPECT_TRUE(plugin->activate(kRate, 1, kBlock));
  InputEventList set;
  for (const auto& [name, value] : settings) set.param_value(0, id_of(*plugin, name), value);
  plugin->process(kBlock, set);
  plugin->run_main_thread_callbacks();
  double beat = 0.0, second = 0.0;
  uint64_t frame = 0;
  for (int b = 0; b < blocks; ++b) {
    const double bpm = beat < kChangeBeat ? 120.0 : 90.0;
    if (song.change == 0 && bpm == 90.0) song.change = song.left.size();
    Transport t;
    t.tempo = bpm;
    t.playing = true;
    t.beats = beat;
    if (seconds) t.seconds = second;
    for (uint32_t c = 0; c < plugin->input_channels(0) && plugin->input_port_count() > 0; ++c) {
      std::span<float> in = plugin->input(0, c);
      for (uint32_t i = 0; i < kBlock; ++i) {
        const uint64_t k = frame + i;
        in[i] =
            0.5f *
            static_cast<float>(std::sin(2.0 * 3.14159265358979 * 220.0 * static_cast<double>(k) / kRate)) *
            (k % 12000 < 3000 ? 1.0f : 0.2f);
      }
    }
    InputEventList events;
    if (b == 1) events.note_on(0, 48, 0.8);
    EXPECT_EQ(plugin->process(kBlock, events, &t), CLAP_PROCESS_CONTINUE);
    const std::span<const float> out = plugin->output(0, 0);
    song.left.insert(song.left.end(), out.begin(), out.begin() + kBlock);
    beat += kBlock * bpm / 60.0 / kRate;
    second += kBlock / kRate;
    frame += kBlock;
  }
  return song;
}

// Told by its beats alone the song's position is its beat at the tempo of the moment, which synced rows
// always followed; told by its seconds as well, they ran off the beat after the change (tremolo and gater
// edges half a beat late at 90 BPM, the arpeggio a tenth of a step).
TEST(SongTimeline, SyncedRowsPlayTheSameWhetherTheHostGivesSecondsOrNot) {
  const struct {
    std::string row;
    std::vector<std::pair<std::string, double>> settings;
  } cases[] = {
      {"tremolo", {{"Sync", 1.0}, {"Depth", 1.0}}},
      {"gater", {}},
      {"phaser", {{"Sync", 1.0}}},
      {"moravel", {{"Arp On", 1.0}, {"Aenv Sustain", 0.0}, {"Aenv Decay", 40.0}}},
      {"yorl", {{"FX Gate On", 1.0}}},
  };
  for (const auto& c : cases) {
    const Song beats = play(c.row, c.settings, false, 700);
    const Song both = play(c.row, c.settings, true, 700);
    ASSERT_EQ(beats.left.size(), both.left.size()) << c.row;
    ASSERT_GT(beats.change, 0u);
    double before = 0.0, after = 0.0, level = 0.0;
    for (size_t i = 0; i < beats.left.size(); ++i) {
      const double d = std::fabs(static_cast<double>(beats.left[i]) - both.left[i]);
      double& worst = i < beats.change ? before : after;
      worst = std::max(worst, d);
      level = std::max(level, static_cast<double>(std::fabs(both.left[i])));
    }
    EXPECT_GT(level, 0.05) << c.row << " is silent: the case shows nothing";
    EXPECT_EQ(before, 0.0) << c.row;
    EXPECT_LT(after, 1e-4) << c.row;
  }
}

// The chord tool's arpeggio lands on the song's sixteenths after the change, told by both timelines.
TEST(SongTimeline, TheArpeggioKeepsTheSongsGridAfterATempoChange) {
  auto plugin = make_plugin("org.velquor.fenwyr");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->activate(kRate, 1, kBlock));
  InputEventList set;
  set.param_value(0, id_of(*plugin, "Arp"), 5.0);  // the whole chord on each step
  plugin->process(kBlock, set);
  plugin->run_main_thread_callbacks();
  double beat = 0.0, second = 0.0;
  std::vector<double> onsets;  // song beats of the steps after the change
  for (int b = 0; b < 1000; ++b) {
    const double bpm = beat < kChangeBeat ? 120.0 : 90.0;
    Transport t;
    t.tempo = bpm;
    t.playing = true;
    t.beats = beat;
    t.seconds = second;
    InputEventList in;
    if (b == 0) in.note_on(0, 48, 0.8);
    OutputEventList out;
    plugin->process(kBlock, in, &t, &out);
    for (size_t i = 0; i < out.size(); ++i) {
      const HostEvent& e = out.at(i);
      if (e.header.type != CLAP_EVENT_MIDI || (e.midi.data[0] & 0xF0) != 0x90 || e.midi.data[2] == 0)
        continue;
      const double at = beat + e.header.time * bpm / 60.0 / kRate;
      if (at > kChangeBeat + 1.0 && (onsets.empty() || at - onsets.back() > 1e-6)) onsets.push_back(at);
    }
    beat += kBlock * bpm / 60.0 / kRate;
    second += kBlock / kRate;
  }
  ASSERT_GE(onsets.size(), 20u);
  const double sample_beats = 90.0 / 60.0 / kRate;
  for (const double at : onsets) {
    const double steps = at / 0.25;
    EXPECT_LT(std::fabs(steps - std::round(steps)) * 0.25, 1.5 * sample_beats) << "a step at beat " << at;
  }
}

// A tempo that glides, block by block, told by beats alone or by both timelines: the arpeggios keep the
// song's sixteenths and their notes their length (each block read as a jump cut Moravel's notes to a
// tenth; its steps timed against the song's beats at the tempo of now ran long as the song went on).
TEST(SongTimeline, ARampingTempoKeepsTheArpeggiosStepsAndTheirLength) {
  const auto tempo_at = [](double beat) {
    return std::min(130.0, 120.0 + 10.0 * std::max(0.0, (beat - 20.0) / 32.0));
  };
  for (const bool seconds : {false, true}) {
    auto fenwyr = make_plugin("org.velquor.fenwyr");
    ASSERT_NE(fenwyr, nullptr);
    ASSERT_TRUE(fenwyr->activate(kRate, 1, kBlock));
    InputEventList set;
    set.param_value(0, id_of(*fenwyr, "Arp"), 5.0);
    fenwyr->process(kBlock, set);
    fenwyr->run_main_thread_callbacks();
    double beat = 16.0, second = 8.0, worst = 0.0;
    size_t steps = 0;
    for (int b = 0; b < 1400; ++b) {
      const double bpm = tempo_at(beat);
      Transport t;
      t.tempo = bpm;
      t.playing = true;
      t.beats = beat;
      if (seconds) t.seconds = second;
      InputEventList in;
      if (b == 1) in.note_on(0, 48, 0.8);
      OutputEventList out;
      fenwyr->process(kBlock, in, &t, &out);
      for (size_t i = 0; i < out.size(); ++i) {
        const HostEvent& e = out.at(i);
        if (e.header.type != CLAP_EVENT_MIDI || (e.midi.data[0] & 0xF0) != 0x90 || e.midi.data[2] == 0)
          continue;
        const double at = beat + e.header.time * bpm / 60.0 / kRate;
        if (at < 21.0) continue;
        ++steps;
        const double off = std::fabs(at / 0.25 - std::round(at / 0.25)) * 0.25;
        worst = std::max(worst, off * 60.0 / bpm * kRate);
      }
      beat += kBlock * bpm / 60.0 / kRate;
      second += kBlock / kRate;
    }
    EXPECT_GT(steps, 400u) << seconds;
    EXPECT_LT(worst, 4.0) << "samples off the song's sixteenths; seconds " << seconds;
  }

  // Moravel's plucks: their length above 30 % of the peak, at a steady 120 BPM and under the ramp.
  const auto mean_pluck = [&](bool ramp, bool seconds) {
    auto moravel = make_plugin("org.velquor.moravel");
    EXPECT_TRUE(moravel->activate(kRate, 1, kBlock));
    InputEventList set;
    set.param_value(0, id_of(*moravel, "Arp On"), 1.0);
    set.param_value(0, id_of(*moravel, "Aenv Release"), 1.0);
    set.param_value(0, id_of(*moravel, "Aenv Attack"), 0.0);
    moravel->process(kBlock, set);
    moravel->run_main_thread_callbacks();
    std::vector<float> left;
    double beat = 16.0, second = 8.0;
    for (int b = 0; b < 1400; ++b) {
      const double bpm = ramp ? tempo_at(beat) : 120.0;
      Transport t;
      t.tempo = bpm;
      t.playing = true;
      t.beats = beat;
      if (seconds) t.seconds = second;
      InputEventList in;
      if (b == 1) in.note_on(0, 60, 0.8);
      moravel->process(kBlock, in, &t);
      const std::span<const float> out = moravel->output(0, 0);
      left.insert(left.end(), out.begin(), out.begin() + kBlock);
      beat += kBlock * bpm / 60.0 / kRate;
      second += kBlock / kRate;
    }
    std::vector<double> env;
    double peak = 0.0;
    for (size_t f = 0; f + 64 <= left.size(); f += 64) {
      double m = 0.0;
      for (size_t i = 0; i < 64; ++i) m = std::max(m, static_cast<double>(std::fabs(left[f + i])));
      env.push_back(m);
      peak = std::max(peak, m);
    }
    double sum = 0.0;
    size_t plucks = 0, run = 0;
    for (size_t i = static_cast<size_t>(4.0 * kRate / 64.0); i < env.size(); ++i) {
      if (env[i] > 0.3 * peak) {
        ++run;
      } else if (run > 0) {
        sum += static_cast<double>(run);
        ++plucks;
        run = 0;
      }
    }
    EXPECT_GT(plucks, 50u);
    return plucks > 0 ? sum / static_cast<double>(plucks) * 64.0 : 0.0;
  };
  const double steady = mean_pluck(false, true);
  for (const bool seconds : {false, true}) {
    const double ramped = mean_pluck(true, seconds);
    EXPECT_NEAR(ramped / steady, 1.0, 0.03)
        << "pluck " << ramped << " against " << steady << "; seconds " << seconds;
  }
}

}  // namespace
}  // namespace vq::rows_test
