// Moravel played through the project's host with a transport: latency, silence, pitch, voicing, glide,
// the step clock against the song position, the arpeggiator, the synced echo, the output ceiling, the
// all-notes-off controller and the transport and switch cases that once left notes hanging.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr int kLatency = 24;

struct Note {
  uint32_t frame;  // from the start of the render
  int16_t key;
  bool on;
};
struct Change {
  uint32_t frame;
  const char* name;
  double value;
};
struct Midi {
  uint32_t frame;
  uint8_t status, data1, data2;
};

// One Moravel instance at 48 kHz and the song position its transport reports.
class Session {
 public:
  explicit Session(const std::vector<std::pair<const char*, double>>& params) {
    plugin_ = make_plugin("org.velquor.moravel");
    if (!plugin_) return;
    InputEventList set;
    for (const auto& [name, value] : params) set.param_value(0, param_id_for_name(name), value);
    plugin_->flush(set);
    ok_ = plugin_->activate(kRate, 1, kBlock);
  }
  bool ok() const { return ok_; }
  HostedPlugin& plugin() { return *plugin_; }

  // Renders `frames` in blocks of 512 with the transport playing (from `position`, advancing) or stopped;
  // returns the left channel. A jump moves the position at the given render frame (block aligned).
  std::vector<float> render(uint32_t frames, const std::vector<Note>& notes, bool playing,
                            const std::vector<Change>& changes = {}, const std::vector<Midi>& midi = {},
                            std::optional<std::pair<uint32_t, uint64_t>> jump = std::nullopt) {
    std::vector<float> out;
    out.reserve(frames);
    for (uint32_t start = 0; start < frames; start += kBlock) {
      const uint32_t n = std::min(kBlock, frames - start);
      if (jump && jump->first == start) position = jump->second;
      InputEventList ev;
      for (const Note& note : notes) {
        if (note.frame < start || note.frame >= start + n) continue;
        if (note.on) {
          ev.note_on(note.frame - start, note.key, 0.8);
        } else {
          ev.note_off(note.frame - start, note.key);
        }
      }
      for (const Change& c : changes) {
        if (c.frame >= start && c.frame < start + n)
          ev.param_value(c.frame - start, param_id_for_name(c.name), c.value);
      }
      for (const Midi& m : midi) {
        if (m.frame >= start && m.frame < start + n) ev.midi(m.frame - start, m.status, m.data1, m.data2);
      }
      Transport t;
      t.tempo = tempo;
      t.playing = playing;
      t.seconds = static_cast<double>(position) / kRate;
      EXPECT_NE(plugin_->process(n, ev, &t), CLAP_PROCESS_ERROR);
      const auto l = plugin_->output(0, 0);
      out.insert(out.end(), l.begin(), l.begin() + n);
      if (playing) position += n;
    }
    return out;
  }

  uint64_t position = 0;
  double tempo = 120.0;

 private:
  std::unique_ptr<HostedPlugin> plugin_;
  bool ok_ = false;
};

// A clean tone for pitch measurements: one triangle, no drift, filter open.
const std::vector<std::pair<const char*, double>> kPureTone = {
    {"osc1_wave", 0}, {"mix_osc2", 0}, {"age", 0}, {"cutoff", 20000}, {"env_amount", 0}, {"drive", 0}};

// The shared signal kit declares the engine's event list, which the host's would clash with here, so the
// three measurements this file needs are its own.
double hz(const std::vector<float>& x, size_t from, size_t to) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (last - first);
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

// The share of the window's power in one frequency.
double tone_share(const std::vector<float>& x, size_t from, size_t to, double f) {
  const double w = 2.0 * 3.14159265358979323846 * f / kRate;
  double re = 0.0, im = 0.0;
  for (size_t i = from; i < to; ++i) {
    re += x[i] * std::cos(w * static_cast<double>(i));
    im += x[i] * std::sin(w * static_cast<double>(i));
  }
  const double n = static_cast<double>(to - from);
  const double ms = rms(x, from, to) * rms(x, from, to);
  return ms > 0.0 ? 2.0 * (re * re + im * im) / (n * n) / ms : 0.0;
}

