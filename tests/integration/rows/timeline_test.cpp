// The song's timeline as hosts give it: a song whose tempo changes or glides, told by its beats alone
// or, as most hosts do, by its beats and its seconds. Synced rows follow the song's beats either way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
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

using Settings = std::vector<std::pair<std::string, double>>;
using TempoAt = std::function<double(double beat)>;

double stepped_tempo(double beat) { return beat < kChangeBeat ? 120.0 : 90.0; }
double gliding_tempo(double beat) {
  return std::min(130.0, 120.0 + 10.0 * std::max(0.0, (beat - 20.0) / 32.0));
}

uint32_t id_of(HostedPlugin& plugin, const std::string& name) {
  for (const HostParamInfo& p : plugin.param_infos())
    if (p.name == name) return p.id;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

// One block of a song as the host played it.
struct Played {
  int block;
  double beat, bpm;  // at the block's start
  const OutputEventList& events;
  std::span<const float> left;
};

// Plays `blocks` blocks of a song from `start_beat` into a fresh instance of `row` with `settings`: a
// note held from the second block, a tone with a beat of its own at the input, the song's beats and
// (when `seconds`) its seconds in every block's transport. `each` sees every block.
void play_song(const std::string& row, const Settings& settings, const TempoAt& tempo_at, double start_beat,
               bool seconds, int blocks, const std::function<void(const Played&)>& each) {
  auto plugin = make_plugin("org.velquor." + row);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->activate(kRate, 1, kBlock));
  InputEventList set;
  for (const auto& [name, value] : settings) set.param_value(0, id_of(*plugin, name), value);
  plugin->process(kBlock, set);
  plugin->run_main_thread_callbacks();
  double beat = start_beat, second = start_beat * 60.0 / tempo_at(start_beat);
  uint64_t frame = 0;
  OutputEventList out;
  for (int b = 0; b < blocks; ++b) {
    const double bpm = tempo_at(beat);
    Transport t;
    t.tempo = bpm;
    t.playing = true;
    t.beats = beat;
    if (seconds) t.seconds = second;
    for (uint32_t c = 0; plugin->input_port_count() > 0 && c < plugin->input_channels(0); ++c) {
      std::span<float> in = plugin->input(0, c);
      for (uint32_t i = 0; i < kBlock; ++i) {
        const uint64_t k = frame + i;
        const double tone = std::sin(2.0 * 3.14159265358979 * 220.0 * static_cast<double>(k) / kRate);
        in[i] = static_cast<float>(0.5 * tone) * (k % 12000 < 3000 ? 1.0f : 0.2f);
      }
    }
    InputEventList events;
    if (b == 1) events.note_on(0, 48, 0.8);
    out.clear();
    EXPECT_EQ(plugin->process(kBlock, events, &t, &out), CLAP_PROCESS_CONTINUE);
    const std::span<const float> left =
        plugin->output_port_count() > 0 ? plugin->output(0, 0).subspan(0, kBlock) : std::span<const float>();
    each({b, beat, bpm, out, left});
    beat += kBlock * bpm / 60.0 / kRate;
    second += kBlock / kRate;
    frame += kBlock;
  }
}

// The song beats of the note ons a block sent.
std::vector<double> onsets_of(const Played& p) {
  std::vector<double> at;
  for (size_t i = 0; i < p.events.size(); ++i) {
    const HostEvent& e = p.events.at(i);
    if (e.header.type == CLAP_EVENT_MIDI && (e.midi.data[0] & 0xF0) == 0x90 && e.midi.data[2] != 0)
      at.push_back(p.beat + e.header.time * p.bpm / 60.0 / kRate);
  }
  return at;
}