// Frames where the sound starts after at least `gap` frames below the threshold.
std::vector<size_t> onsets(const std::vector<float>& x, float threshold = 1e-3f, size_t gap = 400) {
  std::vector<size_t> out;
  size_t quiet = gap;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > threshold) {
      if (quiet >= gap) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

double note_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// A step note that ends within its step: instant attack, full sustain, a 5 ms release. A triangle alone,
// which leaves no offset for the voice's DC blocker to let die away after each step, so every step ends
// in silence.
const std::vector<std::pair<const char*, double>> kStepNotes = {
    {"aenv_attack_ms", 0}, {"aenv_sustain", 1}, {"aenv_release_ms", 5}, {"age", 0},
    {"seq_rate", 4},       {"osc1_wave", 0},    {"mix_osc2", 0}};

TEST(MoravelHost, ReportsItsLatencyAndIsSilentWithoutNotes) {
  Session s({});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.plugin().latency(), 24u);
  const std::vector<float> quiet = s.render(4096, {}, false);
  for (float v : quiet) ASSERT_EQ(v, 0.0f);
  // A released note ends in exact zeros once its release and the decimators have run out.
  const std::vector<float> played = s.render(48000, {{0, 60, true}, {9600, 60, false}}, false);
  EXPECT_GT(rms(played, 2000, 9600), 0.01);
  for (size_t i = 36000; i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << i;
  EXPECT_TRUE(s.plugin().audio_heap_use().allocations == 0);
}

TEST(MoravelHost, PlaysInTune) {
  const struct {
    int key;
    std::vector<std::pair<const char*, double>> extra;
    double expected;
  } cases[] = {
      {69, {}, 440.0},
      {60, {}, 261.63},
      {69, {{"osc1_octave", 1}}, 220.0},   // 16'
      {69, {{"osc1_octave", 4}}, 1760.0},  // 2'
      {69, {{"transpose", 12}}, 880.0},
      {69, {{"osc1_semi", 7}}, note_hz(76)},
      {69, {{"tune", 100}}, note_hz(70)},
  };
  for (const auto& c : cases) {
    auto params = kPureTone;
    params.insert(params.end(), c.extra.begin(), c.extra.end());
    Session s(params);
    ASSERT_TRUE(s.ok());
    const std::vector<float> x = s.render(24000, {{0, static_cast<int16_t>(c.key), true}}, false);
    EXPECT_NEAR(hz(x, 4800, 24000), c.expected, c.expected * 0.0005) << c.key << " " << c.extra.size();
  }
}

TEST(MoravelHost, DuoPlaysTwoPitchesMonoOne) {
  for (const double voicing : {0.0, 1.0}) {
    auto params = kPureTone;
    params.push_back({"voicing", voicing});
    params.push_back({"mix_osc2", 0.8});
    params.push_back({"osc2_wave", 0});
    params.push_back({"osc2_fine", 0});
    Session s(params);
    ASSERT_TRUE(s.ok());
    const std::vector<float> x = s.render(24000, {{0, 60, true}, {0, 72, true}}, false);
    const double low = tone_share(x, 4800, 24000, note_hz(60));
    const double high = tone_share(x, 4800, 24000, note_hz(72));
    EXPECT_GT(high, 0.2) << voicing;
    if (voicing == 1.0) {
      EXPECT_GT(low, 0.2);
    } else {
      EXPECT_LT(low, 0.01);
    }
  }
}

TEST(MoravelHost, LinearGlideArrivesInGlideMs) {
  auto params = kPureTone;
  params.push_back({"glide_ms", 100});
  params.push_back({"glide_curve", 0});
  Session s(params);
  ASSERT_TRUE(s.ok());
  // The first note lands at once; the second slides for 4800 samples.
  const std::vector<float> x = s.render(24000, {{0, 60, true}, {9600, 72, true}}, false);
  EXPECT_NEAR(hz(x, 2400, 9600), note_hz(60), 0.2);
  const double midway = hz(x, 9600 + 1800, 9600 + 3000);
  EXPECT_GT(midway, note_hz(63));
  EXPECT_LT(midway, note_hz(69));
  EXPECT_LT(hz(x, 9600 + 3600, 9600 + 4700), note_hz(72) - 1.0);
  EXPECT_NEAR(hz(x, 9600 + 4800 + kLatency, 24000), note_hz(72), 0.3);
}

TEST(MoravelHost, SequencerStepsOnTheSongGrid) {
  const struct {
    double swing;
    uint64_t start;      // song position when playback starts
    size_t first_onset;  // frame of the render
  } cases[] = {
      {0.0, 0, 0}, {0.25, 0, 0}, {0.0, 10000, 2000},  // mid-song: the next 1/16 step is at 12000
  };
  for (const auto& c : cases) {
    auto params = kStepNotes;
    params.push_back({"seq_on", 1});
    params.push_back({"seq_swing", c.swing});
    Session s(params);
    ASSERT_TRUE(s.ok());
    s.position = c.start;
    const std::vector<float> x = s.render(48000, {{0, 60, true}}, true);
    const std::vector<size_t> on = onsets(x);
    ASSERT_GE(on.size(), 6u) << c.swing;
    for (size_t k = 0; k < 6; ++k) {
      const double odd = (k % 2 == 1) ? c.swing * 6000.0 : 0.0;
      const double expected =
          static_cast<double>(c.first_onset) + 6000.0 * static_cast<double>(k) + odd + kLatency;
      EXPECT_NEAR(static_cast<double>(on[k]), expected, 6.0) << "swing " << c.swing << " step " << k;
    }
  }
}

// A bar line at 140 or 174 bpm lies between two samples and the host reports the one after it: the step
// on it still plays there, whether the key comes on the bar or the song loops back to it.
TEST(MoravelHost, TheStepOnABarLineTheHostRoundsUpStillPlays) {
  for (const double bpm : {140.0, 174.0}) {
    const double step = 60.0 / bpm / 4.0 * kRate;  // 1/16
    const auto bar = static_cast<uint64_t>(std::llround(16.0 * step));
    ASSERT_GT(static_cast<double>(bar), 16.0 * step) << bpm;  // rounded up
    for (const bool loop : {false, true}) {
      auto params = kPureTone;
      params.insert(params.end(), kStepNotes.begin(), kStepNotes.end());
      params.push_back({"seq_on", 1});
      params.push_back({"seq_s1_note", 12});  // the first step an octave above the others
      Session s(params);
      ASSERT_TRUE(s.ok());
      s.tempo = bpm;
      const uint32_t at = loop ? 10240 : 0;  // render frame where the song stands on the bar
      if (!loop) s.position = bar;
      const std::optional<std::pair<uint32_t, uint64_t>> jump =
          loop ? std::make_optional(std::make_pair(at, bar)) : std::nullopt;
      const std::vector<float> x = s.render(at + 6000, {{0, 60, true}}, true, {}, {}, jump);
      const size_t from = at + kLatency + 600;  // inside the step's gate at either tempo
      EXPECT_NEAR(hz(x, from, from + 1200), note_hz(72), note_hz(72) * 0.01) << bpm << " bpm, loop " << loop;
    }
  }
}

TEST(MoravelHost, ArpeggiatorPlaysItsModesInOrder) {
  const struct {
    double mode;
    double octaves;
    std::vector<int> keys;
  } cases[] = {
      {0, 2, {60, 64, 67, 72, 76, 79, 60}},
      {1, 1, {67, 64, 60, 67, 64, 60}},
      {2, 1, {60, 64, 67, 64, 60, 64}},
      {3, 1, {64, 60, 67, 64, 60}},  // as played
  };
  for (const auto& c : cases) {
    auto params = kPureTone;
    params.insert(params.end(), kStepNotes.begin(), kStepNotes.end());
    params.push_back({"arp_on", 1});
    params.push_back({"arp_mode", c.mode});
    params.push_back({"arp_octaves", c.octaves});
    Session s(params);
    ASSERT_TRUE(s.ok());
    const std::vector<float> x = s.render(6000 * static_cast<uint32_t>(c.keys.size()) + 600,
                                          {{0, 64, true}, {0, 60, true}, {0, 67, true}}, true);
    for (size_t k = 0; k < c.keys.size(); ++k) {
      const size_t from = 6000 * k + 300;
      EXPECT_NEAR(hz(x, from, from + 2500), note_hz(c.keys[k]), note_hz(c.keys[k]) * 0.01)
          << "mode " << c.mode << " step " << k;
    }
  }
}

TEST(MoravelHost, SyncedEchoRepeatsOnTheBeat) {
  Session s({{"delay_on", 1},
             {"delay_sync", 6},
             {"delay_mix", 0.6},
             {"delay_feedback", 0},
             {"age", 0},
             {"aenv_attack_ms", 0},
             {"aenv_decay_ms", 60},
             {"aenv_sustain", 0},
             {"aenv_release_ms", 20}});
  ASSERT_TRUE(s.ok());
  const std::vector<float> x = s.render(48000, {{0, 60, true}, {2400, 60, false}}, true);
  const std::vector<size_t> on = onsets(x, 1e-3f, 4000);
  ASSERT_GE(on.size(), 2u);
  EXPECT_NEAR(static_cast<double>(on[0]), kLatency, 4.0);
  // A quarter note at 120 BPM, give or take the tape's wow.
  EXPECT_NEAR(static_cast<double>(on[1]), 24000.0 + kLatency, 60.0);
}

TEST(MoravelHost, OutputNeverPassesFullScale) {
  Session s({{"level_db", 12},
             {"drive", 1},
             {"out_drive", 1},
             {"feedback", 1},
             {"resonance", 1},
             {"mix_sub", 1},
             {"mix_noise", 1},
             {"mix_osc3", 1},
             {"delay_on", 1},
             {"delay_feedback", 0.95},
             {"delay_mix", 1},
             {"spring_on", 1},
             {"spring_mix", 1},
             {"spring_decay", 1}});
  ASSERT_TRUE(s.ok());
  const std::vector<float> x = s.render(96000, {{0, 36, true}, {0, 48, true}, {24000, 84, true}}, false);
  float peak = 0.0f;
  for (float v : x) {
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_LE(peak, 1.0f);
  EXPECT_GT(peak, 0.9f);
}

TEST(MoravelHost, AllNotesOffStopsARunningSequence) {
  auto params = kStepNotes;
  params.push_back({"seq_on", 1});
  Session s(params);
  ASSERT_TRUE(s.ok());
  // The key stays down; controller 123 arrives in the second step.
  const std::vector<float> x = s.render(48000, {{0, 60, true}}, true, {}, {{8000, 0xB0, 123, 0}});
  EXPECT_GT(rms(x, 100, 3000), 0.01);
  for (size_t i = 14000; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0f) << i;
}

TEST(MoravelHost, LoopingBackOrJumpingOnPicksUpAtTheNextStep) {
  const struct {
    uint32_t jump_at;   // render frame (block aligned)
    uint64_t to;        // new song position
    size_t next_onset;  // frames after the jump
  } cases[] = {
      {19456, 1000, 5000},  // back while step 3 sounds: no hung note, step 1 at 6000
      {22016, 3600, 2400},  // back in a rest: the pattern does not wait for the old position
      {4096, 63600, 2400},  // forward: the missed steps are not played at once
  };
  for (const auto& c : cases) {
    auto params = kStepNotes;
    params.push_back({"seq_on", 1});
    Session s(params);
    ASSERT_TRUE(s.ok());
    const std::vector<float> x =
        s.render(c.jump_at + 12000, {{0, 60, true}}, true, {}, {}, std::make_pair(c.jump_at, c.to));
    // Silent from the end of the release until the next step, which comes where the grid says.
    const size_t release_end = c.jump_at + 1000;
    EXPECT_LT(rms(x, release_end, c.jump_at + c.next_onset), 1e-4) << c.to;
    const std::vector<size_t> on =
        onsets(std::vector<float>(x.begin() + static_cast<long>(release_end), x.end()));
    ASSERT_FALSE(on.empty()) << c.to;
    EXPECT_NEAR(static_cast<double>(on[0] + release_end - c.jump_at), c.next_onset + kLatency, 6.0) << c.to;
  }
}

TEST(MoravelHost, SwitchingThePatternOnWhileAKeyIsHeldLeavesNoNote) {
  for (const char* sw : {"seq_on", "arp_on"}) {
    auto params = kStepNotes;
    Session s(params);
    ASSERT_TRUE(s.ok());
    // The key sounds plainly, the pattern is switched on under it, then the key is let go.
    const std::vector<float> x = s.render(48000, {{0, 60, true}, {12000, 60, false}}, false, {{4800, sw, 1}});
    EXPECT_GT(rms(x, 1000, 4800), 0.01) << sw;
    EXPECT_LT(rms(x, 9000, 48000), 1e-4) << sw;
  }
}

TEST(MoravelHost, LatchOffStopsThePatternOnceNoKeyIsHeld) {
  for (const auto& [on, latch] : {std::pair{"seq_on", "seq_latch"}, std::pair{"arp_on", "arp_latch"}}) {
    for (const bool holding : {false, true}) {
      SCOPED_TRACE(std::string(on) + (holding ? ", a key held at the switch" : ", no key held"));
      auto params = kStepNotes;
      params.push_back({on, 1});
      params.push_back({latch, 1});
      Session s(params);
      ASSERT_TRUE(s.ok());
      // A second key pressed while the first is down stays down after the first is let go.
      std::vector<Note> notes = {{0, 60, true}, {1000, 60, false}};
      if (holding) notes.insert(notes.begin() + 1, {{500, 64, true}, {36000, 64, false}});
      const std::vector<float> x = s.render(72000, notes, true, {{24064, latch, 0}});
      // Latched: the steps go on after the key is let go, until the latch is switched off; then only while
      // a key is down.
      EXPECT_GE(onsets(std::vector<float>(x.begin(), x.begin() + 24000)).size(), 4u);
      if (holding) {
        EXPECT_GE(onsets(std::vector<float>(x.begin() + 25000, x.begin() + 36000)).size(), 2u);
        EXPECT_LT(rms(x, 42000, 72000), 1e-4);
      } else {
        EXPECT_LT(rms(x, 30000, 72000), 1e-4);
      }
    }
  }
}

}  // namespace
}  // namespace vq::rows_test