// Told by its beats alone the song's position is its beat at the tempo of the moment, which synced rows
// always followed; told by its seconds as well, they ran off the beat after the change (tremolo and gater
// edges half a beat late at 90 BPM, the arpeggio a tenth of a step).
TEST(SongTimeline, SyncedRowsPlayTheSameWhetherTheHostGivesSecondsOrNot) {
  const struct {
    std::string row;
    Settings settings;
  } cases[] = {
      {"tremolo", {{"Sync", 1.0}, {"Depth", 1.0}}},
      {"gater", {}},
      {"phaser", {{"Sync", 1.0}}},
      {"halftime", {}},
      {"moravel", {{"Arp On", 1.0}, {"Aenv Sustain", 0.0}, {"Aenv Decay", 40.0}}},
      {"yorl", {{"FX Gate On", 1.0}}},
  };
  for (const auto& c : cases) {
    std::vector<float> by[2];
    size_t change = 0;
    for (const bool seconds : {false, true}) {
      play_song(c.row, c.settings, stepped_tempo, 0.0, seconds, 700, [&](const Played& p) {
        if (change == 0 && p.bpm == 90.0) change = by[seconds].size();
        by[seconds].insert(by[seconds].end(), p.left.begin(), p.left.end());
      });
    }
    ASSERT_EQ(by[0].size(), by[1].size()) << c.row;
    ASSERT_GT(change, 0u);
    double before = 0.0, after = 0.0, level = 0.0;
    for (size_t i = 0; i < by[0].size(); ++i) {
      const double d = std::fabs(static_cast<double>(by[0][i]) - by[1][i]);
      double& worst = i < change ? before : after;
      worst = std::max(worst, d);
      level = std::max(level, static_cast<double>(std::fabs(by[1][i])));
    }
    EXPECT_GT(level, 0.05) << c.row << " is silent: the case shows nothing";
    EXPECT_EQ(before, 0.0) << c.row;
    EXPECT_LT(after, 1e-4) << c.row;
  }
}

// The chord tool's arpeggio lands on the song's sixteenths after a tempo change told by both timelines,
// and through a gliding tempo told either way (the glide moves the tempo within a block, so a step may
// lie a few samples off there).
TEST(SongTimeline, TheArpeggioKeepsTheSongsSixteenths) {
  const struct {
    TempoAt tempo_at;
    double start_beat, after_beat;
    bool seconds;
    double samples;  // allowed off the grid
  } cases[] = {
      {stepped_tempo, 0.0, kChangeBeat + 1.0, true, 1.5},
      {gliding_tempo, 16.0, 21.0, false, 4.0},
      {gliding_tempo, 16.0, 21.0, true, 4.0},
  };
  for (const auto& c : cases) {
    size_t steps = 0;
    double worst = 0.0;
    play_song("fenwyr", {{"Arp", 5.0}}, c.tempo_at, c.start_beat, c.seconds, 1200, [&](const Played& p) {
      double last = -1.0;
      for (const double at : onsets_of(p)) {
        if (at < c.after_beat || at - last < 1e-6) continue;  // a chord's notes share their step
        last = at;
        ++steps;
        const double off = std::fabs(at / 0.25 - std::round(at / 0.25)) * 0.25;
        worst = std::max(worst, off * 60.0 / p.bpm * kRate);
      }
    });
    EXPECT_GT(steps, 20u);
    EXPECT_LT(worst, c.samples) << "samples off the song's sixteenths from beat " << c.start_beat
                                << ", seconds " << c.seconds;
  }
}

// Moravel's plucks keep their length through a gliding tempo told either way (each block read as a jump
// cut them to a tenth; steps timed against the song's beats at the tempo of now ran long as it went on).
TEST(SongTimeline, ArpeggioNotesKeepTheirLengthThroughAGlidingTempo) {
  const auto mean_pluck = [](const TempoAt& tempo_at, bool seconds) {
    std::vector<float> left;
    play_song("moravel", {{"Arp On", 1.0}, {"Aenv Release", 1.0}, {"Aenv Attack", 0.0}}, tempo_at, 16.0,
              seconds, 1400, [&](const Played& p) { left.insert(left.end(), p.left.begin(), p.left.end()); });
    // Above 30 % of the peak, in frames of 64 samples, from 4 s on.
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
  const double steady = mean_pluck([](double) { return 120.0; }, true);
  for (const bool seconds : {false, true}) {
    const double glided = mean_pluck(gliding_tempo, seconds);
    EXPECT_NEAR(glided / steady, 1.0, 0.03)
        << "pluck " << glided << " against " << steady << "; seconds " << seconds;
  }
}

}  // namespace
}  // namespace vq::rows_test
